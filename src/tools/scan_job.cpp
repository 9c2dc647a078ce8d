#include "tools/scan_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/app_window.h"
#include "app/pump.h"
#include "assets/qvr_header.h"
#include "common/frame_size.h"
#include "common/pixel555.h"
#include "gfx/surface_set.h"
#include "platform/platform.h"
#include "platform/frame_source.h"
#include "platform/tool_support.h"
#include "recon/hull.h"
#include "scan/grid_scan.h"
#include "scan/scan_volume.h"
#include "tools/gltf_writer.h"
#include "tools/mesh_summary.h"
#include "tools/mesh_writers.h"
#include "tools/png_writer.h"
#include "video/avi_player.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

const int kExitInterrupted = 130;

void Fail(const std::string& message) { std::fprintf(stderr, "orvale-scan: %s\n", message.c_str()); }

// The largest map file read: a 256 x 256 picture in any form either format
// allows (16-bit RGBA PNG rows, unpacked) fits with room to spare.
const uint64_t kMaxMapBytes = 4u << 20;

// A map's bytes: a regular file of bounded size, read to no more than that
// bound, so a device, a FIFO or a huge file is refused before it is read.
bool ReadMapFile(const std::string& path, std::string* bytes, std::string* error) {
    tool_support::PathInfo info = tool_support::LookAt(path);
    if (info.kind == tool_support::PathKind::Missing) {
        *error = "cannot open " + path + ": " + info.why;
        return false;
    }
    if (info.kind == tool_support::PathKind::Directory) {
        *error = path + " is a directory, not a file";
        return false;
    }
    if (info.kind != tool_support::PathKind::File) {
        *error = path + " is not a regular file (a FIFO or device), not a picture";
        return false;
    }
    if (info.size > kMaxMapBytes) {
        *error = path + " holds " + std::to_string(info.size) + " bytes, far more than a 256 x 256 map";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    size_t got;
    while (bytes->size() <= kMaxMapBytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, got);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read " + path;
        return false;
    }
    if (bytes->size() > kMaxMapBytes) {
        *error = path + " grew past " + std::to_string(kMaxMapBytes) + " bytes while it was read";
        return false;
    }
    return true;
}

const unsigned char* Bytes(const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

bool DecodeQvrMap(const std::string& bytes, const std::string& path, std::vector<uint16_t>* map, std::string* error) {
    QvrHeader header;
    if (!QvrHeader::Read(Bytes(bytes), bytes.size(), &header)) {
        *error = path + " is not a QVR1 picture: it ends inside its header";
        return false;
    }
    const int32_t width = header.width;
    const int32_t height = header.height;
    if (width != 256 || (height != 256 && height != -256)) {
        *error = path + " is " + std::to_string(width) + " x " + std::to_string(height < 0 ? -int64_t{height} : height) +
                 ", the map must be 256 x 256";
        return false;
    }
    if (!header.PixelsFit(bytes.size())) {
        *error = path + " is not a QVR1 picture: its pixels reach past its end";
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(header.RowBytes());
    map->assign(256 * 256, 0);
    for (int v = 0; v < 256; ++v) {
        // A positive height stores the rows from the bottom of the picture.
        size_t row = height > 0 ? 255 - v : v;
        for (int u = 0; u < 256; ++u) {
            size_t at = header.offset + row * rowBytes + static_cast<size_t>(u) * 2;
            unsigned word = static_cast<uint8_t>(bytes[at]) | (static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8);
            (*map)[static_cast<size_t>(v) * 256 + u] = static_cast<uint16_t>(word & kPixel555Bits);
        }
    }
    return true;
}

// The private directory of the frame files; gone with the object, together
// with anything the scan left in it.
class FrameDirectory {
public:
    FrameDirectory() {
        if (!tool_support::MakePrivateTemporaryDirectory("orvale-scan-", &path_, &error_)) {
            path_.clear();
        }
    }
    // Only the scan's frames can be in it, which the volume has normally
    // removed already.
    ~FrameDirectory() { tool_support::RemoveTemporaryDirectory(path_); }
    FrameDirectory(const FrameDirectory&) = delete;
    FrameDirectory& operator=(const FrameDirectory&) = delete;
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

// Progress on the terminal, driven by a thread timer that PumpMessages runs
// between units of work.
struct Progress {
    bool shown = false;
    AviPlayer* player = nullptr;
    AppWindow* window = nullptr;
    int frameCount = 0;
    int stage = 0;  // 1 capture, 2 sampling
    UINT_PTR timer = 0;
    std::string lastLine;

    void Show(const std::string& line) {
        if (!shown || line == lastLine) {
            return;
        }
        std::fprintf(stderr, "\r%-40s", line.c_str());
        std::fflush(stderr);
        lastLine = line;
    }
    void Update() {
        char line[96];
        if (stage == 1 && player != nullptr && player->deviceId != 0) {
            MCI_STATUS_PARMS status;
            std::memset(&status, 0, sizeof status);
            status.dwItem = MCI_STATUS_POSITION;
            DWORD_PTR position = 0;
            if (mciSendCommandA(player->deviceId, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM,
                                reinterpret_cast<DWORD_PTR>(&status)) == 0) {
                position = status.dwReturn;
            }
            std::snprintf(line, sizeof line, "capturing frame %lu of %d", static_cast<unsigned long>(position),
                          frameCount + 1);
            Show(line);
        } else if (stage == 2 && window != nullptr) {
            std::snprintf(line, sizeof line, "sampling %d%%", window->progressCount * 100 / VoxelGrid::kMaxPoints);
            Show(line);
        }
    }
    // Ends the stage's line with its result, or wipes it when there is none
    // so that a message can take its place.
    void Finish(const std::string& line) {
        if (!shown) {
            return;
        }
        if (line.empty()) {
            if (!lastLine.empty()) {
                std::fprintf(stderr, "\r%-40s\r", "");
            }
        } else {
            Show(line);
            std::fputc('\n', stderr);
        }
        lastLine.clear();
    }
};

Progress* g_progress = nullptr;

void CALLBACK OnProgressTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_progress != nullptr) {
        g_progress->Update();
    }
}

// Whether a new file can be made in the directory that will hold path.
bool CheckWritableDirectory(const std::string& path, std::string* error) {
    std::string directory = tool_support::DirectoryOf(path);
    tool_support::PathKind kind = tool_support::LookAt(directory).kind;
    if (kind == tool_support::PathKind::Missing) {
        *error = "cannot write " + path + ": the directory " + directory + " does not exist";
        return false;
    }
    if (kind != tool_support::PathKind::Directory) {
        *error = "cannot write " + path + ": " + directory + " is not a directory";
        return false;
    }
    std::string why;
    if (!tool_support::CanCreateFilesIn(directory, &why)) {
        *error = "cannot write " + path + ": " + why;
        return false;
    }
    if (tool_support::LookAt(path).kind == tool_support::PathKind::Directory) {
        *error = "cannot write " + path + ": it is a directory";
        return false;
    }
    return true;
}

bool CheckVideoFile(const std::string& path, std::string* error) {
    tool_support::PathInfo info = tool_support::LookAt(path);
    if (info.kind == tool_support::PathKind::Missing) {
        *error = "cannot open " + path + ": " + info.why;
        return false;
    }
    if (info.kind == tool_support::PathKind::Directory) {
        *error = path + " is a directory, not a video";
        return false;
    }
    std::string why;
    if (!tool_support::CanRead(path, &why)) {
        *error = "cannot open " + path + ": " + why;
        return false;
    }
    bool regular = info.kind == tool_support::PathKind::File;
    if (regular && info.size == 0) {
        *error = path + " is empty, not a video";
        return false;
    }
    // A cut AVI still opens with the frames before the cut, and would scan
    // part of a turn as if it were all of it. Its RIFF header tells: the
    // first chunk claims more bytes than the file has.
    if (regular) {
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            unsigned char header[12];
            size_t got = std::fread(header, 1, sizeof header, file);
            std::fclose(file);
            if (got == sizeof header && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "AVI ", 4) == 0) {
                uint64_t declared = 8 + (static_cast<uint64_t>(header[4]) | (static_cast<uint64_t>(header[5]) << 8) |
                                         (static_cast<uint64_t>(header[6]) << 16) |
                                         (static_cast<uint64_t>(header[7]) << 24));
                if (declared > info.size) {
                    *error = path + " is truncated: it should hold " + std::to_string(declared) + " bytes but has " +
                             std::to_string(info.size);
                    return false;
                }
            }
        }
    }
    return true;
}

// The video's own size, as the device reports it; 0 x 0 if it cannot tell.
void SourceSize(const AviPlayer& player, int* width, int* height) {
    MCI_DGV_RECT_PARMS where;
    std::memset(&where, 0, sizeof where);
    *width = *height = 0;
    if (mciSendCommandA(player.deviceId, MCI_WHERE, MCI_WAIT | MCI_DGV_WHERE_SOURCE,
                        reinterpret_cast<DWORD_PTR>(&where)) == 0) {
        *width = where.rc.right;  // the device answers with a width and a height
        *height = where.rc.bottom;
    }
}

// What is read and decided before the long scan.
struct ScanInputs {
    std::vector<uint16_t> map;
    mesh_files::Format format = mesh_files::Format::PlyBinary;
};

// Everything that can be checked before the long scan is checked first.
bool CheckInputs(const ScanOptions& options, ScanInputs* inputs, std::string* error) {
    if (!options.snapshot.empty() && !png_files::Available()) {
        *error = "cannot make the snapshot " + options.snapshot +
                 ": this build of orvale-scan cannot write PNG pictures (it was made without libpng)";
        return false;
    }
    if (!options.format.empty()) {
        mesh_files::FormatForPath("mesh." + options.format, options.ascii, &inputs->format);
    } else if (!options.output.empty()) {
        mesh_files::FormatForPath(options.output, options.ascii, &inputs->format);
    }
    if (!options.output.empty()) {
        const mesh_files::Format format = inputs->format;
        if ((format == mesh_files::Format::Glb || format == mesh_files::Format::Gltf) && !gltf_files::Available()) {
            *error = "cannot write " + (options.output == "-" ? std::string("to standard output") : options.output) +
                     ": this build of orvale-scan cannot write glTF (it was made without tinygltf)";
            return false;
        }
    }
    if (!CheckVideoFile(options.video, error) ||
        (!options.map.empty() && !LoadMapPicture(options.map, &inputs->map, error)) ||
        (!options.output.empty() && options.output != "-" && !CheckWritableDirectory(options.output, error)) ||
        (!options.snapshot.empty() && !CheckWritableDirectory(options.snapshot, error))) {
        return false;
    }
    return true;
}

// The progress timer for the length of a run.
class ProgressTimer {
public:
    explicit ProgressTimer(Progress& progress) : progress(progress) {
        g_progress = &progress;
        if (progress.shown) {
            progress.timer = SetTimer(nullptr, 0, 200, OnProgressTimer);
        }
    }
    ~ProgressTimer() {
        if (progress.timer != 0) {
            KillTimer(nullptr, progress.timer);
        }
        g_progress = nullptr;
    }
    ProgressTimer(const ProgressTimer&) = delete;
    ProgressTimer& operator=(const ProgressTimer&) = delete;

private:
    Progress& progress;
};

// The widest picture --fit asks the device for: wider ones (a very flat
// video) would take it minutes a frame, or more memory than it allows.
const int64_t kMaxFitWidth = 16384;

// Sizes the device's picture to the frame, or warns that it is scanned as it
// is: the same frame the viewer would show.
bool FitToFrame(const ScanOptions& options, AviPlayer& player, std::string* why) {
    int sourceWidth = 0, sourceHeight = 0;
    SourceSize(player, &sourceWidth, &sourceHeight);
    if (sourceWidth <= 0 || sourceHeight <= 0) {
        *why = options.video + " has no picture";
        return false;
    }
    if (sourceWidth == kFrameWidth && sourceHeight == kFrameHeight) {
        return true;
    }
    if (!options.fit) {
        if (!options.quiet) {
            std::fprintf(stderr,
                         "orvale-scan: warning: %s is %d x %d, not %d x %d; it is scanned as the viewer "
                         "would see it (--fit scales it)\n",
                         options.video.c_str(), sourceWidth, sourceHeight, kFrameWidth, kFrameHeight);
        }
        return true;
    }
    const int64_t scaled = (static_cast<int64_t>(sourceWidth) * kFrameHeight + sourceHeight / 2) / sourceHeight;
    if (scaled > kMaxFitWidth) {
        *why = "cannot --fit " + options.video + ": at a height of " + std::to_string(kFrameHeight) + " its " +
               std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) + " picture would be " +
               std::to_string(scaled) + " pixels wide, more than the " + std::to_string(kMaxFitWidth) +
               " the video device draws";
        return false;
    }
    int scaledWidth = static_cast<int>(scaled);
    if (scaledWidth < 1) {
        scaledWidth = 1;
    }
    MCI_DGV_PUT_PARMS put;
    std::memset(&put, 0, sizeof put);
    put.rc.left = -(scaledWidth - kFrameWidth) / 2;
    put.rc.top = 0;
    put.rc.right = scaledWidth;  // width and height, as the device takes them
    put.rc.bottom = kFrameHeight;
    if (mciSendCommandA(player.deviceId, MCI_PUT, MCI_WAIT | MCI_DGV_RECT | MCI_DGV_PUT_DESTINATION,
                        reinterpret_cast<DWORD_PTR>(&put)) != 0) {
        *why = "cannot scale " + options.video + " to fit";
        return false;
    }
    return true;
}

// orvale-scan around the scan's stages: a stop is SIGINT or SIGTERM as well
// as the quit message, the video's size is checked, progress goes to the
// terminal.
class ToolHost : public GridScanHost {
public:
    ToolHost(const ScanOptions& options, Progress& progress) : options(options), progress(progress) {}

    ScanEnd OpenFailed(std::string* why) override {
        // The quit message may have ended the opening, and been taken.
        if (tool_support::StopRequested() || PumpMessages() == 0) {
            return ScanEnd::Stopped;
        }
        *why = options.video + " is not a video that can be read";
        return ScanEnd::Failed;
    }
    ScanEnd Opened(AviPlayer& player, std::string* why) override {
        if (!FitToFrame(options, player, why)) {
            return ScanEnd::Failed;
        }
        return Pump();
    }
    ScanEnd Counted(int frameCount, std::string* why) override {
        if (frameCount <= 0) {
            *why = options.video + " has no video frames";
            return ScanEnd::Failed;
        }
        return Pump();
    }
    void Capturing(AviPlayer& player, int frameCount) override {
        progress.player = &player;
        progress.frameCount = frameCount;
        progress.stage = 1;
    }
    void Captured(bool done) override {
        progress.Finish(done ? "captured " + std::to_string(progress.frameCount + 1) + " frames" : std::string());
        progress.player = nullptr;
    }
    ScanEnd Damaged(AviPlayer& player, int frame, std::string* why) override {
        // Closed here, so that its close does not report the damage again.
        mciSendCommandA(player.deviceId, MCI_CLOSE, MCI_WAIT, 0);
        player.deviceId = 0;
        if (!options.allowDamaged) {
            *why = options.video + " is damaged: frame " + std::to_string(frame) +
                   " cannot be read (--allow-damaged scans what can)";
            return ScanEnd::Failed;
        }
        if (!options.quiet) {
            std::fprintf(stderr,
                         "orvale-scan: warning: %s is damaged: frame %d and perhaps others cannot be read; each "
                         "repeats the frame before it\n",
                         options.video.c_str(), frame);
        }
        return Pump();
    }
    void Sampling() override { progress.stage = 2; }
    void Sampled(bool done) override {
        progress.Finish(done ? "sampled 100%" : "");
        progress.stage = 0;
    }
    ScanEnd Extracted() override { return Pump(); }

private:
    // One pump; a stop once one was asked for, even if an earlier pump took
    // the quit message that it sent.
    static ScanEnd Pump() {
        return PumpMessages() != 0 && !tool_support::StopRequested() ? ScanEnd::Done : ScanEnd::Stopped;
    }

    const ScanOptions& options;
    Progress& progress;
};

// The mesh file's bytes in the output's format.
bool EncodeMesh(const mesh_files::FileMesh& mesh, mesh_files::Format format, std::string* bytes, std::string* error,
                bool millimetres = false) {
    if (format == mesh_files::Format::Glb || format == mesh_files::Format::Gltf) {
        return gltf_files::Encode(mesh, format == mesh_files::Format::Glb, millimetres ? 0.001 : 1.0, bytes, error);
    }
    *bytes = mesh_files::Serialise(mesh, format);
    return true;
}

// The files' bytes, made while the frames still exist and written after.
struct ScanResults {
    std::string meshBytes;
    std::string pictureBytes;
    std::string reportBytes;
};

// One pass of the viewer loop into `pixels` (a 320 x 240 frame), as a PNG
// file's bytes.
bool DrawSnapshot(const ScanOptions& options, const ScanInputs& inputs, const Vec3* positions, const Vec3* normals,
                  int32_t vertexCount, const Triangle* triangles, int32_t triangleCount, uint16_t* pixels,
                  std::string* pictureBytes, std::string* error) {
    FillSineTable();  // the same values every time; the grid's scan fills it too
    MeshModel model;
    model.Build(positions, normals, vertexCount, triangles, triangleCount);
    Rasterizer rasterizer;
    rasterizer.SetTarget(pixels, inputs.map.empty() ? nullptr : inputs.map.data());
    rasterizer.mode = options.mode;
    // Black frame, rotation, draw.
    std::memset(pixels, 0, kFrameWidth * kFrameHeight * 2);
    model.SetRotation(options.turn, 0.0f, options.roll);
    model.Draw(rasterizer);
    std::vector<uint8_t> rgb = png_files::Widen555(pixels, kFrameWidth * kFrameHeight);
    if (!png_files::EncodeRgb(kFrameWidth, kFrameHeight, rgb, pictureBytes, error)) {
        *error = "cannot make the snapshot: " + *error;
        return false;
    }
    return true;
}

// One pass of the viewer loop into the window's slot 0, as a PNG file's bytes.
bool MakeSnapshot(const ScanOptions& options, const ScanInputs& inputs, const ScanVolume& volume,
                  const AppWindow& window, std::string* pictureBytes, std::string* error) {
    uint16_t* pixels = static_cast<uint16_t*>(window.surfaces->SurfaceBits(0));
    if (pixels == nullptr) {
        *error = "out of memory";
        return false;
    }
    return DrawSnapshot(options, inputs, volume.positions, volume.normals, volume.vertexCount, volume.triangles,
                        volume.triangleCount, pixels, pictureBytes, error);
}

bool MakeResults(const ScanOptions& options, const ScanInputs& inputs, const ScanVolume& volume,
                 const AppWindow& window, ScanResults* results, std::string* error) {
    if (!options.output.empty()) {
        mesh_files::SourceMesh source{volume.positions, volume.normals, volume.vertexCount, volume.triangles,
                                      volume.triangleCount};
        mesh_files::FileMesh mesh;
        bool made = options.weld ? mesh_files::Welded(source, &mesh, error) : mesh_files::Unwelded(source, &mesh, error);
        if (!made) {
            return false;
        }
        if (!EncodeMesh(mesh, inputs.format, &results->meshBytes, error)) {
            return false;
        }
    }
    if (!options.snapshot.empty() && !MakeSnapshot(options, inputs, volume, window, &results->pictureBytes, error)) {
        return false;
    }
    return true;
}

// Writes the files, all or nothing: each is written whole beside its place
// before any replaces what is there, so a failure leaves every earlier file
// as it was. The exit status.
int WriteResults(const ScanOptions& options, const ScanResults& results) {
    struct Output {
        const std::string& path;
        const std::string& bytes;
        std::string staged;
    };
    Output outputs[] = {{options.output, results.meshBytes, {}},
                        {options.snapshot, results.pictureBytes, {}},
                        {options.report, results.reportBytes, {}}};
    std::string error;
    for (Output& output : outputs) {
        if (output.path == "-") {
            continue;  // written once every file is ready to take its place
        }
        if (!output.path.empty() && !tool_support::StageFile(output.path, output.bytes, &output.staged, &error)) {
            for (Output& other : outputs) {
                tool_support::DiscardStaged(other.staged);
            }
            Fail(error);
            return 1;
        }
    }
    if (options.output == "-" && !tool_support::WriteStandardOutput(results.meshBytes, &error)) {
        for (Output& output : outputs) {
            tool_support::DiscardStaged(output.staged);
        }
        Fail("cannot write the mesh to standard output: " + error);
        return 1;
    }
    int status = 0;
    for (Output& output : outputs) {
        if (output.staged.empty()) {
            continue;
        }
        if (status != 0) {
            tool_support::DiscardStaged(output.staged);
        } else if (!tool_support::ReplaceWithStaged(output.staged, output.path, &error)) {
            Fail(error);
            status = 1;
        }
    }
    return status;
}

// The hull mesh in the viewer's model space, to be drawn like the grid's:
// centred, its bounding sphere at a radius of 80 (which the view's 240 rows
// hold from the eye's distance of 240), upright and as filmed. The viewer's
// projection turns x and y about, so model x = -file x and model y = file y;
// that mirror also gives the winding and face normals the viewer expects.
void HullToViewer(const recon::Mesh& mesh, std::vector<Vec3>* positions, std::vector<Vec3>* normals) {
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : mesh.positions) {
        const double v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a]);
            high[a] = std::max(high[a], v[a]);
        }
    }
    const double centre[3] = {0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1]), 0.5 * (low[2] + high[2])};
    double radius = 0;
    for (const Vec3& p : mesh.positions) {
        radius = std::max(radius, std::hypot(p.x - centre[0], p.y - centre[1], p.z - centre[2]));
    }
    const double scale = radius > 0 ? 80.0 / radius : 1.0;
    positions->resize(mesh.positions.size());
    normals->resize(mesh.normals.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        (*positions)[i] = Vec3{static_cast<float>(-(p.x - centre[0]) * scale), static_cast<float>((p.y - centre[1]) * scale),
                               static_cast<float>((p.z - centre[2]) * scale)};
    }
    for (size_t i = 0; i < mesh.normals.size(); ++i) {
        const Vec3& n = mesh.normals[i];
        (*normals)[i] = Vec3{-n.x, n.y, n.z};
    }
}

// One line of the hull scan's progress on the terminal, rewritten as it goes.
class HullProgressLine {
public:
    explicit HullProgressLine(bool shown) : shown_(shown) {}
    void Show(const char* stage, int done, int total) {
        if (!shown_) {
            return;
        }
        char line[96];
        if (std::strcmp(stage, "reading frames") == 0) {
            std::snprintf(line, sizeof line, "reading frame %d of %d", done, total);
        } else {
            std::snprintf(line, sizeof line, "%s %d%%", stage, total > 0 ? static_cast<int>(100LL * done / total) : 0);
        }
        if (line == last_) {
            return;
        }
        std::fprintf(stderr, "\r%-40s", line);
        std::fflush(stderr);
        last_ = line;
    }
    // Ends the line with a result, or wipes it so that a message can follow.
    void Finish(const std::string& line) {
        if (!shown_ || last_.empty()) {
            return;
        }
        if (line.empty()) {
            std::fprintf(stderr, "\r%-40s\r", "");
        } else {
            std::fprintf(stderr, "\r%-40s\n", line.c_str());
        }
        last_.clear();
    }

private:
    bool shown_;
    std::string last_;
};

// What the hull scan found, and whether each was given: told on standard
// error in a few lines, and written as JSON for scripts.
struct HullFindings {
    std::vector<std::string> lines;
    std::string json;
};

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

HullFindings DescribeHull(const ScanOptions& options, const recon::HullResult& result,
                          const mesh_files::MeshSummary& summary, const char* unit) {
    const char* axisHow = options.axisGiven ? "given" : "found";
    const char* turnHow = options.turnFrames > 0 ? "given" : "found";
    const char* cameraHow = options.focal > 0 ? "given" : "default";
    const char* thresholdHow = options.threshold >= 0 ? "given" : "found";
    const recon::Camera& camera = result.camera;
    HullFindings f;
    f.lines.push_back("axis at column " + Printed("%.2f", camera.axisColumn) + ", roll " +
                      Printed("%.2f", camera.roll) + " degrees (" + axisHow + ")");
    std::string turn = std::to_string(result.frames) + " frames per turn (" + turnHow;
    if (options.turnFrames == 0 && result.framesPerTurn != result.frames) {
        turn += ": " + Printed("%.2f", result.framesPerTurn);
    }
    turn += ")";
    if (result.videoFrames > result.frames) {
        turn += ", the first turn of " + std::to_string(result.videoFrames) + " frames";
    }
    if (result.closingFrameDropped) {
        turn += ", a closing frame dropped";
    }
    f.lines.push_back(turn);
    f.lines.push_back(std::string("camera ") +
                      (camera.focal > 0 ? "pinhole, focal " + Printed("%.1f", camera.focal) + " px" : "orthographic") +
                      ", turning " + (camera.clockwise ? "cw" : "ccw") + " (" + cameraHow + ")");
    f.lines.push_back("threshold grey " + std::to_string(result.threshold) + " (" + thresholdHow + ")");

    auto number = [](double value) { return Printed("%.6g", value); };
    auto given = [](bool g) { return std::string(g ? "true" : "false"); };
    std::string& j = f.json;
    j += "{\n";
    j += "  \"axis\": {\"column\": " + number(camera.axisColumn) + ", \"roll_degrees\": " + number(camera.roll) +
         ", \"given\": " + given(options.axisGiven) + "},\n";
    j += "  \"turn\": {\"frames_per_turn\": " + number(result.framesPerTurn) +
         ", \"frames_scanned\": " + std::to_string(result.frames) +
         ", \"video_frames\": " + std::to_string(result.videoFrames) +
         ", \"closing_frame_dropped\": " + given(result.closingFrameDropped) +
         ", \"given\": " + given(options.turnFrames > 0) + "},\n";
    j += "  \"camera\": {\"model\": \"" + std::string(camera.focal > 0 ? "pinhole" : "orthographic") +
         "\", \"focal_px\": " + number(camera.focal) + ", \"direction\": \"" + (camera.clockwise ? "cw" : "ccw") +
         "\", \"width\": " + std::to_string(camera.width) + ", \"height\": " + std::to_string(camera.height) +
         ", \"given\": " + given(options.focal > 0) + "},\n";
    j += "  \"threshold\": {\"grey\": " + std::to_string(result.threshold) +
         ", \"given\": " + given(options.threshold >= 0) + "},\n";
    j += "  \"mesh\": {\"triangles\": " + std::to_string(summary.triangles) +
         ", \"watertight\": " + given(summary.watertight) + ", \"unit\": \"" + unit + "\", \"size\": [" +
         number(summary.size[0]) + ", " + number(summary.size[1]) + ", " + number(summary.size[2]) +
         "], \"volume\": " + number(summary.volume) + "}\n";
    j += "}\n";
    return f;
}

int RunHullScan(const ScanOptions& options, const ScanInputs& inputs) {
    std::string error;
    std::unique_ptr<video_frames::FrameSource> source = video_frames::OpenFrameSource(options.video, &error);
    if (!source) {
        Fail(error);
        return 1;
    }
    recon::HullOptions hull;
    hull.resolution = options.resolution;
    hull.threshold = options.threshold;
    hull.focal = options.focal;
    hull.axisGiven = options.axisGiven;
    hull.axisColumn = options.axisColumn;
    hull.turnFrames = options.turnFrames;
    hull.clockwise = options.clockwise;
    hull.colour = options.colour;

    HullProgressLine progress(!options.quiet && tool_support::StandardErrorIsTerminal());
    recon::HullCallbacks callbacks;
    callbacks.progress = [&](const char* stage, int done, int total) { progress.Show(stage, done, total); };
    callbacks.stop = [] { return tool_support::StopRequested(); };
    recon::HullResult result;
    recon::HullOutcome outcome = recon::HullOutcome::Failed;
    try {
        outcome = recon::ScanHull(*source, hull, callbacks, &result, &error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    source.reset();
    if (outcome == recon::HullOutcome::Stopped || tool_support::StopRequested()) {
        progress.Finish("");
        Fail("interrupted");
        return kExitInterrupted;
    }
    if (outcome == recon::HullOutcome::Failed) {
        progress.Finish("");
        Fail(error.empty() ? options.video + " is not a video that can be read" : error);
        return 1;
    }
    if (outcome == recon::HullOutcome::NoObject) {
        progress.Finish("");
        if (result.silhouettesEmpty) {
            Fail("no object found in " + options.video + ": no frame shows anything brighter than grey " +
                 std::to_string(result.threshold) + " (--threshold sets the level)");
        } else {
            Fail("no object found in " + options.video +
                 ": no point lies inside the object in every frame (are --axis and --focal right?)");
        }
        return 1;
    }
    progress.Finish(std::to_string(result.mesh.triangles.size()) + " triangles from " +
                    std::to_string(result.frames) + " frames");

    ScanResults results;
    // Already in file coordinates and welded; in millimetres when asked.
    mesh_files::FileMesh mesh{result.mesh.positions, result.mesh.normals, result.mesh.triangles, {}};
    for (const recon::Colour& c : result.mesh.colours) mesh.colours.insert(mesh.colours.end(), {c.red, c.green, c.blue});
    const bool millimetres = options.heightMm > 0 || options.scale > 0;
    if (millimetres) {
        const double factor = mesh_files::RealScale(mesh.positions, options.heightMm, options.scale);
        for (Vec3& p : mesh.positions) {
            p = Vec3{static_cast<float>(p.x * factor), static_cast<float>(p.y * factor), static_cast<float>(p.z * factor)};
        }
    }
    const bool gltf = !options.output.empty() &&
                      (inputs.format == mesh_files::Format::Glb || inputs.format == mesh_files::Format::Gltf);
    if (!options.output.empty() && !EncodeMesh(mesh, inputs.format, &results.meshBytes, &error, millimetres)) {
        Fail(error);
        return 1;
    }
    if (!options.snapshot.empty()) {
        std::vector<Vec3> positions, normals;
        HullToViewer(result.mesh, &positions, &normals);
        std::vector<uint16_t> pixels(kFrameWidth * kFrameHeight);
        if (!DrawSnapshot(options, inputs, positions.data(), normals.data(), static_cast<int32_t>(positions.size()),
                          result.mesh.triangles.data(), static_cast<int32_t>(result.mesh.triangles.size()),
                          pixels.data(), &results.pictureBytes, &error)) {
            Fail(error);
            return 1;
        }
    }
    mesh_files::MeshSummary summary = mesh_files::Summarise(mesh);
    const char* unit = millimetres ? "mm" : "px";
    if (gltf && millimetres) {
        // What the file holds: metres.
        for (double& s : summary.size) s /= 1000;
        summary.volume /= 1e9;
        unit = "m";
    }
    const HullFindings findings = DescribeHull(options, result, summary, unit);
    results.reportBytes = findings.json;
    const int status = WriteResults(options, results);
    if (status == 0 && !options.quiet) {
        std::fprintf(stderr, "orvale-scan: %s\n", mesh_files::SummaryLine(summary, unit).c_str());
        for (const std::string& line : findings.lines) std::fprintf(stderr, "orvale-scan: %s\n", line.c_str());
    }
    return status;
}

}  // namespace

bool LoadMapPicture(const std::string& path, std::vector<uint16_t>* map, std::string* error) {
    std::string bytes;
    if (!ReadMapFile(path, &bytes, error)) {
        return false;
    }
    if (QvrHeader::Tagged(Bytes(bytes), bytes.size())) {
        return DecodeQvrMap(bytes, path, map, error);
    }
    if (png_files::HasSignature(bytes) && !png_files::Available()) {
        *error = path + " is a PNG picture, which this build of orvale-scan cannot read (it was made without libpng); "
                        "give the map as a QVR1 picture";
        return false;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string why;
    if (!png_files::DecodeRgb(bytes, &width, &height, &rgb, &why, 256, 256)) {
        if (width > 0 || height > 0) {
            *error = path + " is " + std::to_string(width) + " x " + std::to_string(height) +
                     ", the map must be 256 x 256";
        } else {
            *error = path + " is neither a QVR1 nor a PNG picture (" + why + ")";
        }
        return false;
    }
    if (width != 256 || height != 256) {
        *error = path + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the map must be 256 x 256";
        return false;
    }
    *map = png_files::Narrow555(rgb);
    return true;
}

int RunScan(const ScanOptions& options) {
    std::string error;
    ScanInputs inputs;
    if (!CheckInputs(options, &inputs, &error)) {
        Fail(error);
        return 1;
    }

    if (options.method == ScanOptions::Method::Hull) {
        return RunHullScan(options, inputs);
    }

    FrameDirectory frames;
    if (frames.path().empty()) {
        Fail("cannot make a temporary directory for the frames: " + frames.error());
        return 1;
    }
    static const char kTitle[] = "orvale-scan";
    AppWindow window(kTitle, AppWindow::Headless{});
    if (window.surfaces == nullptr) {
        Fail("out of memory");
        return 1;
    }

    Progress progress;
    progress.shown = !options.quiet && tool_support::StandardErrorIsTerminal();
    progress.window = &window;
    ProgressTimer timer(progress);

    GridScan scan(&window, tool_support::DeviceOwnerWindow(), kTitle);
    scan.SetFrameDirectory(frames.path());
    ToolHost host(options, progress);
    ScanEnd end = scan.Run(options.video.c_str(), host);
    if (end == ScanEnd::Stopped) {
        Fail("interrupted");
        return kExitInterrupted;
    }
    if (end == ScanEnd::Failed) {
        Fail(scan.failure);
        return 1;
    }
    const ScanVolume& volume = *scan.volume;
    if (volume.triangleCount == 0) {
        // An empty mesh is no result: nothing is written.
        scan.volume.reset();
        Fail("no surface found in " + options.video +
             " (nothing right of the middle column is brighter than grey 32)");
        return 1;
    }

    ScanResults results;
    bool made = MakeResults(options, inputs, volume, window, &results, &error);
    scan.volume.reset();  // the frames go before the results are written
    if (!made) {
        Fail(error);
        return 1;
    }
    return WriteResults(options, results);
}
