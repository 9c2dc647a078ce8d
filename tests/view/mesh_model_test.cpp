#include "view/mesh_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/view_meshes.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

using test_support::TestMesh;

const float kQuarterTurn = 1.5707964f;

// A triangle whose first vertex sits at p; the other two trail off in x so
// that the triangles are told apart by their vertex numbers alone.
void AddAt(TestMesh& mesh, Vec3 p) {
    const Vec3 up = {0, 0, 1};
    mesh.Add(p, Vec3{p.x + 1, p.y, p.z}, Vec3{p.x, p.y + 1, p.z}, up, up, up);
}

std::vector<int32_t> FirstVertices(const MeshModel& model) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < model.triangleCount; ++i) {
        order.push_back(model.triangles[i].a);
    }
    return order;
}

void BuildFrom(MeshModel& model, const TestMesh& mesh) {
    model.Build(mesh.positions.data(), mesh.normals.data(), static_cast<int32_t>(mesh.positions.size()),
                mesh.triangles.data(), static_cast<int32_t>(mesh.triangles.size()));
}

class MeshModelTest : public ::testing::Test {
protected:
    void SetUp() override { FillSineTable(); }
    Rasterizer rasterizer;  // no target: sorts happen, nothing is drawn
};

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A small deterministic generator for scattered test data.
struct Scatter {
    uint32_t state = 2463534242u;
    float Next(float range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (static_cast<float>(state % 20001u) / 10000.0f - 1.0f) * range;
    }
};

TEST_F(MeshModelTest, DrawTurnsEveryVertexByTheMatrixInFloats) {
    TestMesh mesh;
    Scatter scatter;
    for (int t = 0; t < 7; ++t) {  // 21 vertices: not a multiple of four
        Vec3 p[3], n[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = Vec3{scatter.Next(150), scatter.Next(150), scatter.Next(150)};
            n[k] = Vec3{scatter.Next(1), scatter.Next(1), scatter.Next(1)};
        }
        mesh.Add(p[0], p[1], p[2], n[0], n[1], n[2]);
    }
    MeshModel model;
    BuildFrom(model, mesh);
    rasterizer.mode = FillMode::Gouraud;
    for (float angle : {0.0f, 0.7f, -2.9f}) {
        model.SetRotation(angle, 0.3f, -1.2f);
        model.Draw(rasterizer);
        const float* r = model.rotation;
        for (int i = 0; i < 21; ++i) {
            const Vec3 p = mesh.positions[i], n = mesh.normals[i];
            const float px = r[0] * p.x + r[3] * p.y + r[6] * p.z;
            const float py = r[1] * p.x + r[4] * p.y + r[7] * p.z;
            const float pz = r[2] * p.x + r[5] * p.y + r[8] * p.z;
            const float nx = r[0] * n.x + r[3] * n.y + r[6] * n.z;
            const float ny = r[1] * n.x + r[4] * n.y + r[7] * n.z;
            const float nz = r[2] * n.x + r[5] * n.y + r[8] * n.z;
            EXPECT_EQ(Bits(model.turnedPositions[i].x), Bits(px)) << i;
            EXPECT_EQ(Bits(model.turnedPositions[i].y), Bits(py)) << i;
            EXPECT_EQ(Bits(model.turnedPositions[i].z), Bits(pz)) << i;
            EXPECT_EQ(Bits(model.turnedNormals[i].x), Bits(nx)) << i;
            EXPECT_EQ(Bits(model.turnedNormals[i].y), Bits(ny)) << i;
            EXPECT_EQ(Bits(model.turnedNormals[i].z), Bits(nz)) << i;
        }
    }
}

// Whatever the amount of reordering, each pass's order is the stable sort of
// the order before by the first vertex's depth, -0 and +0 counting as one.
TEST_F(MeshModelTest, EveryPassIsAStableSortOfTheOrderBefore) {
    TestMesh mesh;
    Scatter scatter;
    for (int t = 0; t < 3000; ++t) {
        // Depths on a coarse grid, so that many keys are equal.
        const float z = static_cast<float>(static_cast<int>(scatter.Next(20))) * 5.0f;
        mesh.Add({scatter.Next(100), scatter.Next(100), z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1},
                 {0, 0, 1});
    }
    // Unturned, these two have keys -0 and +0.
    mesh.Add({-1, -1, -0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1});
    mesh.Add({1, 1, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1});
    mesh.Add({-2, -2, -0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1});

    MeshModel model;
    BuildFrom(model, mesh);
    const float kHalfTurn = 3.1415927f;
    const struct {
        float angleY, angleX, angleZ;
    } poses[] = {
        {0, 0, 0},          {kHalfTurn, 0, 0},  // every key turned round
        {0, 0, 0},          {0.05f, 0, 0},     {0.1f, 0, 0.05f}, {1.3f, 0.4f, 0},
        {1.35f, 0.4f, 0}, {0, 0, 0},        {0, 0, 0},  // nothing moves
    };
    std::vector<Triangle> before(model.triangles, model.triangles + model.triangleCount);
    for (const auto& pose : poses) {
        model.SetRotation(pose.angleY, pose.angleX, pose.angleZ);
        model.Draw(rasterizer);
        std::vector<Triangle> expected = before;
        const Vec3* turned = model.turnedPositions;
        std::stable_sort(expected.begin(), expected.end(), [turned](const Triangle& l, const Triangle& r) {
            return turned[l.a].z < turned[r.a].z;
        });
        ASSERT_EQ(model.triangleCount, static_cast<int32_t>(expected.size()));
        for (int32_t t = 0; t < model.triangleCount; ++t) {
            ASSERT_EQ(model.triangles[t].a, expected[t].a) << "pose " << pose.angleY << " place " << t;
        }
        before = expected;
    }
    EXPECT_EQ(Bits(model.turnedPositions[3 * 3000].z), Bits(-0.0f));
}

TEST_F(MeshModelTest, BuildCopiesTheArrays) {
    TestMesh mesh;
    AddAt(mesh, {1, 2, 3});
    AddAt(mesh, {4, 5, 6});
    MeshModel model;
    EXPECT_EQ(model.ownsArrays, 0);
    BuildFrom(model, mesh);
    EXPECT_EQ(model.ownsArrays, 1);
    ASSERT_EQ(model.vertexCount, 6);
    ASSERT_EQ(model.triangleCount, 2);
    EXPECT_NE(model.positions, mesh.positions.data());
    mesh.positions[3].x = 99;  // the caller's arrays stay the caller's
    EXPECT_EQ(model.positions[3].x, 4);
    EXPECT_EQ(model.positions[5].y, 6);
    EXPECT_EQ(model.normals[4].z, 1);
    EXPECT_EQ(model.triangles[1].a, 3);
    EXPECT_EQ(model.triangles[1].c, 5);
}

TEST_F(MeshModelTest, ASecondBuildReplacesTheArrays) {
    TestMesh first, second;
    AddAt(first, {1, 1, 1});
    AddAt(first, {2, 2, 2});
    AddAt(second, {7, 8, 9});
    MeshModel model;
    BuildFrom(model, first);
    BuildFrom(model, second);
    ASSERT_EQ(model.vertexCount, 3);
    ASSERT_EQ(model.triangleCount, 1);
    EXPECT_EQ(model.positions[0].z, 9);
    EXPECT_EQ(model.ownsArrays, 1);
}

TEST_F(MeshModelTest, EmptyModelsDrawNothing) {
    std::vector<uint16_t> frame(320 * 240, 0);
    rasterizer.SetTarget(frame.data(), nullptr);
    rasterizer.mode = FillMode::Flat;
    MeshModel never;  // not built
    never.SetRotation(0, 0, 0);
    never.Draw(rasterizer);
    MeshModel empty;
    empty.Build(nullptr, nullptr, 0, nullptr, 0);
    empty.SetRotation(0, 0, 0);
    empty.Draw(rasterizer);
    EXPECT_EQ(frame, std::vector<uint16_t>(320 * 240, 0));
}

TEST_F(MeshModelTest, DrawSortsFarFirstByTheFirstVertexAlone) {
    TestMesh mesh;
    const Vec3 up = {0, 0, 1};
    // Keys 5, 0, 5, -3. The second triangle's other vertices lie far back
    // and play no part.
    mesh.Add({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, up, up, up);
    mesh.Add({0, 0, 0}, {1, 0, -90}, {0, 1, -90}, up, up, up);
    mesh.Add({3, 0, 5}, {4, 0, 5}, {3, 1, 5}, up, up, up);
    mesh.Add({0, 0, -3}, {1, 0, -3}, {0, 1, -3}, up, up, up);
    MeshModel model;
    BuildFrom(model, mesh);
    model.SetRotation(0, 0, 0);
    model.Draw(rasterizer);
    EXPECT_EQ(FirstVertices(model), (std::vector<int32_t>{9, 3, 0, 6}));
    // Triples move whole; their own order stays.
    EXPECT_EQ(model.triangles[1].b, 4);
    EXPECT_EQ(model.triangles[1].c, 5);
    // Positions and normals are never changed by drawing.
    EXPECT_EQ(model.positions[4].z, -90);
}

TEST_F(MeshModelTest, EqualKeysKeepTheOrderOfTheFrameBefore) {
    // Both first vertices lie at depth 0. A quarter turn about y takes x to
    // -z, so the first frame puts the triangle at x = 10 first; unturned,
    // the keys are equal and that order must stay, though the arrays were
    // built the other way round.
    TestMesh mesh;
    AddAt(mesh, {-10, 0, 0});
    AddAt(mesh, {10, 0, 0});
    MeshModel model;
    BuildFrom(model, mesh);
    model.SetRotation(kQuarterTurn, 0, 0);
    model.Draw(rasterizer);
    EXPECT_EQ(FirstVertices(model), (std::vector<int32_t>{3, 0}));
    model.SetRotation(0, 0, 0);
    model.Draw(rasterizer);
    EXPECT_EQ(FirstVertices(model), (std::vector<int32_t>{3, 0}));
}

TEST_F(MeshModelTest, OneTriangleStaysAndIsDrawn) {
    TestMesh mesh;
    const Vec3 up = {0, 0, 1};
    // Screen points (160, 120), (160, 80), (120, 120).
    mesh.Add({0, 0, 0}, {0, 30, 0}, {30, 0, 0}, up, up, up);
    MeshModel model;
    BuildFrom(model, mesh);
    std::vector<uint16_t> frame(320 * 240, 0);
    rasterizer.SetTarget(frame.data(), nullptr);
    rasterizer.mode = FillMode::Wireframe;
    model.SetRotation(0, 0, 0);
    model.Draw(rasterizer);
    EXPECT_EQ(FirstVertices(model), (std::vector<int32_t>{0}));

    // Edge (160,120)-(160,80) runs upward: not drawn. Edge (160,80)-(120,120)
    // is diagonal, walked by rows: x = 160 - k on row 80 + k. Edge
    // (120,120)-(160,120) is walked by columns.
    std::vector<uint16_t> expected(320 * 240, 0);
    for (int k = 0; k <= 40; ++k) {
        expected[(80 + k) * 320 + 160 - k] = 0x7FFF;
        expected[120 * 320 + 120 + k] = 0x7FFF;
    }
    EXPECT_EQ(frame, expected);

    // A quarter turn in the screen plane takes (0, 30, 0) to (-30, 0, 0) and
    // (30, 0, 0) to (0, 30, 0): screen points (160,120), (200,120), (160,80).
    std::fill(frame.begin(), frame.end(), 0);
    model.SetRotation(0, 0, kQuarterTurn);
    model.Draw(rasterizer);
    std::fill(expected.begin(), expected.end(), 0);
    for (int k = 0; k <= 40; ++k) {
        expected[120 * 320 + 160 + k] = 0x7FFF;  // (160,120) to (200,120)
        expected[(80 + k) * 320 + 160] = 0x7FFF;  // (160,80) to (160,120)
    }
    EXPECT_EQ(frame, expected);
}

}  // namespace
