// Viewer passes per second against their floor, measured in the same run.
// A pass clears the 320 x 240 target, sets the rotation, turns, sorts and
// rasterises, as the unpaced viewer loop does. Its floor does the same clear,
// turn and sort and then writes exactly the pixels the fill wrote, replayed
// from a recording of every pixel each fill wrote in that pose. "ratio" is
// pass time over floor time. Goals at 18432 triangles, one core: flat at
// most 1.6 times its floor and at least 1000 passes per second; Gouraud and
// mapped at most 2 times theirs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "support/view_meshes.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kWidth = Rasterizer::kWidth;
const int kHeight = Rasterizer::kHeight;
// Both spin inputs held: each pass turns both angles by 0.05 radian. The
// poses repeat after 128 passes, a little more than one turn.
const int kPoses = 128;
// No fill writes this value: every colour and texel has bit 15 clear.
const uint16_t kUntouched = 0xFFFF;

// A closed sphere-like mesh of rings x segments x 2 triangles, the size of
// what the scan's grid box holds.
test_support::TestMesh Mesh(int rings, int segments) {
    test_support::TestMesh mesh;
    test_support::AddSphere(mesh, {0, 0, 0}, 100, rings, segments);
    return mesh;
}

struct Pose {
    float turn;
    float roll;
};

std::vector<Pose> Poses() {
    std::vector<Pose> poses;
    float turn = 0.0f, roll = 0.0f;
    for (int k = 0; k < kPoses; ++k) {
        turn += 0.05f;
        roll += 0.05f;
        poses.push_back({turn, roll});
    }
    return poses;
}

bool Smooth(FillMode mode) {
    return mode == FillMode::Gouraud || mode == FillMode::Mapped;
}

// A run of pixels on one row: one colour, or (colour kUntouched) the next
// count values of the recording.
struct Span {
    uint32_t at;
    uint16_t count;
    uint16_t colour;
};

struct PoseWrites {
    std::vector<Span> spans;
    std::vector<uint16_t> values;
};

// Where the triangle can write, with a margin; the whole frame when a vertex
// lies near or behind the eye.
void Bounds(const Vec3* p, const Triangle& t, int& x0, int& y0, int& x1, int& y1) {
    double lx = 1e9, ly = 1e9, hx = -1e9, hy = -1e9;
    for (int32_t i : {t.a, t.b, t.c}) {
        const double depth = static_cast<double>(p[i].z) - 240.0;
        if (!(depth < -1.0)) {
            x0 = 0, y0 = 0, x1 = kWidth - 1, y1 = kHeight - 1;
            return;
        }
        const double x = p[i].x * 320.0 / depth + 160.0, y = p[i].y * 320.0 / depth + 120.0;
        lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
    }
    x0 = static_cast<int>(std::max(0.0, std::min(lx - 3.0, kWidth - 1.0)));
    x1 = static_cast<int>(std::max(0.0, std::min(hx + 3.0, kWidth - 1.0)));
    y0 = static_cast<int>(std::max(0.0, std::min(ly - 3.0, kHeight - 1.0)));
    y1 = static_cast<int>(std::max(0.0, std::min(hy + 3.0, kHeight - 1.0)));
}

// Draws the pose's triangles one at a time into an untouched frame and keeps
// the runs of pixels each one wrote, in drawing order.
PoseWrites Record(MeshModel& model, Rasterizer& raster, std::vector<uint16_t>& frame, const Pose& pose) {
    PoseWrites writes;
    model.SetRotation(pose.turn, 0.0f, pose.roll);
    model.TurnAndSort(Smooth(raster.mode));
    for (int32_t t = 0; t < model.triangleCount; ++t) {
        raster.DrawTriangles(model.turnedPositions, model.turnedNormals, model.triangles + t, 1);
        int x0, y0, x1, y1;
        Bounds(model.turnedPositions, model.triangles[t], x0, y0, x1, y1);
        for (int y = y0; y <= y1; ++y) {
            uint16_t* row = frame.data() + y * kWidth;
            for (int x = x0; x <= x1;) {
                if (row[x] == kUntouched) {
                    ++x;
                    continue;
                }
                int end = x;
                bool uniform = true;
                while (end <= x1 && row[end] != kUntouched) {
                    uniform = uniform && row[end] == row[x];
                    ++end;
                }
                Span span = {static_cast<uint32_t>(y * kWidth + x), static_cast<uint16_t>(end - x), row[x]};
                if (!uniform) {
                    span.colour = kUntouched;
                    writes.values.insert(writes.values.end(), row + x, row + end);
                }
                writes.spans.push_back(span);
                std::fill(row + x, row + end, kUntouched);
                x = end;
            }
        }
    }
    return writes;
}

void Replay(const PoseWrites& writes, uint16_t* frame) {
    const uint16_t* values = writes.values.data();
    for (const Span& span : writes.spans) {
        uint16_t* to = frame + span.at;
        if (span.colour != kUntouched) {
            std::fill_n(to, span.count, span.colour);
        } else {
            std::memcpy(to, values, span.count * sizeof(uint16_t));
            values += span.count;
        }
    }
}

void ViewerPass(benchmark::State& state) {
    const FillMode mode = static_cast<FillMode>(state.range(0));
    const int rings = static_cast<int>(state.range(1));
    const test_support::TestMesh mesh = Mesh(rings, rings * 3 / 2 > 96 ? 96 : rings * 3 / 2);
    FillSineTable();
    const std::vector<Pose> poses = Poses();
    std::vector<uint16_t> map(256 * 256);
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
    }
    auto build = [&](MeshModel& model) {
        model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                    mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
    };
    std::vector<uint16_t> frame(kWidth * kHeight);
    Rasterizer raster;
    raster.SetTarget(frame.data(), map.data());
    raster.mode = mode;

    // The floor's model goes round once to settle its order, then once more
    // while each pose's writes are recorded; the pass's model likewise.
    MeshModel floorModel, passModel;
    build(floorModel);
    build(passModel);
    for (const Pose& pose : poses) {
        floorModel.SetRotation(pose.turn, 0.0f, pose.roll);
        floorModel.TurnAndSort(Smooth(mode));
        passModel.SetRotation(pose.turn, 0.0f, pose.roll);
        passModel.Draw(raster);
    }
    // The benchmark library runs this more than once; the recording of a
    // mode and mesh is made once.
    static std::map<std::pair<int, int>, std::vector<PoseWrites>> recordings;
    std::vector<PoseWrites>& recorded = recordings[{static_cast<int>(mode), rings}];
    const bool record = recorded.empty();
    std::fill(frame.begin(), frame.end(), kUntouched);
    for (const Pose& pose : poses) {
        if (record) {
            recorded.push_back(Record(floorModel, raster, frame, pose));
        } else {
            floorModel.SetRotation(pose.turn, 0.0f, pose.roll);
            floorModel.TurnAndSort(Smooth(mode));
        }
        passModel.SetRotation(pose.turn, 0.0f, pose.roll);
        passModel.Draw(raster);
    }

    double passSeconds = 0.0, floorSeconds = 0.0;
    int k = 0;
    for (auto _ : state) {
        const Pose& pose = poses[k];
        const Clock::time_point start = Clock::now();
        std::memset(frame.data(), 0, frame.size() * sizeof(uint16_t));
        passModel.SetRotation(pose.turn, 0.0f, pose.roll);
        passModel.Draw(raster);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        std::memset(frame.data(), 0, frame.size() * sizeof(uint16_t));
        floorModel.SetRotation(pose.turn, 0.0f, pose.roll);
        floorModel.TurnAndSort(Smooth(mode));
        Replay(recorded[k], frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        const double pass = std::chrono::duration<double>(middle - start).count();
        state.SetIterationTime(pass);
        passSeconds += pass;
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        k = (k + 1) % kPoses;
    }
    state.counters["triangles"] = static_cast<double>(passModel.triangleCount);
    state.counters["passes"] = static_cast<double>(state.iterations()) / passSeconds;
    state.counters["floor_passes"] = static_cast<double>(state.iterations()) / floorSeconds;
    state.counters["ratio"] = passSeconds / floorSeconds;
}

// Passes back to back, with nothing between them: the passes per second
// of the viewer loop itself.
void ViewerPassAlone(benchmark::State& state) {
    const FillMode mode = static_cast<FillMode>(state.range(0));
    const int rings = static_cast<int>(state.range(1));
    const test_support::TestMesh mesh = Mesh(rings, rings * 3 / 2 > 96 ? 96 : rings * 3 / 2);
    FillSineTable();
    MeshModel model;
    model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
    std::vector<uint16_t> frame(kWidth * kHeight);
    std::vector<uint16_t> map(256 * 256);
    for (size_t i = 0; i < map.size(); ++i) {
        map[i] = static_cast<uint16_t>(i * 2654435761u >> 17);
    }
    Rasterizer raster;
    raster.SetTarget(frame.data(), map.data());
    raster.mode = mode;
    float turn = 0.0f, roll = 0.0f;
    for (auto _ : state) {
        std::memset(frame.data(), 0, frame.size() * sizeof(uint16_t));
        turn += 0.05f;
        roll += 0.05f;
        model.SetRotation(turn, 0.0f, roll);
        model.Draw(raster);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ViewerPassAlone)
    ->ArgNames({"mode", "rings"})
    ->ArgsProduct({{0, 1, 2, 3}, {32, 96}})
    ->Unit(benchmark::kMicrosecond);

// The turn and sort alone, positions only, as in the flat and wireframe
// passes.
void TurnAndSort(benchmark::State& state) {
    const int rings = static_cast<int>(state.range(0));
    const test_support::TestMesh mesh = Mesh(rings, rings * 3 / 2 > 96 ? 96 : rings * 3 / 2);
    FillSineTable();
    const std::vector<Pose> poses = Poses();
    MeshModel model;
    model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
    int k = 0;
    for (auto _ : state) {
        model.SetRotation(poses[k].turn, 0.0f, poses[k].roll);
        model.TurnAndSort(false);
        benchmark::DoNotOptimize(model.triangles);
        benchmark::ClobberMemory();
        k = (k + 1) % kPoses;
    }
}
BENCHMARK(TurnAndSort)->ArgName("rings")->Arg(32)->Arg(96)->Unit(benchmark::kMicrosecond);

// Modes: 0 mapped, 1 Gouraud, 2 flat, 3 wireframe. 32 rings make 3072
// triangles, 96 rings 18432.
BENCHMARK(ViewerPass)
    ->ArgNames({"mode", "rings"})
    ->ArgsProduct({{0, 1, 2, 3}, {32, 96}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
