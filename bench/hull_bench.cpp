// The hull method's cost. The whole hull scan of a 100-frame 320 x 240 video
// (decoding, silhouettes, carving, marching cubes) at resolution 256 against
// decoding the same video alone through the same frame source, in the same
// run: goal at most 3 times ("scan_over_decode"). The same scan with the
// camera found from the outlines against it given ("found_over_given").
// Then the carving and
// marching cubes alone against the resolution (64 .. 1024) and the frame
// count, carving footage that looks down against level footage
// ("tilted_over_level"), and the peak memory of a whole scan at 1024 (goal
// within 2 GB), measured in a child process.
#include <benchmark/benchmark.h>

#ifndef _WIN32  // the fixtures are encoded with the ffmpeg tool

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/calibrate.h"
#include "recon/carve.h"
#include "recon/frames.h"
#include "recon/hull.h"
#include "recon/hull_field.h"
#include "recon/marching_cubes.h"
#include "recon/outline.h"
#include "recon/parallel.h"
#include "support/sample_video.h"
#include "support/turntable_render.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100;

// A scene with a little of everything: a ball on a box off the axis and a
// ring, lit and anti-aliased.
turntable::Scene BenchScene() {
    turntable::Scene scene;
    turntable::Solid box;
    box.kind = turntable::Solid::Kind::Box;
    box.centre = {15, -40, 10};
    box.a = 45;
    box.b = 35;
    box.c = 30;
    turntable::Solid ball;
    ball.kind = turntable::Solid::Kind::Sphere;
    ball.centre = {5, 35, 0};
    ball.a = 42;
    turntable::Solid ring;
    ring.kind = turntable::Solid::Kind::Torus;
    ring.centre = {15, -40, 10};
    ring.a = 62;
    ring.b = 9;
    scene.solids = {box, ball, ring};
    return scene;
}

struct Fixture {
    sample_video::TempDir dir;
    std::string video;
    bool ok = false;
    std::string error;
    Fixture() {
        video = dir.File("turn.avi");
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(BenchScene(), camera, kFrames);
        ok = turntable::EncodeVideo(*frames, video, "mjpeg", &error);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Every frame decoded to RGB, nothing else.
bool Decode(const std::string& path) {
    std::string error;
    auto source = video_frames::OpenFrameSource(path, &error);
    if (!source) {
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(source->Width()) * source->Height() * 3);
    for (int k = 0; k < source->FrameCount(); ++k) {
        if (!source->ReadFrame(k, rgb.data(), &error)) {
            return false;
        }
    }
    benchmark::DoNotOptimize(rgb.data());
    return true;
}

// The silhouettes as the scan makes them: one threshold over the turn.
std::vector<recon::Silhouette> Silhouettes(recon::TurnFrames& turn) {
    std::vector<recon::Silhouette> silhouettes;
    recon::MakeSilhouettes(&turn, recon::ThresholdFor(turn, recon::HullOptions{}), nullptr, &silhouettes);
    return silhouettes;
}

recon::Camera CameraFor(int width, int height) {
    recon::Camera camera;
    camera.width = width;
    camera.height = height;
    camera.axisColumn = (width - 1) * 0.5;
    return camera;
}

const auto kGoOn = [](int, int) { return true; };

// When each stage of the last scan began, in seconds from its start.
struct StageTimes {
    double silhouettes = 0, camera = 0, carving = 0, carved = 0, total = 0;
};
StageTimes gStages;

// The whole hull scan of a video file, as orvale-scan runs it (or with the
// fixture's true camera given); the mesh's triangle count, -1 on failure.
long ScanVideo(const std::string& path, int resolution, bool cameraGiven = false) {
    Clock::time_point start = Clock::now();
    gStages = StageTimes();
    std::string error;
    auto source = video_frames::OpenFrameSource(path, &error);
    if (!source) {
        return -1;
    }
    recon::HullOptions options;
    options.resolution = resolution;
    if (cameraGiven) {
        options.focal = 0;
        options.pitch = 0;
    }
    recon::HullResult result;
    recon::HullCallbacks callbacks;
    callbacks.progress = [&](const char* stage, int done, int total) {
        double* at = std::string(stage) == "silhouettes" ? &gStages.silhouettes
                     : std::string(stage) == "camera"    ? &gStages.camera
                     : std::string(stage) == "carving"   ? &gStages.carving
                                                         : nullptr;
        if (at != nullptr && *at == 0) {
            *at = Seconds(start);
        }
        if (std::string(stage) == "carving" && done == total) {
            gStages.carved = Seconds(start);
        }
    };
    if (recon::ScanHull(*source, options, callbacks, &result, &error) != recon::HullOutcome::Done) {
        return -1;
    }
    gStages.total = Seconds(start);
    return static_cast<long>(result.mesh.triangles.size());
}

void BM_HullScanAgainstDecode(benchmark::State& state) {
    Fixture& fixture = Shared();
    if (!fixture.ok) {
        state.SkipWithError(("the video could not be made: " + fixture.error).c_str());
        return;
    }
    double decodeTotal = 0, scanTotal = 0, readTotal = 0, silhouetteTotal = 0, carveTotal = 0, colourTotal = 0;
    long triangles = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool decoded = Decode(fixture.video);
        double decode = Seconds(start);
        start = Clock::now();
        triangles = ScanVideo(fixture.video, 256);
        double scan = Seconds(start);
        if (!decoded || triangles < 0) {
            state.SkipWithError("the video could not be read");
            return;
        }
        state.SetIterationTime(scan);
        decodeTotal += decode;
        scanTotal += scan;
        readTotal += gStages.silhouettes;
        silhouetteTotal += gStages.carving - gStages.silhouettes;
        carveTotal += gStages.carved - gStages.carving;
        colourTotal += gStages.total - gStages.carved;
    }
    // The scan's stages: reading the frames (decoding and grey), the
    // silhouettes with the axis and camera found from them, carving with marching
    // cubes, the vertex colours.
    state.counters["read_ms"] = benchmark::Counter(1e3 * readTotal, benchmark::Counter::kAvgIterations);
    state.counters["silhouettes_ms"] = benchmark::Counter(1e3 * silhouetteTotal, benchmark::Counter::kAvgIterations);
    state.counters["carve_mc_ms"] = benchmark::Counter(1e3 * carveTotal, benchmark::Counter::kAvgIterations);
    state.counters["colour_ms"] = benchmark::Counter(1e3 * colourTotal, benchmark::Counter::kAvgIterations);
    state.counters["decode_ms"] = benchmark::Counter(1e3 * decodeTotal, benchmark::Counter::kAvgIterations);
    state.counters["scan_ms"] = benchmark::Counter(1e3 * scanTotal, benchmark::Counter::kAvgIterations);
    state.counters["scan_over_decode"] = scanTotal / decodeTotal;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["threads"] = recon::WorkerCount();
}
BENCHMARK(BM_HullScanAgainstDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// What finding the camera adds to a whole scan at 256: the scan as it runs
// by default against the same with the camera given, in turns.
void BM_HullCameraSearch(benchmark::State& state) {
    Fixture& fixture = Shared();
    if (!fixture.ok) {
        state.SkipWithError(("the video could not be made: " + fixture.error).c_str());
        return;
    }
    double foundTotal = 0, givenTotal = 0, searchTotal = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const long given = ScanVideo(fixture.video, 256, true);
        const double givenTime = Seconds(start);
        start = Clock::now();
        const long found = ScanVideo(fixture.video, 256);
        const double foundTime = Seconds(start);
        if (given < 0 || found < 0) {
            state.SkipWithError("the video could not be read");
            return;
        }
        state.SetIterationTime(foundTime);
        foundTotal += foundTime;
        givenTotal += givenTime;
        searchTotal += gStages.carving - gStages.camera;
    }
    state.counters["found_ms"] = benchmark::Counter(1e3 * foundTotal, benchmark::Counter::kAvgIterations);
    state.counters["given_ms"] = benchmark::Counter(1e3 * givenTotal, benchmark::Counter::kAvgIterations);
    state.counters["search_ms"] = benchmark::Counter(1e3 * searchTotal, benchmark::Counter::kAvgIterations);
    state.counters["found_over_given"] = foundTotal / givenTotal;
}
BENCHMARK(BM_HullCameraSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Silhouettes of the scene rendered in memory, made once per frame count
// and camera.
const std::vector<recon::Silhouette>& RenderedSilhouettes(int frames, double focal = 0, double pitch = 0) {
    struct Made {
        int frames;
        double focal, pitch;
        std::vector<recon::Silhouette> silhouettes;
    };
    static std::deque<Made> made;  // what was handed out stays where it is
    for (const Made& entry : made) {
        if (entry.frames == frames && entry.focal == focal && entry.pitch == pitch) {
            return entry.silhouettes;
        }
    }
    turntable::Camera camera;
    camera.focal = focal;
    camera.pitch = pitch;
    auto source = turntable::RenderTurn(BenchScene(), camera, frames);
    recon::TurnFrames turn;
    std::string error;
    recon::ReadTurn(*source, &turn, kGoOn, &error);
    made.push_back(Made{frames, focal, pitch, Silhouettes(turn)});
    return made.back().silhouettes;
}

// Finding the turn's length from the silhouettes of a 100-frame video,
// against making those silhouettes, in the same run ("turn_over_silhouettes"):
// one turn (no repeat to refine) and 40.5 frames a turn (every frame past
// the first turn matched both ways).
void BM_HullTurnLength(benchmark::State& state) {
    const int perTurns = static_cast<int>(state.range(0)), turns = static_cast<int>(state.range(1));
    turntable::Camera camera;
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < kFrames; ++k) frames.push_back(turntable::RenderFrame(BenchScene(), camera, turns * k, perTurns));
    turntable::MemoryFrames source(camera.width, camera.height, frames);
    recon::TurnFrames turn;
    std::string error;
    recon::ReadTurn(source, &turn, kGoOn, &error);
    double lengthTotal = 0, silhouetteTotal = 0, found = 0;
    for (auto _ : state) {
        recon::TurnFrames read = turn;  // making silhouettes lets the greys go
        Clock::time_point start = Clock::now();
        const std::vector<recon::Silhouette> silhouettes = Silhouettes(read);
        silhouetteTotal += Seconds(start);
        start = Clock::now();
        const recon::TurnLength length = recon::EstimateTurn(silhouettes, (camera.width - 1) * 0.5);
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        lengthTotal += seconds;
        found = length.frames;
    }
    state.counters["turn_ms"] = benchmark::Counter(1e3 * lengthTotal, benchmark::Counter::kAvgIterations);
    state.counters["silhouettes_ms"] = benchmark::Counter(1e3 * silhouetteTotal, benchmark::Counter::kAvgIterations);
    state.counters["turn_over_silhouettes"] = lengthTotal / silhouetteTotal;
    state.counters["frames_per_turn"] = found;
}
BENCHMARK(BM_HullTurnLength)->Args({100, 1})->Args({81, 2})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Carving and marching cubes from made silhouettes.
void CarveAndMesh(benchmark::State& state, int frames, int resolution) {
    const std::vector<recon::Silhouette>& silhouettes = RenderedSilhouettes(frames);
    const recon::Camera camera = CameraFor(320, 240);
    double carveTotal = 0, meshTotal = 0;
    size_t triangles = 0, fieldBytes = 0, denseBlocks = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        recon::HullField hull;
        recon::CarveField(silhouettes, camera, resolution, kGoOn, &hull);
        double carve = Seconds(start);
        start = Clock::now();
        recon::Mesh mesh = recon::MarchingCubes(hull.field, hull.placement);
        double meshing = Seconds(start);
        state.SetIterationTime(carve + meshing);
        carveTotal += carve;
        meshTotal += meshing;
        triangles = mesh.triangles.size();
        fieldBytes = hull.field.Bytes();
        denseBlocks = hull.field.DenseBlockCount();
    }
    state.counters["carve_ms"] = benchmark::Counter(1e3 * carveTotal, benchmark::Counter::kAvgIterations);
    state.counters["mc_ms"] = benchmark::Counter(1e3 * meshTotal, benchmark::Counter::kAvgIterations);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["field_MB"] = fieldBytes / 1e6;
    state.counters["dense_blocks"] = static_cast<double>(denseBlocks);
}

void BM_HullResolution(benchmark::State& state) { CarveAndMesh(state, kFrames, static_cast<int>(state.range(0))); }
BENCHMARK(BM_HullResolution)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HullFrames(benchmark::State& state) { CarveAndMesh(state, static_cast<int>(state.range(0)), 256); }
BENCHMARK(BM_HullFrames)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Carving footage tilted down 15 degrees (the general path, rows slanted in
// the picture) against the same scene filmed level, in the same run, for an
// orthographic camera (focal 0) and a pinhole: "tilted_over_level". The
// level footage carved again with a pitch too small to move anything gives
// the general path's own cost on the same work: "general_over_fast".
void BM_HullPitch(benchmark::State& state) {
    const double focal = static_cast<double>(state.range(0));
    const std::vector<recon::Silhouette>& level = RenderedSilhouettes(kFrames, focal, 0);
    const std::vector<recon::Silhouette>& tilted = RenderedSilhouettes(kFrames, focal, 15);
    recon::Camera camera = CameraFor(320, 240);
    camera.focal = focal;
    recon::Camera down = camera, barely = camera;
    down.pitch = 15;
    barely.pitch = 1e-9;
    double levelTotal = 0, tiltedTotal = 0, generalTotal = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        recon::HullField hull;
        recon::CarveField(level, camera, 256, kGoOn, &hull);
        const double a = Seconds(start);
        start = Clock::now();
        recon::CarveField(tilted, down, 256, kGoOn, &hull);
        const double b = Seconds(start);
        start = Clock::now();
        recon::CarveField(level, barely, 256, kGoOn, &hull);
        generalTotal += Seconds(start);
        state.SetIterationTime(b);
        levelTotal += a;
        tiltedTotal += b;
    }
    state.counters["level_ms"] = benchmark::Counter(1e3 * levelTotal, benchmark::Counter::kAvgIterations);
    state.counters["tilted_ms"] = benchmark::Counter(1e3 * tiltedTotal, benchmark::Counter::kAvgIterations);
    state.counters["tilted_over_level"] = tiltedTotal / levelTotal;
    state.counters["general_over_fast"] = generalTotal / levelTotal;
}
BENCHMARK(BM_HullPitch)->Arg(0)->Arg(420)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole scan at 1024 in a fresh process (this program again, told so by
// the environment before the benchmarks start): its peak resident memory.
constexpr const char* kChildVideo = "ORVALE_HULL_BENCH_SCAN_1024";

const bool kIsChild = [] {
    if (const char* video = std::getenv(kChildVideo)) {
        _exit(ScanVideo(video, 1024) > 0 ? 0 : 1);
    }
    return false;
}();

void BM_HullPeakMemory1024(benchmark::State& state) {
    Fixture& fixture = Shared();
    if (!fixture.ok) {
        state.SkipWithError("the video could not be made");
        return;
    }
    double peakMB = 0;
    for (auto _ : state) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            setenv(kChildVideo, fixture.video.c_str(), 1);
            execl("/proc/self/exe", "hull_bench", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the scan at 1024 failed");
            return;
        }
        peakMB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    }
    benchmark::DoNotOptimize(kIsChild);
    state.counters["peak_MB"] = peakMB;
}
BENCHMARK(BM_HullPeakMemory1024)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

#endif
