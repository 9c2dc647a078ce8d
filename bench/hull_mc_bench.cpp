// The hull's marching cubes on 256^3 grids, on one thread and on all, and,
// built with -DORVALE_BENCH_VTK=ON, VTK's flying edges (one thread, normals
// on) on the same field as a dense array in the same iterations: "ratio" is
// our one-thread time over theirs (goal: at most 1.5), "threaded_ratio" ours
// on all threads over theirs (goal: below "ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "recon/block_field.h"
#include "recon/marching_cubes.h"
#include "recon/parallel.h"

#if ORVALE_BENCH_VTK
#include <vtkFlyingEdges3D.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kN = 256;
constexpr float kReach = 1.5f;  // what the carving truncates to

// kBall: a ball's distance, truncated as the carving does. kRings: three
// interlocked rings, a surface with more of everything.
enum Field { kBall = 0, kRings = 1 };

float Distance(int field, double x, double y, double z) {
    if (field == kBall) {
        return static_cast<float>(std::sqrt(x * x + y * y + z * z) - 100.0);
    }
    auto ring = [](double a, double b, double c) { return std::hypot(std::hypot(a, b) - 70.0, c) - 22.0; };
    return static_cast<float>(std::min({ring(x, y, z), ring(y - 40.0, z, x), ring(z, x + 40.0, y)}));
}

// The field as a dense array and as a block field: blocks whose points all
// hold one value keep it once, as the carving leaves them.
struct Fields {
    std::vector<float> dense;
    recon::BlockField blocks;

    explicit Fields(int field) : dense(static_cast<size_t>(kN) * kN * kN), blocks(kN, kN, kN, kReach) {
        for (int z = 0; z < kN; ++z) {
            for (int y = 0; y < kN; ++y) {
                for (int x = 0; x < kN; ++x) {
                    float d = Distance(field, x - 127.5, y - 127.5, z - 127.5);
                    dense[x + kN * (y + static_cast<size_t>(kN) * z)] = std::max(-kReach, std::min(kReach, d));
                }
            }
        }
        const int B = recon::BlockField::kBlock;
        auto at = [&](int bx, int by, int bz, int i) {
            int x = bx * B + i % B, y = by * B + (i / B) % B, z = bz * B + i / (B * B);
            return dense[x + kN * (y + static_cast<size_t>(kN) * z)];
        };
        for (int bz = 0; bz < blocks.Blocks(2); ++bz) {
            for (int by = 0; by < blocks.Blocks(1); ++by) {
                for (int bx = 0; bx < blocks.Blocks(0); ++bx) {
                    int block = blocks.BlockIndex(bx, by, bz);
                    float first = at(bx, by, bz, 0);
                    bool uniform = true;
                    for (int i = 1; i < recon::BlockField::kBlockPoints && uniform; ++i) {
                        uniform = at(bx, by, bz, i) == first;
                    }
                    if (uniform) {
                        blocks.SetUniform(block, first);
                    } else {
                        blocks.MarkDense(block);
                    }
                }
            }
        }
        blocks.Layout();
        for (int bz = 0; bz < blocks.Blocks(2); ++bz) {
            for (int by = 0; by < blocks.Blocks(1); ++by) {
                for (int bx = 0; bx < blocks.Blocks(0); ++bx) {
                    int block = blocks.BlockIndex(bx, by, bz);
                    if (blocks.IsDense(block)) {
                        for (int i = 0; i < recon::BlockField::kBlockPoints; ++i) {
                            blocks.Dense(block)[i] = at(bx, by, bz, i);
                        }
                    }
                }
            }
        }
    }
};

#if ORVALE_BENCH_VTK
struct FlyingEdges {
    vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
    vtkSmartPointer<vtkFlyingEdges3D> filter = vtkSmartPointer<vtkFlyingEdges3D>::New();

    explicit FlyingEdges(const std::vector<float>& dense) {
        vtkSMPTools::SetBackend("Sequential");
        image->SetDimensions(kN, kN, kN);
        auto scalars = vtkSmartPointer<vtkFloatArray>::New();
        scalars->SetNumberOfTuples(static_cast<vtkIdType>(dense.size()));
        for (size_t i = 0; i < dense.size(); ++i) {
            scalars->SetValue(static_cast<vtkIdType>(i), dense[i]);
        }
        image->GetPointData()->SetScalars(scalars);
        filter->SetInputData(image);
        filter->SetValue(0, 0.0);
        filter->ComputeNormalsOn();
        filter->ComputeGradientsOff();
        filter->ComputeScalarsOff();
    }
    int64_t Run() {
        image->Modified();
        filter->Update();
        return filter->GetOutput()->GetNumberOfPolys();
    }
};
#endif

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_HullMarchingCubes(benchmark::State& state) {
    Fields fields(static_cast<int>(state.range(0)));
#if ORVALE_BENCH_VTK
    FlyingEdges peer(fields.dense);
    double theirs = 0;
    int64_t peerTriangles = 0;
#endif
    double one = 0, all = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        recon::RunOnOneThread(true);
        Clock::time_point start = Clock::now();
        recon::Mesh single = recon::MarchingCubes(fields.blocks, recon::GridPlacement{});
        double oneThread = Seconds(start);
        recon::RunOnOneThread(false);
        start = Clock::now();
        recon::Mesh threaded = recon::MarchingCubes(fields.blocks, recon::GridPlacement{});
        double allThreads = Seconds(start);
        state.SetIterationTime(oneThread);
        one += oneThread;
        all += allThreads;
        triangles = threaded.triangles.size();
        benchmark::DoNotOptimize(single.triangles.data());
#if ORVALE_BENCH_VTK
        start = Clock::now();
        peerTriangles = peer.Run();
        theirs += Seconds(start);
#endif
    }
    state.counters["one_thread_ms"] = benchmark::Counter(1e3 * one, benchmark::Counter::kAvgIterations);
    state.counters["threads_ms"] = benchmark::Counter(1e3 * all, benchmark::Counter::kAvgIterations);
    state.counters["threads"] = recon::WorkerCount();
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["dense_blocks"] = static_cast<double>(fields.blocks.DenseBlockCount());
#if ORVALE_BENCH_VTK
    state.counters["ratio"] = one / theirs;
    state.counters["threaded_ratio"] = all / theirs;
    state.counters["peer_triangles"] = static_cast<double>(peerTriangles);
#endif
}
BENCHMARK(BM_HullMarchingCubes)->ArgName("field")->Arg(kBall)->Arg(kRings)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
