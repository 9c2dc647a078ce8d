// Marching cubes over block fields made from analytic functions: the mesh must
// be a closed, outward, welded surface at the function's zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "recon/block_field.h"
#include "recon/marching_cubes.h"
#include "mesh_facts.h"

namespace {

using recon::BlockField;
using recon::GridPlacement;
using recon::Mesh;

// Samples analytic functions into a block field, runs marching cubes on it and judges the mesh by
// its geometry. Values are negative inside and positive outside, in grid units, while the mesh
// comes out in the placement's coordinates. Sample can leave far blocks uniform, so the tests
// cover dense and sparse storage alike. Examine then reports whether the mesh is closed and welded
// and what signed volume it has, and the tests add checks where the exact shape is known.
constexpr double kPi = 3.14159265358979323846;

// A field sampled from `value` (grid units, at grid point i, j, k). With
// `sparse`, blocks whose every point lies beyond `reach` keep one value, as
// the carving leaves them.
BlockField Sample(int nx, int ny, int nz, const std::function<double(int, int, int)>& value, bool sparse,
                  float reach = 3) {
    BlockField field(nx, ny, nz, reach);
    const int B = BlockField::kBlock;
    // Values wait in these buffers because each block must be set uniform or marked dense before
    // Layout, and the dense storage is filled after it.
    std::vector<std::vector<float>> blockValues(field.BlockCount());
    for (int bz = 0; bz < field.Blocks(2); ++bz) {
        for (int by = 0; by < field.Blocks(1); ++by) {
            for (int bx = 0; bx < field.Blocks(0); ++bx) {
                int block = field.BlockIndex(bx, by, bz);
                std::vector<float>& v = blockValues[block];
                // Points of a border block that fall beyond the grid keep this outside value, as
                // the loop below skips them.
                v.assign(BlockField::kBlockPoints, reach);
                bool near = false;
                float first = 0;
                for (int z = 0; z < B; ++z) {
                    for (int y = 0; y < B; ++y) {
                        for (int x = 0; x < B; ++x) {
                            int i = bx * B + x, j = by * B + y, k = bz * B + z;
                            if (i >= nx || j >= ny || k >= nz) {
                                continue;
                            }
                            double d = std::max(-double(reach), std::min(double(reach), value(i, j, k)));
                            v[x + B * (y + B * z)] = static_cast<float>(d);
                            // The comparison is strict: a value clamped to exactly plus or minus
                            // reach counts as far from the surface.
                            if (std::fabs(d) < reach) {
                                near = true;
                            }
                            // The block's first point is visited before the others, so its sign is
                            // there to compare with. A block holding both -reach and +reach has
                            // the surface passing through it and must stay dense, even with no
                            // value in between.
                            if (x == 0 && y == 0 && z == 0) {
                                first = static_cast<float>(d);
                            } else if ((d < 0) != (first < 0)) {
                                near = true;
                            }
                        }
                    }
                }
                if (sparse && !near) {
                    // Here the block's values inside the grid are all -reach or all +reach, so the
                    // first one speaks for them.
                    field.SetUniform(block, first);
                } else {
                    field.MarkDense(block);
                }
            }
        }
    }
    field.Layout();
    for (int b = 0; b < field.BlockCount(); ++b) {
        if (field.IsDense(b)) {
            std::copy(blockValues[b].begin(), blockValues[b].end(), field.Dense(b));
        }
    }
    return field;
}

using mesh_facts::Examine;
using mesh_facts::Facts;

TEST(MarchingCubes, SphereIsClosedOutwardAndInPlace) {
    // The first two cases are one sphere, stored dense and then sparse, so a failure in the second
    // alone points to the uniform blocks.
    struct Case {
        int n;
        double radius;
        bool sparse;
    } cases[] = {{32, 12.3, false}, {32, 12.3, true}, {45, 19.1, true}, {21, 8.6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " radius " << c.radius << " sparse " << c.sparse);
        // The sphere sits off the grid's middle, in placed coordinates.
        GridPlacement placement{-40.0, 10.0, 5.0, 0.5};
        // With n 32 the centre is (15.7, 16.2, 16.45), and radius 12.3 reaches at most 28.75,
        // inside the last grid point 31. The whole sphere fits in the grid in all four cases.
        double ci = c.n * 0.5 - 0.3, cj = c.n * 0.5 + 0.2, ck = c.n * 0.5 + 0.45;
        BlockField field = Sample(c.n, c.n, c.n, [&](int i, int j, int k) {
            return std::sqrt((i - ci) * (i - ci) + (j - cj) * (j - cj) + (k - ck) * (k - ck)) - c.radius;
        }, c.sparse);
        Mesh mesh = recon::MarchingCubes(field, placement);
        ASSERT_FALSE(mesh.triangles.empty());
        // The loop below indexes normals by vertex number, so a mismatch has to end the test here.
        ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
        Facts facts = Examine(mesh);
        EXPECT_TRUE(facts.closed);
        EXPECT_TRUE(facts.welded);
        EXPECT_TRUE(facts.unitNormals);
        double r = c.radius * placement.cell;
        double exact = 4.0 / 3.0 * kPi * r * r * r;
        // For radius 12.3 and cell 0.5, r is 6.15 and the volume about 974, with 1 percent allowed
        // either way.
        EXPECT_NEAR(facts.volume, exact, 0.01 * exact);
        double cx = placement.x + ci * placement.cell, cy = placement.y + cj * placement.cell,
               cz = placement.z + ck * placement.cell;
        double worst = 0, leastFacing = 1;
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            const Vec3& p = mesh.positions[v];
            double dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
            double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            worst = std::max(worst, std::fabs(d - r));
            const Vec3& n = mesh.normals[v];
            // The cosine between the normal and the direction out from the centre. The limit of
            // 0.95 allows about 18 degrees.
            leastFacing = std::min(leastFacing, (n.x * dx + n.y * dy + n.z * dz) / d);
        }
        EXPECT_LT(worst, 0.05 * placement.cell);
        EXPECT_GT(leastFacing, 0.95);
    }
}

TEST(MarchingCubes, FieldThroughTheBorderStillCloses) {
    // Inside everywhere: the surface is the grid's box, half a cell out, its
    // edges cut by an eighth of a square cell along their length.
    {
        // With reach 1, a value of -1 is already at the clamp, so every block is uniform and the
        // surface comes from the grid's border alone.
        BlockField field = Sample(13, 21, 9, [](int, int, int) { return -1.0; }, true, 1);
        Mesh mesh = recon::MarchingCubes(field, GridPlacement{0, 0, 0, 2.0});
        Facts facts = Examine(mesh);
        EXPECT_TRUE(facts.closed);
        EXPECT_TRUE(facts.welded);
        // Dividing by 8, the volume of a cell of edge 2, gives grid units: 2457 less 21.5 for the
        // cut edges, so 2435.5.
        EXPECT_NEAR(facts.volume / 8.0, 13 * 21 * 9 - 0.125 * 4 * (13 + 21 + 9), 1.0);
        float low = 1e9f, high = -1e9f;
        for (const Vec3& p : mesh.positions) {
            low = std::min({low, p.x, p.y, p.z});
            // The low side is the same on all axes, but the high side differs with the grid's
            // size, so x alone is taken. It runs from -0.5 to 12.5 cells, which is -1 to 25 at
            // cell 2.
            high = std::max({high, p.x});
        }
        EXPECT_FLOAT_EQ(low, -1.0f);
        EXPECT_FLOAT_EQ(high, 25.0f);
    }
    // A sphere centred on the grid's corner and one cut by a face.
    for (auto centre : {std::make_tuple(0.0, 0.0, 0.0), std::make_tuple(20.0, 9.5, 30.0)}) {
        double ci, cj, ck;
        std::tie(ci, cj, ck) = centre;
        BlockField field = Sample(24, 19, 30, [&](int i, int j, int k) {
            return std::sqrt((i - ci) * (i - ci) + (j - cj) * (j - cj) + (k - ck) * (k - ck)) - 11.0;
        }, true);
        Mesh mesh = recon::MarchingCubes(field, GridPlacement{});
        Facts facts = Examine(mesh);
        EXPECT_TRUE(facts.closed);
        EXPECT_TRUE(facts.welded);
        // The border cuts the sphere, so just the sign is checked: a positive volume means the
        // triangles face outward.
        EXPECT_GT(facts.volume, 0);
    }
}

TEST(MarchingCubes, RandomSignsCloseWithEveryAmbiguousCase) {
    // The seed is fixed so that a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int size : {5, 8, 17}) {
        std::vector<double> values(size * size * size);
        for (double& v : values) {
            v = value(random);
        }
        // Independent signs at neighbouring points bring up cell patterns that a smooth shape
        // rarely makes. The values stay within -1 to 1, below the reach of 3, so none is clamped.
        BlockField field = Sample(size, size, size, [&](int i, int j, int k) {
            return values[i + size * (j + size * k)];
        }, false);
        Mesh mesh = recon::MarchingCubes(field, GridPlacement{});
        Facts facts = Examine(mesh);
        SCOPED_TRACE(size);
        EXPECT_TRUE(facts.closed);
        EXPECT_TRUE(facts.welded);
        EXPECT_GT(facts.volume, 0);
    }
}

TEST(MarchingCubes, NoSurfaceGivesAnEmptyMesh) {
    BlockField field(40, 40, 40, 3);
    // No block is marked or given a value, so the field is as constructed. The border that closes
    // an inside field must add nothing here.
    field.Layout();
    Mesh mesh = recon::MarchingCubes(field, GridPlacement{});
    EXPECT_TRUE(mesh.positions.empty());
    EXPECT_TRUE(mesh.triangles.empty());
}

}  // namespace
