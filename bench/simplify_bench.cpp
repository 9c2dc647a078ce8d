// What fewer triangles and a flat base cost on a resolution-256 hull mesh
// (about 370 000 triangles), against the whole hull scan that made it, on all
// the worker threads, in the same run ("over_scan"). The collapses run on one
// thread, one after another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "recon/flat_base.h"
#include "recon/hull.h"
#include "recon/simplify.h"
#include "support/turntable_render.h"

namespace {

using Clock = std::chrono::steady_clock;

// A ball on a box off the axis, and a ring about the box.
turntable::Scene BenchScene() {
    using turntable::Solid;
    turntable::Scene scene;
    scene.solids = {Solid::Of(Solid::Kind::Box, {15, -40, 10}, 45, 35, 30),
                    Solid::Of(Solid::Kind::Sphere, {5, 35, 0}, 42),
                    Solid::Of(Solid::Kind::Torus, {15, -40, 10}, 62, 9)};
    return scene;
}

struct Scanned {
    recon::Mesh mesh;
    double seconds = 0;  // the whole scan, from frames in memory
    bool ok = false;
};

const Scanned& Shared() {
    static Scanned scanned = [] {
        Scanned s;
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(BenchScene(), camera, 72);
        recon::HullOptions options;
        recon::HullResult result;
        std::string error;
        const auto start = Clock::now();
        s.ok = recon::ScanHull(*frames, options, recon::HullCallbacks(), &result, &error) == recon::HullOutcome::Done;
        s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        s.mesh = std::move(result.mesh);
        return s;
    }();
    return scanned;
}

// state.range(0): the triangles asked for; 0 for the flat base alone.
void BM_ReshapeAgainstScan(benchmark::State& state) {
    const Scanned& scanned = Shared();
    if (!scanned.ok) {
        state.SkipWithError("the scan found nothing");
        return;
    }
    double total = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        recon::Mesh mesh = scanned.mesh;
        const auto start = Clock::now();
        if (state.range(0) > 0) {
            recon::SimplifyOptions options;
            options.maxTriangles = static_cast<size_t>(state.range(0));
            recon::Simplify(options, &mesh);
        } else {
            benchmark::DoNotOptimize(recon::FlatBase(1.0f, &mesh));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        triangles = mesh.triangles.size();
    }
    const double each = total / static_cast<double>(state.iterations());
    state.counters["scan_ms"] = 1e3 * scanned.seconds;
    state.counters["over_scan"] = each / scanned.seconds;
    state.counters["from"] = static_cast<double>(scanned.mesh.triangles.size());
    state.counters["to"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ReshapeAgainstScan)->Arg(20000)->Arg(2000)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
