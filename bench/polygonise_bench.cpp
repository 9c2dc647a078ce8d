// Marching cubes on the scan's 32 x 24 x 24 grid at iso level 32. Built with
// -DORVALE_BENCH_VTK=ON it also runs VTK's flying edges (one thread, normals
// on) on the same field in the same iterations and reports "ratio", our time
// over theirs. Goal: at most 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "scan/voxel_grid.h"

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

const int kX = 32, kY = 24, kZ = 24;

enum Field { kScanned = 0, kSmooth = 1, kEmpty = 2, kCheckerboard = 3 };

// kScanned: what the sampler leaves, bright (200) inside an upright vase
// whose radius changes with height and dark (10) around it. kSmooth: a
// ball whose grey falls off with the distance from its centre. kEmpty: all
// dark. kCheckerboard: bright and dark points in turn along every axis, the
// worst case: all twelve edges of every cube crossed.
std::unique_ptr<VoxelGrid> MakeGrid(int field) {
    auto grid = std::make_unique<VoxelGrid>();
    grid->Allocate(kX, kY, kZ, 10);
    for (int z = 0; z < kZ; ++z) {
        for (int y = 0; y < kY; ++y) {
            for (int x = 0; x < kX; ++x) {
                const double px = (x - 16) * 10.0, py = (y - 12) * 10.0, pz = (z - 12) * 10.0;
                const double r = std::sqrt(px * px + pz * pz);
                float grey = 10.0f;
                if (field == kScanned) {
                    const double reach = 60.0 + 30.0 * std::sin(py / 40.0);
                    grey = (py > -100.0 && py < 100.0 && r < reach) ? 200.0f : 10.0f;
                } else if (field == kSmooth) {
                    const double d = std::sqrt(r * r + py * py);
                    grey = static_cast<float>(std::max(0.0, 255.0 - 2.2 * d));
                } else if (field == kCheckerboard) {
                    grey = (x + y + z) % 2 != 0 ? 200.0f : 10.0f;
                }
                const int i = x + kX * y + kX * kY * z;
                grid->density[i] = grey;
                grid->inside[i] = grey > 32.0f ? 1 : 0;
            }
        }
    }
    return grid;
}

#if ORVALE_BENCH_VTK
struct FlyingEdges {
    vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
    vtkSmartPointer<vtkFlyingEdges3D> filter = vtkSmartPointer<vtkFlyingEdges3D>::New();

    explicit FlyingEdges(const VoxelGrid& grid) {
        vtkSMPTools::SetBackend("Sequential");
        image->SetDimensions(kX, kY, kZ);
        image->SetSpacing(10.0, 10.0, 10.0);
        image->SetOrigin(-160.0, -120.0, -120.0);
        auto scalars = vtkSmartPointer<vtkFloatArray>::New();
        scalars->SetNumberOfTuples(kX * kY * kZ);
        for (int i = 0; i < kX * kY * kZ; ++i) {
            scalars->SetValue(i, grid.density[i]);
        }
        image->GetPointData()->SetScalars(scalars);
        filter->SetInputData(image);
        filter->SetValue(0, 32.0);
        filter->ComputeNormalsOn();
        filter->ComputeGradientsOff();
        filter->ComputeScalarsOff();
    }
    int64_t Run() {
        image->Modified();  // else the filter keeps its last output
        filter->Update();
        return filter->GetOutput()->GetNumberOfPolys();
    }
};
#endif

void Polygonise(benchmark::State& state) {
    auto grid = MakeGrid(static_cast<int>(state.range(0)));
#if ORVALE_BENCH_VTK
    FlyingEdges peer(*grid);
    double ours = 0.0, theirs = 0.0;
    int64_t peerTriangles = 0;
#endif
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        grid->Polygonise();
        benchmark::DoNotOptimize(grid->positions);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
#if ORVALE_BENCH_VTK
        ours += seconds;
        const Clock::time_point peerStart = Clock::now();
        peerTriangles = peer.Run();
        theirs += std::chrono::duration<double>(Clock::now() - peerStart).count();
#endif
    }
    state.counters["triangles"] = grid->triangleCount;
#if ORVALE_BENCH_VTK
    state.counters["ratio"] = ours / theirs;
    state.counters["peer_triangles"] = static_cast<double>(peerTriangles);
#endif
}
BENCHMARK(Polygonise)->ArgName("field")->DenseRange(kScanned, kCheckerboard)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
