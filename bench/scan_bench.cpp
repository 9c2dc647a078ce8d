// The whole orvale-scan run on a 100-frame 320 x 240 video (capture,
// sampling, extraction, writing the mesh) against its floor, measured in the
// same run: decoding the video alone plus the sampler's required reads, 16368
// whole-file reads of 230400 bytes. Goal: the scan within 1.3 times its floor.
#include <benchmark/benchmark.h>

#ifndef _WIN32  // orvale-scan is built for POSIX systems only

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_window.h"
#include "gfx/surface_set.h"
#include "platform/platform.h"
#include "support/sample_video.h"
#include "tools/scan_job.h"
#include "video/avi_player.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kFrames = 100;
const int kSampledReads = 16368;
const size_t kFrameBytes = 320 * 240 * 3;

struct Fixture {
    sample_video::TempDir dir;
    std::string video;
    bool ok = false;
    Fixture() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        video = dir.File("turntable.avi");
        ok = sample_video::Make(video, "mjpeg", kFrames);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Every frame drawn once into a 24-bit surface, as capture draws them.
double DecodeSeconds(const std::string& video) {
    AppWindow window("bench", AppWindow::Headless{});
    window.surfaces->CreateSurface(320, 240, 1, 24);
    Clock::time_point start = Clock::now();
    AviPlayer player(nullptr, "bench");
    if (player.Open(video.c_str(), 0) == 0) {
        return -1.0;
    }
    int frames = player.FrameCount();
    for (int i = 0; i <= frames; ++i) {
        player.RenderFrame(window.surfaces->SurfaceDC(1), i);
    }
    player.Close();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The sampler's reads: a whole frame file into memory for each sampled voxel.
double ReadSeconds(const std::string& directory) {
    std::string path = directory + "/frame.raw";
    std::vector<unsigned char> frame(kFrameBytes, 0x40);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return -1.0;
    }
    std::fwrite(frame.data(), 1, frame.size(), file);
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    Clock::time_point start = Clock::now();
    unsigned sum = 0;
    for (int i = 0; i < kSampledReads; ++i) {
        std::fseek(file, 0, SEEK_SET);
        sum += static_cast<unsigned>(std::fread(frame.data(), 1, frame.size(), file));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fclose(file);
    std::remove(path.c_str());
    benchmark::DoNotOptimize(sum);
    return seconds;
}

void BM_ScanAgainstFloor(benchmark::State& state) {
    Fixture& fixture = Shared();
    if (!fixture.ok) {
        state.SkipWithError("the sample video could not be made (ffmpeg, python3)");
        return;
    }
    ScanOptions options;
    options.video = fixture.video;
    options.output = fixture.dir.File("mesh.ply");
    options.quiet = true;
    options.method = ScanOptions::Method::Grid;
    double floorTotal = 0.0, scanTotal = 0.0;
    for (auto _ : state) {
        double floor = DecodeSeconds(fixture.video) + ReadSeconds(fixture.dir.path());
        Clock::time_point start = Clock::now();
        int status = RunScan(options);
        double scan = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 0 || floor <= 0.0) {
            state.SkipWithError("the scan failed");
            return;
        }
        state.SetIterationTime(scan);
        floorTotal += floor;
        scanTotal += scan;
    }
    state.counters["floor_s"] = benchmark::Counter(floorTotal, benchmark::Counter::kAvgIterations);
    state.counters["scan_s"] = benchmark::Counter(scanTotal, benchmark::Counter::kAvgIterations);
    state.counters["scan_over_floor"] = scanTotal / floorTotal;
}
BENCHMARK(BM_ScanAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

#endif
