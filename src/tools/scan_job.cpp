#include "tools/scan_job.h"

#include <cstdio>
#include <cstring>

#include "app/app_window.h"
#include "app/pump.h"
#include "common/frame_size.h"
#include "gfx/surface_set.h"
#include "platform/platform.h"
#include "platform/tool_support.h"
#include "scan/grid_scan.h"
#include "scan/scan_volume.h"
#include "tools/gltf_writer.h"
#include "tools/map_picture.h"
#include "tools/mesh_summary.h"
#include "tools/mesh_writers.h"
#include "tools/png_writer.h"
#include "tools/scan_run.h"
#include "video/avi_player.h"

namespace {

using namespace scan_run;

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
        (!options.snapshot.empty() && !CheckWritableDirectory(options.snapshot, error)) ||
        (!options.spin.empty() && !CheckWritableDirectory(options.spin, error)) ||
        (!options.report.empty() && !CheckWritableDirectory(options.report, error))) {
        return false;
    }
    // One file given two parts would keep only the last written, and the
    // video must outlive its scan.
    const struct {
        const char* what;
        const std::string& path;
    } files[] = {{"the video", options.video},       {"the mesh", options.output}, {"the snapshot", options.snapshot},
                 {"the report", options.report},     {"the preview", options.spin}};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        for (size_t j = i + 1; j < sizeof files / sizeof files[0]; ++j) {
            if (files[i].path.empty() || files[j].path.empty() || files[i].path == "-" || files[j].path == "-") {
                continue;
            }
            if (tool_support::SameFile(files[i].path, files[j].path)) {
                *error = files[i].path + " is named for both " + files[i].what + " and " + files[j].what;
                return false;
            }
        }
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

// The grid's files are in model units, a grid cell being 10.
const char kGridUnit[] = "units";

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

// The facts of the mesh as its file holds it (welded unless --no-weld, in
// model units), also without -o; *summary gets them.
bool MakeResults(const ScanOptions& options, const ScanInputs& inputs, const ScanVolume& volume,
                 const AppWindow& window, ScanResults* results, mesh_files::MeshSummary* summary, std::string* error) {
    mesh_files::SourceMesh source{volume.positions, volume.normals, volume.vertexCount, volume.triangles,
                                  volume.triangleCount};
    mesh_files::FileMesh mesh;
    bool made = options.weld ? mesh_files::Welded(source, &mesh, error) : mesh_files::Unwelded(source, &mesh, error);
    if (!made) {
        return false;
    }
    if (!options.output.empty() && !EncodeMesh(mesh, inputs.format, &results->meshBytes, error)) {
        return false;
    }
    *summary = mesh_files::Summarise(mesh);
    results->reportBytes = "{\n  \"mesh\": " + mesh_files::SummaryJson(*summary, kGridUnit) + ",\n  \"method\": \"grid\"\n}\n";
    if (!options.snapshot.empty() && !MakeSnapshot(options, inputs, volume, window, &results->pictureBytes, error)) {
        return false;
    }
    return true;
}

}  // namespace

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
    mesh_files::MeshSummary summary;
    bool made = MakeResults(options, inputs, volume, window, &results, &summary, &error);
    // The grid's model stands upside down in the view; it was filmed turning
    // clockwise.
    const int spun = made && !options.spin.empty()
                         ? MakeSpin(options, {volume.positions, volume.normals, nullptr, volume.vertexCount,
                                              volume.triangles, volume.triangleCount},
                                    true, false, &results)
                         : 0;
    scan.volume.reset();  // the frames go before the results are written
    if (!made) {
        Fail(error);
        return 1;
    }
    if (spun != 0) {
        return spun;
    }
    const int status = WriteResults(options, results);
    if (status == 0 && !options.quiet) {
        std::fprintf(stderr, "orvale-scan: %s\n", mesh_files::SummaryLine(summary, kGridUnit).c_str());
        if (!results.spinSummary.empty()) std::fprintf(stderr, "orvale-scan: %s\n", results.spinSummary.c_str());
    }
    return status;
}
