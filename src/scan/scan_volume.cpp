/*
 * Turns a video into a voxel grid by way of numbered frame files. CaptureFrames draws each frame
 * on a surface and stores its bytes; SampleVolume reads them back for each voxel, choosing the
 * frame by the angle around the vertical axis and the column by the distance from it. Setup comes
 * first, since it gives the sizes and the frame count. Both stages share one capture surface and
 * pump messages as they go, so that Esc or a closing window can end them.
 */
#include "scan/scan_volume.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app_window.h"
#include "app/pump.h"
#include "common/portable_math.h"
#include "gfx/surface_set.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "video/avi_player.h"

namespace {

const int kCaptureSlot = 1;

bool EscapeHeld() {
    return (GetKeyState(VK_ESCAPE) & 0x100) != 0;
}

}  // namespace

ScanVolume::ScanVolume(AppWindow* appWindow) : VoxelGrid() {
    framesCaptured = 0;
    this->appWindow = appWindow;
    frameWidth = 0;
    frameHeight = 0;
    // A negative count makes CaptureFrames return 1 before it draws or writes a frame.
    frameCount = -1;
    for (int i = 0; i < kOpenFrames; ++i) {
        openFrames[i].frameIndex = -1;
        openFrames[i].file = nullptr;
    }
    nextOpenFrame = 0;
}

// Files are closed first, because Windows does not delete a file still open through stdio. The
// flag is set when a capture starts, not when it ends, so a broken-off capture is cleared up as
// well.
ScanVolume::~ScanVolume() {
    CloseFrameFiles();
    if (framesCaptured == 1) {
        RemoveCreatedFiles();
    }
}

int ScanVolume::Setup(int frameCount, int frameWidth, int frameHeight) {
    int allocated = Allocate(kScanSizeX, kScanSizeY, kScanSizeZ, kScanCellSize);
    this->frameWidth = frameWidth;
    this->frameHeight = frameHeight;
    this->frameCount = frameCount;
    return allocated;
}

void ScanVolume::SetFrameDirectory(const char* directory) {
    frameDirectory = directory != nullptr ? directory : "";
}

// Frame 7 in folder scans gives scans/0007.tmp; frame 12345 gives 12345.tmp, as four digits are a
// minimum. Creating, reading and removing all build the path here, so the directory must not
// change while created files remain.
std::string ScanVolume::FramePath(int frameIndex) const {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.tmp", frameIndex);
    if (frameDirectory.empty()) {
        return name;
    }
    std::string path = frameDirectory;
    char last = path[path.size() - 1];
    if (last != '/' && last != '\\') {
        path += '/';
    }
    return path + name;
}

void ScanVolume::ReportFailure(const std::string& text) {
    failureText = text;
    if (appWindow != nullptr && appWindow->hwnd != nullptr) {
        MessageBoxA(appWindow->hwnd, text.c_str(), appWindow->title, MB_OK | MB_ICONERROR);
    }
}

void ScanVolume::RemoveCreatedFiles() {
    for (int frameIndex : createdFrames) {
        std::remove(FramePath(frameIndex).c_str());
    }
    createdFrames.clear();
}

// Whether the frame files of frames 0 to frameCount fit in the free space of
// their folder; when they cannot, says so and stops before the first one. A
// folder whose free space cannot be told is tried.
bool ScanVolume::FramesFit(size_t frameBytes) {
    std::string folder = frameDirectory.empty() ? std::string(".") : frameDirectory;
    ULARGE_INTEGER available;
    available.QuadPart = 0;
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) {
        return true;
    }
    const uint64_t files = static_cast<uint64_t>(frameCount) + 1;
    // A block more per file for what the file system keeps beside the bytes.
    const uint64_t needed = files * (static_cast<uint64_t>(frameBytes) + 4096);
    if (needed <= available.QuadPart) {
        return true;
    }
    const uint64_t mega = 1024 * 1024;
    // The need is rounded up and the free space down, so the two never look equal: 10.5 MB against
    // 10.2 reads as 11 against 10.
    ReportFailure("The " + std::to_string(files) + " frame files need " + std::to_string((needed + mega - 1) / mega) +
                  " MB, but " + folder + " has " + std::to_string(available.QuadPart / mega) +
                  " MB free. The scan has not started.");
    return false;
}

// Returns 1 when all frames are stored, when Esc ends it early or when the count is negative, and
// 0 on a stop or a failure; only a failure sets failureText.
int ScanVolume::CaptureFrames(AviPlayer& player) {
    framesCaptured = 1;
    // A second capture replaces the first one's files, which are ours.
    CloseFrameFiles();
    RemoveCreatedFiles();
    failureText.clear();
    firstUndrawnFrame = -1;
    if (frameCount < 0) {
        return 1;
    }
    size_t frameBytes = static_cast<size_t>(frameWidth) * frameHeight * 3;
    if (!FramesFit(frameBytes)) {
        return 0;
    }
    for (int i = 0;; ++i) {
        std::string path = FramePath(i);
        // Closing the window releases the surfaces; the quit message follows.
        if (appWindow->surfaces == nullptr) {
            return 0;
        }
        // The last index lies one past the video's end and is never drawn.
        if (player.RenderFrame(appWindow->surfaces->SurfaceDC(kCaptureSlot), i) == 0 && i < frameCount &&
            firstUndrawnFrame < 0) {
            // The capture goes on after an undrawn frame and stores whatever the surface holds;
            // only the first such index is kept.
            firstUndrawnFrame = i;
        }
        // Pumping can release the surfaces, so they are checked again before the pointer is taken
        // below.
        if (PumpMessages() == 0 || appWindow->surfaces == nullptr) {
            return 0;
        }
        if (EscapeHeld()) {
            return 1;
        }
        SurfaceSet* surfaces = appWindow->surfaces;
        surfaces->Present(kCaptureSlot);

        int nameTaken = 0;
        FILE* file = CreateNewFile(path.c_str(), &nameTaken);
        if (file == nullptr) {
            RemoveCreatedFiles();
            if (nameTaken) {
                ReportFailure("The frame file " + path +
                              " already exists. It was left as it is and the scan has stopped.");
            } else {
                ReportFailure("The frame file " + path + " could not be created. The scan has stopped.");
            }
            return 0;
        }
        // Recorded before the write, so that a half-written file is removed too.
        createdFrames.push_back(i);
        const void* bits = surfaces->SurfaceBits(kCaptureSlot);
        bool written = bits != nullptr && std::fwrite(bits, 1, frameBytes, file) == frameBytes;
        // fclose flushes what fwrite buffered, so a full disk may show only here.
        if (std::fclose(file) != 0) {
            written = false;
        }
        if (!written) {
            RemoveCreatedFiles();
            ReportFailure("The frame file " + path + " could not be written. The scan has stopped.");
            return 0;
        }
        if (i == frameCount) {
            break;
        }
    }
    return 1;
}

void ScanVolume::CloseFrameFiles() {
    for (int i = 0; i < kOpenFrames; ++i) {
        if (openFrames[i].file != nullptr) {
            std::fclose(openFrames[i].file);
        }
        openFrames[i].frameIndex = -1;
        openFrames[i].file = nullptr;
    }
    nextOpenFrame = 0;
}

// Keeps a few files open, since voxels at other heights need the same frames again. A hit is
// rewound; a miss replaces the slot filled longest ago, but only once the new file has opened. The
// handle stays owned by the slot, so callers must not close it.
FILE* ScanVolume::OpenFrame(int frameIndex) {
    for (int i = 0; i < kOpenFrames; ++i) {
        if (openFrames[i].file != nullptr && openFrames[i].frameIndex == frameIndex) {
            if (std::fseek(openFrames[i].file, 0, SEEK_SET) != 0) {
                return nullptr;
            }
            return openFrames[i].file;
        }
    }
    FILE* file = std::fopen(FramePath(frameIndex).c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // Whole-frame reads go straight into the surface, past any buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    OpenFrameFile& slot = openFrames[nextOpenFrame];
    if (slot.file != nullptr) {
        std::fclose(slot.file);
    }
    slot.frameIndex = frameIndex;
    slot.file = file;
    nextOpenFrame = (nextOpenFrame + 1) % kOpenFrames;
    return file;
}

// Reads the whole frame over the capture surface and averages the three bytes at byteOffset,
// rounding down: 30, 40 and 51 give 40. A failure gives 0, the same as a black pixel.
int ScanVolume::ReadFrameGrey(int byteOffset, int frameIndex) {
    if (appWindow == nullptr || appWindow->surfaces == nullptr) {
        return 0;
    }
    uint8_t* bits = static_cast<uint8_t*>(appWindow->surfaces->SurfaceBits(kCaptureSlot));
    long long frameBytes = static_cast<long long>(frameWidth) * frameHeight * 3;
    if (bits == nullptr || byteOffset < 0 || byteOffset + 3LL > frameBytes) {
        return 0;
    }
    FILE* file = OpenFrame(frameIndex);
    if (file == nullptr) {
        return 0;
    }
    size_t want = static_cast<size_t>(frameBytes);
    if (std::fread(bits, 1, want, file) != want) {
        return 0;
    }
    return (bits[byteOffset] + bits[byteOffset + 1] + bits[byteOffset + 2]) / 3;
}

int ScanVolume::SampleVolume() {
    appWindow->progressCount = 0;
    int points = sizeX * sizeY * sizeZ;
    // What Esc leaves unreached stays dark and outside.
    for (int i = 0; i < points; ++i) {
        density[i] = 0.0f;
        inside[i] = 0;
    }
    int halfX = sizeX / 2;
    int halfZ = sizeZ / 2;
    int n = frameCount;
    int result = 1;
    // The frame and the column depend on the voxel's place around the axis
    // only, not on its height: work them out once per (x, z).
    std::vector<int> frameOf(static_cast<size_t>(sizeX) * sizeZ);
    std::vector<int> columnOf(frameOf.size());
    for (int z = 0; z < sizeZ; ++z) {
        for (int x = 0; x < sizeX; ++x) {
            int dx = x * cellSize - halfX * cellSize;
            int dz = halfZ * cellSize - z * cellSize;
            // With halfX 50, cellSize 4, dx 12 and dz 16, r is 20 and the column 220, so columns
            // start at the middle and go right.
            int r = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dz * dz)));
            double theta = PortableAtan2(static_cast<double>(dz), static_cast<double>(dx)) + 3.141592653589793;
            // theta runs from 0 to 2 pi and the constant is 1 / (2 pi), so f is the share of a
            // turn in frames. With n 99, half a turn gives f 49 and frame 50; a full turn is held
            // at n, the last file written.
            int f = static_cast<int>((n * 0.15915494309189535) * theta);
            frameOf[x + sizeX * z] = f + 1 < n ? f + 1 : n;
            columnOf[x + sizeX * z] = r + halfX * cellSize;
        }
    }
    for (int z = 0; z < sizeZ; ++z) {
        for (int y = 0; y < sizeY; ++y) {
            for (int x = 0; x < sizeX; ++x) {
                int g = frameOf[x + sizeX * z];
                int column = columnOf[x + sizeX * z];
                int row = y * cellSize;
                int grey = 0;
                // A column past the edge would land in the next row; a row past the bottom is
                // caught by the range check in ReadFrameGrey.
                if (column >= 0 && column < frameWidth) {
                    grey = ReadFrameGrey((row * frameWidth + column) * 3, g);
                }
                int index = x + sizeX * y + sizeX * sizeY * z;
                density[index] = static_cast<float>(grey);
                // Bytes 32, 33 and 33 average to 32 and stay outside.
                inside[index] = grey > 32 ? 1 : 0;
                if (EscapeHeld()) {
                    goto done;
                }
                if (PumpMessages() == 0) {
                    result = 0;
                    goto done;
                }
                appWindow->progressCount += 1;
            }
        }
    }
// The early exits and the full run all end here, so the frame files are closed either way.
done:
    CloseFrameFiles();
    return result;
}

// Needs a sampled grid. The result is always 1 and tells nothing about the mesh.
int ScanVolume::ExtractSurface() {
    Polygonise();
    return 1;
}
