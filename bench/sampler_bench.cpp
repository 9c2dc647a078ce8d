// Sampling the grid from stored frames, against the whole-file reads that
// the design asks for (one per sampled voxel, 16368 in all), and marching
// cubes on a scanned grid and on the worst case.
#include "app/app_window.h"
#include "gfx/surface_set.h"
#include "scan/scan_volume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kFrames = 100;  // N: frames 0 to N are stored
const size_t kFrameBytes = 320 * 240 * 3;

struct StoredFrames {
    std::string directory;
    std::unique_ptr<AppWindow> window;

    StoredFrames() {
        char base[] = "/tmp/orvale-sampler-bench-XXXXXX";
        directory = mkdtemp(base);
        window = std::make_unique<AppWindow>("Orvale", AppWindow::Headless{});
        window->surfaces->CreateSurface(320, 240, 1, 24);
        // An upright bright shape right of the axis whose width turns with the frame.
        std::vector<unsigned char> bytes(kFrameBytes);
        for (int f = 0; f <= kFrames; ++f) {
            int reach = 160 + 40 + static_cast<int>(40 * std::sin(f * 6.283185307179586 / kFrames));
            for (int row = 0; row < 240; ++row) {
                for (int column = 0; column < 320; ++column) {
                    unsigned char grey = row >= 30 && row < 210 && column < reach ? 200 : 10;
                    unsigned char* p = &bytes[(row * 320 + column) * 3];
                    p[0] = p[1] = p[2] = grey;
                }
            }
            std::FILE* file = std::fopen(Path(f).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ~StoredFrames() {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::string Path(int frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.tmp", frame);
        return directory + name;
    }
};

StoredFrames& Frames() {
    static StoredFrames frames;
    return frames;
}

// The frame of every voxel that passes the column test, in sampling order.
std::vector<int> RequiredReads() {
    std::vector<int> reads;
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                int dx = x * 10 - 160;
                int dz = 120 - z * 10;
                int r = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dz * dz)));
                double theta = std::atan2(static_cast<double>(dz), static_cast<double>(dx)) + 3.141592653589793;
                int f = static_cast<int>((kFrames * 0.15915494309189535) * theta);
                if (r + 160 < 320) {
                    reads.push_back(f + 1 < kFrames ? f + 1 : kFrames);
                }
            }
        }
    }
    return reads;
}

// The reads alone: every file already open, each read a whole frame into slot 1.
double TimeRequiredReads(const StoredFrames& frames, const std::vector<int>& reads) {
    std::vector<std::FILE*> files;
    for (int f = 0; f <= kFrames; ++f) {
        std::FILE* file = std::fopen(frames.Path(f).c_str(), "rb");
        std::setvbuf(file, nullptr, _IONBF, 0);
        files.push_back(file);
    }
    void* bits = frames.window->surfaces->SurfaceBits(1);
    auto start = std::chrono::steady_clock::now();
    for (int f : reads) {
        std::fseek(files[f], 0, SEEK_SET);
        if (std::fread(bits, 1, kFrameBytes, files[f]) != kFrameBytes) {
            std::abort();
        }
    }
    auto end = std::chrono::steady_clock::now();
    for (std::FILE* file : files) {
        std::fclose(file);
    }
    return std::chrono::duration<double>(end - start).count();
}

void BM_RequiredReads(benchmark::State& state) {
    StoredFrames& frames = Frames();
    std::vector<int> reads = RequiredReads();
    for (auto _ : state) {
        state.SetIterationTime(TimeRequiredReads(frames, reads));
    }
    state.counters["reads"] = static_cast<double>(reads.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reads.size() * kFrameBytes));
}
BENCHMARK(BM_RequiredReads)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same reads as the simplest form makes them: open, read, close each time.
void BM_RequiredReadsReopening(benchmark::State& state) {
    StoredFrames& frames = Frames();
    std::vector<int> reads = RequiredReads();
    void* bits = frames.window->surfaces->SurfaceBits(1);
    for (auto _ : state) {
        for (int f : reads) {
            std::FILE* file = std::fopen(frames.Path(f).c_str(), "rb");
            if (std::fread(bits, 1, kFrameBytes, file) != kFrameBytes) {
                std::abort();
            }
            std::fclose(file);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reads.size() * kFrameBytes));
}
BENCHMARK(BM_RequiredReadsReopening)->Unit(benchmark::kMillisecond);

// SampleVolume itself; "ratio" is its time over the bare reads measured in
// the same run (goal: at most 1.3).
void BM_SampleVolume(benchmark::State& state) {
    StoredFrames& frames = Frames();
    auto volume = std::make_unique<ScanVolume>(frames.window.get());
    volume->SetFrameDirectory(frames.directory.c_str());
    volume->Setup(kFrames, 320, 240);
    std::vector<int> reads = RequiredReads();
    double sampling = 0.0;
    double bare = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        volume->SampleVolume();
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        sampling += seconds;
        bare += TimeRequiredReads(frames, reads);
    }
    state.counters["ratio"] = sampling / bare;
    state.counters["voxels"] = frames.window->progressCount;
}
BENCHMARK(BM_SampleVolume)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PolygoniseScanned(benchmark::State& state) {
    StoredFrames& frames = Frames();
    auto volume = std::make_unique<ScanVolume>(frames.window.get());
    volume->SetFrameDirectory(frames.directory.c_str());
    volume->Setup(kFrames, 320, 240);
    volume->SampleVolume();
    for (auto _ : state) {
        volume->Polygonise();
        benchmark::DoNotOptimize(volume->positions);
    }
    state.counters["triangles"] = volume->triangleCount;
}
BENCHMARK(BM_PolygoniseScanned)->Unit(benchmark::kMillisecond);

void BM_PolygoniseWorstCase(benchmark::State& state) {
    auto grid = std::make_unique<VoxelGrid>();
    grid->Allocate(32, 24, 24, 10);
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                int i = x + 32 * y + 768 * z;
                grid->inside[i] = (x + y + z) % 2;
                grid->density[i] = grid->inside[i] ? 200.0f : 0.0f;
            }
        }
    }
    for (auto _ : state) {
        grid->Polygonise();
        benchmark::DoNotOptimize(grid->positions);
    }
    state.counters["triangles"] = grid->triangleCount;
}
BENCHMARK(BM_PolygoniseWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace
