// Viewer passes per second: clear the 320 x 240 target, set the rotation,
// transform, sort and rasterise, as the unpaced viewer loop does. Goal: at
// least 1000 passes per second at 18432 triangles in flat mode, one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/view_meshes.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

// A closed sphere-like mesh of rings x segments x 2 triangles, the size of
// what the scan's grid box holds.
test_support::TestMesh Mesh(int rings, int segments) {
    test_support::TestMesh mesh;
    test_support::AddSphere(mesh, {0, 0, 0}, 100, rings, segments);
    return mesh;
}

void ViewerPass(benchmark::State& state) {
    const FillMode mode = static_cast<FillMode>(state.range(0));
    const int rings = static_cast<int>(state.range(1));
    const test_support::TestMesh mesh = Mesh(rings, rings * 3 / 2 > 96 ? 96 : rings * 3 / 2);
    FillSineTable();
    MeshModel model;
    model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
    std::vector<uint16_t> frame(320 * 240);
    std::vector<uint16_t> map(256 * 256);
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
    }
    Rasterizer raster;
    raster.SetTarget(frame.data(), map.data());
    raster.mode = mode;
    float turn = 0.0f, roll = 0.0f;
    for (auto _ : state) {
        std::memset(frame.data(), 0, 320 * 240 * sizeof(uint16_t));
        turn += 0.05f;
        roll += 0.05f;
        model.SetRotation(turn, 0.0f, roll);
        model.Draw(raster);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["triangles"] = static_cast<double>(model.triangleCount);
    state.counters["passes"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Modes: 0 mapped, 1 Gouraud, 2 flat, 3 wireframe. 32 rings make 3072
// triangles, 96 rings 18432.
BENCHMARK(ViewerPass)
    ->ArgNames({"mode", "rings"})
    ->ArgsProduct({{0, 1, 2, 3}, {32, 96}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
