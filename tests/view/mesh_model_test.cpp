#include "view/mesh_model.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    rasterizer.mode = Flat;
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
    rasterizer.mode = Wireframe;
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
