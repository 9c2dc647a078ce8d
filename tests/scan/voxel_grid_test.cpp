// Surface extraction: worked cases, orientation, and the closed-surface
// property on random grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "common/mc_tables.h"
#include "scan/voxel_grid.h"

namespace {

// In doubles, so that the checks do not share the code's rounding.
double WideDot(const Vec3& a, const Vec3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
double Length(const Vec3& a) { return std::sqrt(WideDot(a, a)); }

// A grid of the system's size with every point grey `grey`.
std::unique_ptr<VoxelGrid> MakeGrid(int sizeX = 32, int sizeY = 24, int sizeZ = 24, float grey = 0.0f) {
    auto grid = std::make_unique<VoxelGrid>();
    EXPECT_EQ(grid->Allocate(sizeX, sizeY, sizeZ, 10), 1);
    for (int i = 0; i < sizeX * sizeY * sizeZ; ++i) {
        grid->density[i] = grey;
        grid->inside[i] = grey > 32.0f ? 1 : 0;
    }
    return grid;
}

void SetPoint(VoxelGrid& grid, int x, int y, int z, float grey) {
    int index = x + grid.sizeX * y + grid.sizeX * grid.sizeY * z;
    grid.density[index] = grey;
    grid.inside[index] = grey > 32.0f ? 1 : 0;
}

Vec3 PointPosition(const VoxelGrid& grid, int x, int y, int z) {
    return {float((x - grid.sizeX / 2) * grid.cellSize), float((y - grid.sizeY / 2) * grid.cellSize),
            float((z - grid.sizeZ / 2) * grid.cellSize)};
}

void ExpectTriangleLayout(const VoxelGrid& grid) {
    ASSERT_EQ(grid.vertexCount, 3 * grid.triangleCount);
    for (int k = 0; k < grid.triangleCount; ++k) {
        ASSERT_EQ(grid.triangles[k].a, 3 * k);
        ASSERT_EQ(grid.triangles[k].b, 3 * k + 1);
        ASSERT_EQ(grid.triangles[k].c, 3 * k + 2);
    }
}

void ExpectUnitNormals(const VoxelGrid& grid) {
    for (int v = 0; v < grid.vertexCount; ++v) {
        const Vec3& n = grid.normals[v];
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << "vertex " << v;
        ASSERT_NEAR(Length(n), 1.0, 1e-6) << "vertex " << v;
    }
}

TEST(InterpolateEdge, WorkedCases) {
    struct Case {
        float dA, dB;
        Vec3 nA, nB;
        Vec3 position, normal;
    };
    const Vec3 a = {0.0f, 0.0f, 0.0f};
    const Vec3 b = {10.0f, 0.0f, 0.0f};
    const Case cases[] = {
        // Corner A inside: t = 0.68f; 10 x 0.68f rounds to 6.8f.
        {100.0f, 0.0f, {0, 0, 2}, {0, 0, 4}, {6.8f, 0, 0}, {0, 0, 1}},
        // Corner B inside: t = 0.32f (0.31999999...); 10 x t is a tie between
        // two floats and goes to the even one, just below 3.2f.
        {0.0f, 100.0f, {3, 0, 0}, {3, 12.5f, 0}, {3.1999998092651367f, 0, 0}, {0.6f, 0.8f, 0}},
        // The outside corner at exactly 32: the vertex is that corner.
        {32.0f, 100.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}},
        {100.0f, 32.0f, {1, 0, 0}, {0, 1, 0}, {10.0f, 0, 0}, {0, 1, 0}},
        // Half way between opposite normals: no direction left, the vertex
        // faces the viewer.
        {0.0f, 64.0f, {-1, 0, 0}, {1, 0, 0}, {5.0f, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Vec3 position = {-1, -1, -1};
        Vec3 normal = {-1, -1, -1};
        VoxelGrid::InterpolateEdge(32.0f, position, normal, a, b, c.nA, c.nB, c.dA, c.dB);
        EXPECT_EQ(position.x, c.position.x) << c.dA << " " << c.dB;
        EXPECT_EQ(position.y, c.position.y);
        EXPECT_EQ(position.z, c.position.z);
        EXPECT_EQ(normal.x, c.normal.x) << c.dA << " " << c.dB;
        EXPECT_EQ(normal.y, c.normal.y);
        EXPECT_EQ(normal.z, c.normal.z);
    }
}

TEST(Polygonise, WithoutBuffersChangesNothing) {
    auto grid = std::make_unique<VoxelGrid>();
    grid->vertexCount = 7;
    grid->triangleCount = 5;
    EXPECT_EQ(grid->Polygonise(), 0);
    EXPECT_EQ(grid->vertexCount, 7);
    EXPECT_EQ(grid->triangleCount, 5);
}

TEST(Allocate, RefusesAGridLargerThanTheArrays) {
    auto grid = std::make_unique<VoxelGrid>();
    EXPECT_EQ(grid->Allocate(33, 24, 24, 10), 0);
    EXPECT_EQ(grid->buffersAllocated, 0);
    EXPECT_EQ(grid->positions, nullptr);
    EXPECT_EQ(grid->Polygonise(), 0);
    EXPECT_EQ(grid->Allocate(0, 24, 24, 10), 0);
    EXPECT_EQ(grid->Allocate(32, 24, 24, 10), 1);
    EXPECT_EQ(grid->buffersAllocated, 1);
    // Room for at least the 18432 triangles and 55296 vertices of the fixed grid.
    EXPECT_GE(grid->triangleCapacity, 18432 * 3);
    EXPECT_GE(grid->vertexCapacity, 55296);
}

TEST(Polygonise, UniformGridsGiveNoTriangles) {
    for (float grey : {0.0f, 32.0f, 33.0f, 255.0f}) {
        auto grid = MakeGrid(32, 24, 24, grey);
        grid->vertexCount = 9;
        grid->triangleCount = 3;
        EXPECT_EQ(grid->Polygonise(), 1);
        EXPECT_EQ(grid->vertexCount, 0) << grey;
        EXPECT_EQ(grid->triangleCount, 0) << grey;
    }
}

TEST(Polygonise, OneInsidePoint) {
    auto grid = MakeGrid();
    SetPoint(*grid, 10, 10, 10, 100.0f);
    ASSERT_EQ(grid->Polygonise(), 1);
    ASSERT_EQ(grid->triangleCount, 8);
    ASSERT_EQ(grid->vertexCount, 24);
    ExpectTriangleLayout(*grid);
    ExpectUnitNormals(*grid);

    // The point is at (-60, -20, -20); every vertex is 6.8 from it on an axis,
    // each of the six places shared by the four cubes around that edge.
    const Vec3 point = PointPosition(*grid, 10, 10, 10);
    std::map<std::tuple<float, float, float>, int> seen;
    for (int v = 0; v < 24; ++v) {
        const Vec3& p = grid->positions[v];
        seen[{p.x, p.y, p.z}] += 1;
    }
    std::map<std::tuple<float, float, float>, int> expected = {
        {{-53.2f, -20.0f, -20.0f}, 4}, {{-66.8f, -20.0f, -20.0f}, 4}, {{-60.0f, -13.2f, -20.0f}, 4},
        {{-60.0f, -26.8f, -20.0f}, 4}, {{-60.0f, -20.0f, -13.2f}, 4}, {{-60.0f, -20.0f, -26.8f}, 4},
    };
    EXPECT_EQ(seen, expected);

    for (int k = 0; k < 8; ++k) {
        const Vec3& p = grid->positions[3 * k];
        const Vec3& q = grid->positions[3 * k + 1];
        const Vec3& r = grid->positions[3 * k + 2];
        Vec3 cross = Cross(q - p, r - p);
        EXPECT_GT(WideDot(cross, point - p), 0.0) << "triangle " << k;
    }
}

TEST(Polygonise, OutsideCornersAtExactly32CarryTheVertices) {
    auto grid = MakeGrid(32, 24, 24, 32.0f);
    SetPoint(*grid, 20, 5, 7, 200.0f);
    ASSERT_EQ(grid->Polygonise(), 1);
    ASSERT_EQ(grid->triangleCount, 8);
    std::set<std::tuple<float, float, float>> neighbours;
    const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& s : steps) {
        Vec3 n = PointPosition(*grid, 20 + s[0], 5 + s[1], 7 + s[2]);
        neighbours.insert({n.x, n.y, n.z});
    }
    for (int v = 0; v < grid->vertexCount; ++v) {
        const Vec3& p = grid->positions[v];
        EXPECT_EQ(neighbours.count({p.x, p.y, p.z}), 1u) << "vertex " << v;
    }
}

TEST(Polygonise, FilledBallFacesItsCentre) {
    auto grid = MakeGrid();
    const Vec3 centre = {0.0f, 0.0f, 0.0f};  // grid point (16, 12, 12)
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                Vec3 p = PointPosition(*grid, x, y, z);
                SetPoint(*grid, x, y, z, Length(p) < 75.0 ? 180.0f : 10.0f);
            }
        }
    }
    ASSERT_EQ(grid->Polygonise(), 1);
    ASSERT_GT(grid->triangleCount, 100);
    ExpectTriangleLayout(*grid);
    ExpectUnitNormals(*grid);
    for (int k = 0; k < grid->triangleCount; ++k) {
        const Vec3& p = grid->positions[3 * k];
        const Vec3& q = grid->positions[3 * k + 1];
        const Vec3& r = grid->positions[3 * k + 2];
        Vec3 cross = Cross(q - p, r - p);
        Vec3 middle = {(p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3};
        ASSERT_GT(WideDot(cross, centre - middle), 0.0) << "triangle " << k;
        for (int v = 3 * k; v < 3 * k + 3; ++v) {
            ASSERT_GT(WideDot(grid->normals[v], grid->positions[v] - centre), 0.0) << "vertex " << v;
        }
    }
}

TEST(Polygonise, GridCentreGivesDefinedNormals) {
    struct Case {
        const char* what;
        float centreGrey;
    };
    // An inside point beside the centre (16, 12, 12). With the centre dark,
    // its edge takes the direction of the other end; with the centre at 32
    // the vertex sits on the centre itself and faces the viewer.
    const Case cases[] = {{"centre dark", 0.0f}, {"centre at 32", 32.0f}};
    for (const Case& c : cases) {
        auto grid = MakeGrid();
        SetPoint(*grid, 16, 12, 12, c.centreGrey);
        SetPoint(*grid, 17, 12, 12, 100.0f);
        ASSERT_EQ(grid->Polygonise(), 1);
        ASSERT_EQ(grid->triangleCount, 8) << c.what;
        ExpectUnitNormals(*grid);
        for (int v = 0; v < grid->vertexCount; ++v) {
            const Vec3& p = grid->positions[v];
            if (p.y == 0.0f && p.z == 0.0f && p.x < 10.0f) {
                // The vertex on the edge from the centre to (17, 12, 12).
                const Vec3 expected = c.centreGrey == 0.0f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
                EXPECT_EQ(grid->normals[v].x, expected.x) << c.what;
                EXPECT_EQ(grid->normals[v].y, expected.y) << c.what;
                EXPECT_EQ(grid->normals[v].z, expected.z) << c.what;
            }
        }
    }
}

// Each cube index in the middle of a 4 x 4 x 4 grid whose border is dark,
// so that the mesh closes. Seen from any grid point, the triangles' winding
// number is -1 for an inside point and 0 for an outside one exactly when
// every cross product points toward the inside.
double WindingNumber(const VoxelGrid& grid, const Vec3& point) {
    double sum = 0.0;
    for (int k = 0; k < grid.triangleCount; ++k) {
        Vec3 a = (grid.positions[3 * k] - point);
        Vec3 b = (grid.positions[3 * k + 1] - point);
        Vec3 c = (grid.positions[3 * k + 2] - point);
        double la = Length(a), lb = Length(b), lc = Length(c);
        double numerator = WideDot(a, Cross(b, c));
        double denominator = la * lb * lc + WideDot(a, b) * lc + WideDot(a, c) * lb + WideDot(b, c) * la;
        sum += 2.0 * std::atan2(numerator, denominator);
    }
    return sum / (4.0 * 3.14159265358979323846);
}

TEST(Polygonise, OrientationInEveryCubeCase) {
    for (int c = 0; c < 256; ++c) {
        auto grid = MakeGrid(4, 4, 4);
        for (int i = 0; i < 8; ++i) {
            SetPoint(*grid, 1 + kCubeCorner[i][0], 1 + kCubeCorner[i][1], 1 + kCubeCorner[i][2],
                     (c >> i) & 1 ? 100.0f : 0.0f);
        }
        ASSERT_EQ(grid->Polygonise(), 1);
        for (int z = 0; z < 4; ++z) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    double expected = grid->inside[x + 4 * y + 16 * z] ? -1.0 : 0.0;
                    EXPECT_NEAR(WindingNumber(*grid, PointPosition(*grid, x, y, z)), expected, 1e-6)
                        << "cube index " << c << " at point " << x << "," << y << "," << z;
                }
            }
        }
    }
}

// On random grids the triangles close up: every mesh edge not lying on the
// grid's outer faces belongs to exactly two triangles that run it in
// opposite directions.
TEST(Polygonise, RandomGridsAreClosedAndConsistentlyWound) {
    struct Case {
        unsigned seed;
        double insideShare;
    };
    const Case cases[] = {{1, 0.5}, {2, 0.2}, {3, 0.8}, {4, 0.5}};
    for (const Case& c : cases) {
        auto grid = MakeGrid();
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        std::uniform_int_distribution<int> dark(0, 31);
        std::uniform_int_distribution<int> bright(33, 255);
        for (int i = 0; i < 32 * 24 * 24; ++i) {
            int grey = share(random) < c.insideShare ? bright(random) : dark(random);
            grid->density[i] = float(grey);
            grid->inside[i] = grey > 32 ? 1 : 0;
        }
        ASSERT_EQ(grid->Polygonise(), 1);
        ExpectTriangleLayout(*grid);
        ExpectUnitNormals(*grid);

        // A vertex lies strictly inside one grid edge: name it by that edge,
        // so that vertices of neighbouring cubes on the same edge match.
        auto edgeOf = [](const Vec3& p) {
            float c3[3] = {p.x, p.y, p.z};
            int axis = -1;
            int cell[3];
            for (int a = 0; a < 3; ++a) {
                float steps = c3[a] / 10.0f;
                if (steps != std::floor(steps)) {
                    axis = a;
                }
                cell[a] = int(std::floor(steps));
            }
            return std::make_tuple(axis, cell[0], cell[1], cell[2]);
        };
        auto onOuterFace = [](const Vec3& p, const Vec3& q) {
            return (p.x == -160.0f && q.x == -160.0f) || (p.x == 150.0f && q.x == 150.0f) ||
                   (p.y == -120.0f && q.y == -120.0f) || (p.y == 110.0f && q.y == 110.0f) ||
                   (p.z == -120.0f && q.z == -120.0f) || (p.z == 110.0f && q.z == 110.0f);
        };
        using Edge = std::tuple<int, int, int, int>;
        std::map<std::pair<Edge, Edge>, int> directed;
        for (int k = 0; k < grid->triangleCount; ++k) {
            for (int j = 0; j < 3; ++j) {
                const Vec3& p = grid->positions[3 * k + j];
                const Vec3& q = grid->positions[3 * k + (j + 1) % 3];
                Edge from = edgeOf(p);
                Edge to = edgeOf(q);
                ASSERT_NE(std::get<0>(from), -1);
                ASSERT_NE(from, to) << "degenerate triangle " << k;
                if (!onOuterFace(p, q)) {
                    directed[{from, to}] += 1;
                }
            }
        }
        ASSERT_FALSE(directed.empty());
        for (const auto& entry : directed) {
            ASSERT_EQ(entry.second, 1) << "seed " << c.seed << ": a mesh edge run twice the same way";
            auto reverse = directed.find({entry.first.second, entry.first.first});
            ASSERT_NE(reverse, directed.end()) << "seed " << c.seed << ": an open mesh edge";
            ASSERT_EQ(reverse->second, 1);
        }
    }
}

// The plain algorithm, written out step by step: the whole normal field
// first, every cube's eight corners gathered before its index is looked at.
struct PlainMesh {
    std::vector<Vec3> positions, normals;
};

PlainMesh PlainPolygonise(const VoxelGrid& grid) {
    const int sx = grid.sizeX, sy = grid.sizeY, sz = grid.sizeZ, cell = grid.cellSize;
    std::vector<Vec3> field(sx * sy * sz);
    for (int z = 0; z < sz; ++z) {
        for (int y = 0; y < sy; ++y) {
            for (int x = 0; x < sx; ++x) {
                const float px = float(x * cell - sx * cell * 0.5), py = float(y * cell - sy * cell * 0.5),
                            pz = float(z * cell - sz * cell * 0.5);
                const float l = px * px + py * py + pz * pz;
                field[x + sx * y + sx * sy * z] = l == 0.0f ? Vec3{0, 0, 0} : Vec3{px / l, py / l, pz / l};
            }
        }
    }
    PlainMesh mesh;
    for (int z = 0; z + 1 < sz; ++z) {
        for (int y = 0; y + 1 < sy; ++y) {
            for (int x = 0; x + 1 < sx; ++x) {
                Vec3 p[8], n[8];
                float d[8];
                int index = 0;
                for (int i = 0; i < 8; ++i) {
                    const int gx = x + kCubeCorner[i][0], gy = y + kCubeCorner[i][1], gz = z + kCubeCorner[i][2];
                    const int at = gx + sx * gy + sx * sy * gz;
                    p[i] = {float((gx - sx / 2) * cell), float((gy - sy / 2) * cell), float((gz - sz / 2) * cell)};
                    n[i] = field[at];
                    d[i] = grid.density[at];
                    index |= grid.inside[at] != 0 ? 1 << i : 0;
                }
                Vec3 ep[12], en[12];
                for (int e = 0; e < 12; ++e) {
                    const int a = kCubeEdge[e][0], b = kCubeEdge[e][1];
                    const float t = (32.0f - d[a]) / (d[b] - d[a]);
                    ep[e] = {p[a].x + (p[b].x - p[a].x) * t, p[a].y + (p[b].y - p[a].y) * t,
                             p[a].z + (p[b].z - p[a].z) * t};
                    const Vec3 m = {n[a].x + (n[b].x - n[a].x) * t, n[a].y + (n[b].y - n[a].y) * t,
                                    n[a].z + (n[b].z - n[a].z) * t};
                    const float len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
                    en[e] = len > 0.0f && !std::isinf(len) ? Vec3{m.x / len, m.y / len, m.z / len} : Vec3{0, 0, 1};
                }
                for (int k = 0; TriangleTable[index][k] != -1; ++k) {
                    mesh.positions.push_back(ep[TriangleTable[index][k]]);
                    mesh.normals.push_back(en[TriangleTable[index][k]]);
                }
            }
        }
    }
    return mesh;
}

bool SameBits(const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random greys, about `insideShare` of them inside, some of exactly 32.
void FillRandomly(VoxelGrid& grid, unsigned seed, double insideShare) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    const int points = grid.sizeX * grid.sizeY * grid.sizeZ;
    for (int i = 0; i < points; ++i) {
        const bool bright = share(random) < insideShare;
        const int grey = bright ? 33 + int(share(random) * 222) : (share(random) < 0.2 ? 32 : int(share(random) * 32));
        grid.density[i] = float(grey) + (bright ? float(share(random)) : 0.0f);
        grid.inside[i] = grid.density[i] > 32.0f ? 1 : 0;
    }
}

void ExpectPlainMesh(const VoxelGrid& grid, unsigned seed) {
    const PlainMesh plain = PlainPolygonise(grid);
    ASSERT_EQ(grid.vertexCount, int(plain.positions.size())) << "seed " << seed;
    ExpectTriangleLayout(grid);
    for (int v = 0; v < grid.vertexCount; ++v) {
        ASSERT_TRUE(SameBits(grid.positions[v], plain.positions[v])) << "seed " << seed << " vertex " << v;
        ASSERT_TRUE(SameBits(grid.normals[v], plain.normals[v])) << "seed " << seed << " vertex " << v;
    }
}

// Bit for bit the mesh of the plain algorithm, on grids of several sizes
// with sparse and dense surfaces, greys of exactly 32 and the grid centre.
TEST(Polygonise, MatchesThePlainAlgorithmBitForBit) {
    struct Case {
        int sizeX, sizeY, sizeZ;
        unsigned seed;
        double insideShare;
    };
    const Case cases[] = {{32, 24, 24, 11, 0.5}, {32, 24, 24, 12, 0.03}, {32, 24, 24, 13, 0.97},
                          {5, 7, 3, 14, 0.5},    {2, 2, 2, 15, 0.5},     {17, 2, 9, 16, 0.3}};
    for (const Case& c : cases) {
        auto grid = MakeGrid(c.sizeX, c.sizeY, c.sizeZ);
        FillRandomly(*grid, c.seed, c.insideShare);
        ASSERT_EQ(grid->Polygonise(), 1);
        ExpectPlainMesh(*grid, c.seed);
    }
}

// Passes over one grid with new greys each time: every mesh is the plain
// algorithm's for its own greys, nothing kept from the passes before.
TEST(Polygonise, EachPassMatchesThePlainAlgorithmForItsOwnGreys) {
    struct Case {
        int sizeX, sizeY, sizeZ;
    };
    const Case cases[] = {{32, 24, 24}, {7, 5, 6}, {3, 2, 9}};
    for (const Case& c : cases) {
        auto grid = MakeGrid(c.sizeX, c.sizeY, c.sizeZ);
        const double shares[] = {0.5, 0.1, 0.9, 0.5};
        for (unsigned pass = 0; pass < 4; ++pass) {
            FillRandomly(*grid, 100 + pass, shares[pass]);
            ASSERT_EQ(grid->Polygonise(), 1);
            ExpectPlainMesh(*grid, 100 + pass);
        }
    }
}

// Grids whose planes of points are each all inside or all outside, but for
// one mixed plane: only the layers between planes that differ give
// triangles, two to each cube a flat surface passes through.
TEST(Polygonise, PlanesAllInsideOrAllOutside) {
    struct Case {
        const char* planes;  // per z: 'i' inside, 'o' outside, 'm' mixed
        int triangles;       // -1: not worked out by hand
    };
    // 4 x 3 points to a plane: 3 x 2 cubes to a layer.
    const Case cases[] = {{"iiooo", 12}, {"oiioo", 24}, {"ooooi", 12}, {"iioii", 24}, {"oomoo", -1}, {"iimio", -1}};
    for (const Case& c : cases) {
        const int sizeZ = int(std::strlen(c.planes));
        auto grid = MakeGrid(4, 3, sizeZ);
        for (int z = 0; z < sizeZ; ++z) {
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const bool bright = c.planes[z] == 'i' || (c.planes[z] == 'm' && (x + 2 * y) % 3 == 0);
                    SetPoint(*grid, x, y, z, bright ? 200.0f - float(x + y) : float(y));
                }
            }
        }
        ASSERT_EQ(grid->Polygonise(), 1);
        if (c.triangles >= 0) {
            EXPECT_EQ(grid->triangleCount, c.triangles) << c.planes;
        } else {
            EXPECT_GT(grid->triangleCount, 0) << c.planes;
        }
        ExpectPlainMesh(*grid, 0);
    }
}

// A checkerboard crosses all twelve edges of every cube: far more triangles
// than the 18432 the buffers were once sized for, and all of them kept.
TEST(Polygonise, WorstCaseGridFitsTheBuffers) {
    auto grid = MakeGrid();
    for (int z = 0; z < 24; ++z) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                SetPoint(*grid, x, y, z, (x + y + z) % 2 ? 200.0f : 0.0f);
            }
        }
    }
    ASSERT_EQ(grid->Polygonise(), 1);
    // Cube indices 0x5a and 0xa5: four triangles each, in all 31 x 23 x 23 cubes.
    EXPECT_EQ(grid->triangleCount, 16399 * 4);
    EXPECT_LE(grid->triangleCount, grid->triangleCapacity);
    EXPECT_LE(grid->vertexCount, grid->vertexCapacity);
    ExpectTriangleLayout(*grid);
    ExpectUnitNormals(*grid);
}

}  // namespace
