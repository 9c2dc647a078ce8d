// Whole frames of a small scene, drawn by the viewer and by the plain
// second rendering in reference_viewer.h, compared pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "reference_viewer.h"
#include "support/view_meshes.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

using test_support::TestMesh;

// Draws the same input twice, with the rasterizer and with the plain viewer, into two 320 by 240
// frames and counts the pixels that differ, once for every fill mode. The first test takes the
// whole path: a mesh is built into a model, turned, depth-sorted and drawn. The second skips
// turning and sorting and hands pseudo-random screen points straight to the fills. Seeds are
// fixed, so a failure comes back on every run.
Vec3 Unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return Vec3{x / l, y / l, z / l};
}

// Spheres in the middle, reaching off every side and close to the eye,
// large triangles beyond the screen's edges, and one through the eye plane.
TestMesh Scene() {
    TestMesh mesh;
    test_support::AddSphere(mesh, {0, 0, 0}, 100, 10, 16);
    test_support::AddSphere(mesh, {120, 60, 80}, 40, 6, 9);
    test_support::AddSphere(mesh, {-60, -40, 150}, 30, 5, 8);
    const Vec3 a = Unit(1, 2, 3), b = Unit(-2, 1, 1), c = Unit(0.3f, -1, 0.5f);
    mesh.Add({-200, -150, -100}, {0, 200, -100}, {200, -150, -100}, a, b, c);
    mesh.Add({200, -150, -100}, {0, 200, -100}, {-200, -150, -100}, c, b, a);
    mesh.Add({-50, -50, 200}, {0, 50, 200}, {50, -50, 200}, b, c, a);
    mesh.Add({50, -50, 200}, {0, 50, 200}, {-50, -50, 200}, a, a, b);
    mesh.Add({-30, -30, 250}, {0, 30, 100}, {30, -30, 100}, a, b, c);
    return mesh;
}

std::vector<uint16_t> ScrambledMap() {
    std::vector<uint16_t> map(256 * 256);
    uint32_t state = 12345;
    for (uint16_t& texel : map) {
        state = state * 1103515245u + 12345u;
        // The low bit is forced on, so no texel is 0 and a mapped pixel can be told from the
        // cleared frame, which the count of painted pixels needs.
        texel = static_cast<uint16_t>((state >> 16) & 0x7FFF) | 1;
    }
    return map;
}

struct Pose {
    float angleY, angleX, angleZ;
};

const Pose kPoses[] = {
    {0, 0, 0},     {0.05f, 0, 0},    {0.1f, 0, 0.05f}, {0.7f, 0.3f, 0.2f},
    {2.0f, 0, 1.0f}, {3.3f, -0.4f, 5.0f}, {-1.0f, 0.2f, 0.9f}, {4.5f, 1.2f, -2.5f},
};

class FrameTest : public ::testing::TestWithParam<FillMode> {
protected:
    void SetUp() override { FillSineTable(); }
};

TEST_P(FrameTest, ScenesMatchThePlainRendering) {
    const TestMesh mesh = Scene();
    const std::vector<uint16_t> map = ScrambledMap();

    MeshModel model;
    model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
    std::vector<uint16_t> frame(320 * 240);
    Rasterizer raster;
    raster.SetTarget(frame.data(), map.data());
    raster.mode = GetParam();

    std::vector<uint16_t> expected(320 * 240);
    reference::Viewer plain;
    plain.frame = &expected;
    plain.map = &map;
    plain.mode = static_cast<int>(GetParam());
    plain.positions = mesh.positions;
    plain.normals = mesh.normals;
    plain.order = mesh.triangles;

    // The poses run in sequence on one model and one viewer because triangles of equal depth keep
    // their order from the pose before. Rebuilding either inside the loop could settle ties
    // differently.
    for (const Pose& pose : kPoses) {
        std::fill(frame.begin(), frame.end(), 0);
        std::fill(expected.begin(), expected.end(), 0);
        model.SetRotation(pose.angleY, pose.angleX, pose.angleZ);
        model.Draw(raster);
        // The viewer takes the finished matrix rather than the angles, so SetRotation has to come
        // first and both sides turn by the same floats.
        plain.SetMatrix(model.rotation);
        plain.Pass();

        int painted = 0, differing = 0;
        for (size_t i = 0; i < frame.size(); ++i) {
            painted += expected[i] != 0;
            if (frame[i] != expected[i] && differing++ < 5) {
                ADD_FAILURE() << "pose " << pose.angleY << "," << pose.angleX << "," << pose.angleZ << " pixel ("
                              << i % 320 << ", " << i / 320 << "): " << frame[i] << " instead of " << expected[i];
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(painted, 1000) << "the scene should show";
        for (int32_t t = 0; t < model.triangleCount; ++t) {
            ASSERT_EQ(model.triangles[t].a, plain.order[t].a) << "depth order at " << t;
        }
    }
}

// Triangles given straight in screen points, small ones with corners on
// shared rows and columns, large ones reaching off every side, and far ones
// a long way off the screen, each drawn by the fill and by the plain
// rendering over the same frame.
TEST_P(FrameTest, ScreenTrianglesMatchThePlainFills) {
    const std::vector<uint16_t> map = ScrambledMap();
    std::vector<uint16_t> frame(320 * 240), expected(320 * 240);
    Rasterizer raster;
    raster.SetTarget(frame.data(), map.data());
    raster.mode = GetParam();
    reference::Viewer plain;
    plain.frame = &expected;
    plain.map = &map;
    plain.mode = static_cast<int>(GetParam());

    uint32_t state = 987654321u;
    // Gives whole numbers from -range to range, both included: next(4) takes a remainder from 0 to
    // 8 and subtracts 4. A test such as next(2) == 0 therefore holds for about one call in five.
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(2 * range + 1)) - range;
    };
    auto unit = [&](void) {
        const float x = next(1000) / 1000.0f, y = next(1000) / 1000.0f, z = next(1000) / 1000.0f;
        const float l = std::sqrt(x * x + y * y + z * z);
        // Three zeros in a row would mean dividing by zero, so that case falls back to the z axis.
        return l > 0.0f ? Vec3{x / l, y / l, z / l} : Vec3{0, 0, 1};
    };
    for (int t = 0; t < 6000; ++t) {
        ScreenPoint p[3];
        const int kind = t % 4;
        const int cx = 160 + next(200), cy = 120 + next(150);
        for (int k = 0; k < 3; ++k) {
            // At the largest reach two corners can be 32000 apart in x or y, which shifted left by
            // 16 still fits a signed 32-bit number.
            const int reach = kind == 0 ? 4 : kind == 1 ? 40 : kind == 2 ? 400 : 16000;
            p[k] = {cx + next(reach), cy + next(reach)};
        }
        if (next(2) == 0) {
            // The index runs from 0 to 2, and 0 copies the corner's row onto itself, leaving the
            // triangle as it was.
            p[next(1) + 1].y = p[0].y;  // a horizontal edge
        }
        if (next(5) == 0) {
            p[2].x = p[1].x;  // a vertical one
        }
        // Normals are drawn in every mode, even for wireframes that use none, so all four modes
        // see the same sequence of triangles.
        const Vec3 face = unit();
        const Vec3 vn[3] = {unit(), unit(), unit()};
        switch (GetParam()) {
        case FillMode::Mapped:
            raster.FillMapped(p, vn, map.data());
            break;
        case FillMode::Gouraud:
            raster.FillGouraud(p, vn);
            break;
        case FillMode::Flat:
            raster.FillFlat(p, face);
            break;
        default:
            raster.DrawWireframe(p);
            break;
        }
        const reference::Pt s[3] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}};
        plain.DrawScreen(s, face, vn);
        // Neither frame is cleared between triangles, so each comparison, at t = 49, 99 and so on
        // to 5999, covers fifty new ones. The triangle number in a message is the last one drawn,
        // not always the one that differs.
        if (t % 50 == 49) {
            int differing = 0;
            for (size_t i = 0; i < frame.size(); ++i) {
                if (frame[i] != expected[i] && differing++ < 5) {
                    ADD_FAILURE() << "after triangle " << t << " pixel (" << i % 320 << ", " << i / 320
                                  << "): " << frame[i] << " instead of " << expected[i];
                }
            }
            ASSERT_EQ(differing, 0);
        }
    }
}

std::string ModeName(const ::testing::TestParamInfo<FillMode>& info) {
    // Indexed by the enum's value, so the names must follow the order of FillMode; a mode added to
    // the list below needs its own entry here.
    static const char* const names[] = {"Mapped", "Gouraud", "Flat", "Wireframe"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachMode, FrameTest, ::testing::Values(FillMode::Mapped, FillMode::Gouraud, FillMode::Flat, FillMode::Wireframe),
                         ModeName);

}  // namespace
