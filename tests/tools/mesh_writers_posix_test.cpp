// The mesh writers, read back by an independent reader (tests/tools/mesh_check.py).
#include "tools/mesh_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

#include "tool_test_support.h"

namespace {

using mesh_files::FileMesh;
using mesh_files::Format;
using mesh_files::SourceMesh;
using tool_test::Bits;
using tool_test::Scratch;

struct FormatCase {
    Format format;
    const char* file;
};
const FormatCase kFormats[] = {
    {Format::PlyBinary, "mesh.ply"},
    {Format::PlyAscii, "mesh.ply"},
    {Format::Obj, "mesh.obj"},
    {Format::Stl, "mesh.stl"},
};

SourceMesh SourceOf(const VoxelGrid& grid) {
    return SourceMesh{grid.positions, grid.normals, grid.vertexCount, grid.triangles, grid.triangleCount};
}

std::string WriteMesh(const Scratch& scratch, const FileMesh& mesh, const FormatCase& c) {
    std::string path = scratch.File(c.file);
    std::string error;
    EXPECT_TRUE(mesh_files::WriteFileAtomically(path, mesh_files::Serialise(mesh, c.format), &error)) << error;
    return path;
}

// A 10-unit cube in the extraction's layout: three vertices per triangle, the
// cross product of each stored triangle pointing inward, vertex normals
// pointing away from the cube's centre.
struct CubeMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Triangle> triangles;

    CubeMesh() {
        const float s = 10.0f;
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                // Face corners counter-clockwise seen from outside.
                int u = (axis + 1) % 3, v = (axis + 2) % 3;
                if (side == 0) {
                    std::swap(u, v);
                }
                float corner[4][3];
                for (int k = 0; k < 4; ++k) {
                    corner[k][axis] = side ? s : 0.0f;
                    corner[k][u] = (k == 1 || k == 2) ? s : 0.0f;
                    corner[k][v] = (k == 2 || k == 3) ? s : 0.0f;
                }
                // Stored inward: the reverse of counter-clockwise.
                const int order[6] = {0, 3, 2, 0, 2, 1};
                for (int k : order) {
                    Vec3 p{corner[k][0], corner[k][1], corner[k][2]};
                    positions.push_back(p);
                    float nx = p.x - 5.0f, ny = p.y - 5.0f, nz = p.z - 5.0f;
                    float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                    normals.push_back(Vec3{nx / length, ny / length, nz / length});
                }
            }
        }
        for (int32_t k = 0; k < 12; ++k) {
            triangles.push_back(Triangle{3 * k, 3 * k + 1, 3 * k + 2});
        }
    }
    SourceMesh Source() const {
        return SourceMesh{positions.data(), normals.data(), static_cast<int32_t>(positions.size()), triangles.data(),
                          static_cast<int32_t>(triangles.size())};
    }
};

TEST(MeshWriters, HandMadeCubeWeldsToEightCornersAndEnclosesItsVolume) {
    CubeMesh cube;
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Welded(cube.Source(), &mesh, &error)) << error;
    EXPECT_EQ(mesh.positions.size(), 8u);
    EXPECT_EQ(mesh.triangles.size(), 12u);
    Scratch scratch;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        auto facts = tool_test::Summarise(scratch, WriteMesh(scratch, mesh, c));
        ASSERT_EQ(facts.count("error"), 0u) << facts["error"];
        EXPECT_EQ(facts["faces"], "12");
        EXPECT_EQ(facts["used_vertices"], "8");
        EXPECT_EQ(facts["watertight"], "1");
        EXPECT_EQ(facts["euler"], "2");
        // Counter-clockwise seen from outside: the divergence theorem gives
        // +1000 for a 10-unit cube, -1000 for the reverse winding.
        EXPECT_EQ(facts["volume"], "1000.000000");
        // The cube spans model y 0..10, so file y -10..0 (negated zero).
        EXPECT_EQ(facts["min_y"], "-10.000000");
        EXPECT_EQ(facts["max_y"], "-0.000000");
    }
}

TEST(MeshWriters, BinaryPlyHasTheDeclaredLayout) {
    CubeMesh cube;
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Welded(cube.Source(), &mesh, &error));
    std::string bytes = mesh_files::Serialise(mesh, Format::PlyBinary);
    std::string::size_type end = bytes.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.compare(0, 36, "ply\nformat binary_little_endian 1.0\n"), 0);
    // 8 vertices of six floats, 12 faces of a count byte and three ints.
    EXPECT_EQ(bytes.size() - (end + 11), 8u * 24 + 12u * 13);
    EXPECT_EQ(static_cast<unsigned char>(bytes[end + 11 + 8 * 24]), 3u);
}

TEST(MeshWriters, StlFacetOfOneTriangleWorkedByHand) {
    // Model (0,0,0), (10,0,0), (0,10,0) become file (0,-0,0), (10,-0,0),
    // (0,-10,0); (q - p) x (r - p) = (10,0,0) x (0,-10,0) = (0,0,-100).
    Vec3 positions[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    Vec3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    Triangle triangle{0, 1, 2};
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Unwelded(SourceMesh{positions, normals, 3, &triangle, 1}, &mesh, &error));
    std::string bytes = mesh_files::Serialise(mesh, Format::Stl);
    ASSERT_EQ(bytes.size(), 84u + 50u);
    EXPECT_NE(bytes.compare(0, 5, "solid"), 0);
    uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, 1u);
    float facet[12];
    std::memcpy(facet, bytes.data() + 84, 48);
    const float expected[12] = {0, 0, -1, 0, -0.0f, 0, 10, -0.0f, 0, 0, -10, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(facet[i], expected[i]) << i;
    }
    EXPECT_EQ(Bits(facet[4]), 0x80000000u);  // negated zero stays negative
    EXPECT_EQ(bytes[132], 0);
    EXPECT_EQ(bytes[133], 0);
}

TEST(MeshWriters, ScannedBallIsWatertightWithOutwardNormalsInEveryFormat) {
    auto grid = tool_test::ExtractBall(6.5f);
    ASSERT_GT(grid->triangleCount, 100);
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Welded(SourceOf(*grid), &mesh, &error)) << error;
    ASSERT_LT(mesh.positions.size(), static_cast<size_t>(grid->vertexCount));
    Scratch scratch;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        auto facts = tool_test::Summarise(scratch, WriteMesh(scratch, mesh, c));
        ASSERT_EQ(facts.count("error"), 0u) << facts["error"];
        EXPECT_EQ(facts["faces"], std::to_string(mesh.triangles.size()));
        EXPECT_EQ(facts["watertight"], "1");
        EXPECT_EQ(facts["euler"], "2");
        double volume = std::atof(facts["volume"].c_str());
        // A ball of radius about 6.5 cells of 10 units.
        double ball = 4.0 / 3.0 * M_PI * 65.0 * 65.0 * 65.0;
        EXPECT_GT(volume, 0.7 * ball);
        EXPECT_LT(volume, 1.4 * ball);
        if (c.format != Format::Stl) {
            // Every vertex normal points away from the centre and lies on the
            // side that the faces' counter-clockwise normals point to.
            EXPECT_EQ(facts["normals_outward"], facts["used_vertices"]);
            EXPECT_EQ(facts["faces_agreeing_with_normals"], facts["faces"]);
        }
    }
}

TEST(MeshWriters, CopiesThatDifferInTheirLastBitsStillWeldShut) {
    auto grid = tool_test::ExtractGradedBall(8.7f);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> exact;
    for (int32_t i = 0; i < grid->vertexCount; ++i) {
        const Vec3& p = grid->positions[i];
        exact.insert(std::make_tuple(Bits(p.x), Bits(p.y), Bits(p.z)));
    }
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Welded(SourceOf(*grid), &mesh, &error)) << error;
    // Joining equal bits alone would leave cracks along these edges.
    EXPECT_LT(mesh.positions.size(), exact.size());
    Scratch scratch;
    auto facts = tool_test::Summarise(scratch, WriteMesh(scratch, mesh, kFormats[0]));
    EXPECT_EQ(facts["watertight"], "1");
    EXPECT_EQ(facts["euler"], "2");
    EXPECT_GT(std::atof(facts["volume"].c_str()), 0.0);
}

TEST(MeshWriters, UnweldedFilesCarryTheExtractionBitForBit) {
    auto grid = tool_test::ExtractBall(5.2f);
    ASSERT_GT(grid->triangleCount, 0);
    FileMesh mesh;
    std::string error;
    ASSERT_TRUE(mesh_files::Unwelded(SourceOf(*grid), &mesh, &error)) << error;
    Scratch scratch;
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        tool_test::ReadMesh read = tool_test::Dump(scratch, WriteMesh(scratch, mesh, c));
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.faces.size(), static_cast<size_t>(grid->triangleCount) * 3);
        ASSERT_EQ(read.vertices.size(), static_cast<size_t>(grid->vertexCount) * 6);
        int mismatches = 0;
        for (int32_t k = 0; k < grid->triangleCount; ++k) {
            const Triangle& t = grid->triangles[k];
            const int32_t stored[3] = {t.a, t.b, t.c};
            for (int corner = 0; corner < 3; ++corner) {
                int32_t fileVertex = read.faces[3 * k + corner];
                if (c.format != Format::Stl && fileVertex != stored[corner]) {
                    ++mismatches;
                    continue;
                }
                const Vec3& p = grid->positions[stored[corner]];
                const Vec3& n = grid->normals[stored[corner]];
                const float* v = &read.vertices[static_cast<size_t>(fileVertex) * 6];
                // y is negated: the same bits with the sign bit flipped.
                mismatches += Bits(v[0]) != Bits(p.x);
                mismatches += Bits(v[1]) != (Bits(p.y) ^ 0x80000000u);
                mismatches += Bits(v[2]) != Bits(p.z);
                if (c.format != Format::Stl) {
                    mismatches += Bits(v[3]) != Bits(n.x);
                    mismatches += Bits(v[4]) != (Bits(n.y) ^ 0x80000000u);
                    mismatches += Bits(v[5]) != Bits(n.z);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(MeshWriters, WeldingJoinsOnlyCopiesOfOnePosition) {
    // Two triangles over one edge; the second's copies of the edge are moved
    // by the offset. Copies a few float steps apart are one crossing computed
    // from either end of its grid edge; a hundredth of a unit is another point.
    struct Case {
        float offset;
        size_t vertices;
    } cases[] = {{0.0f, 4}, {std::nextafter(40.0f, 50.0f) - 40.0f, 4}, {4 * 3.8e-6f, 4}, {0.01f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Vec3 positions[6] = {{40, 0, 0}, {40, 10, 0}, {50, 0, 0},
                             {40 + c.offset, 10, 0}, {40 + c.offset, 0, 0}, {30, 5, 0}};
        Vec3 normals[6] = {};
        Triangle triangles[2] = {{0, 1, 2}, {3, 4, 5}};
        FileMesh mesh;
        std::string error;
        ASSERT_TRUE(mesh_files::Welded(SourceMesh{positions, normals, 6, triangles, 2}, &mesh, &error));
        EXPECT_EQ(mesh.positions.size(), c.vertices);
        ASSERT_EQ(mesh.triangles.size(), 2u);
        // The first copy's position stands for all.
        EXPECT_EQ(Bits(mesh.positions[0].x), Bits(40.0f));
        if (c.vertices == 4) {
            EXPECT_EQ(mesh.triangles[1].a, 1);
            EXPECT_EQ(mesh.triangles[1].b, 0);
        }
    }
}

TEST(MeshWriters, WeldingDropsTrianglesThatCollapseAndUnweldedKeepsThem) {
    // The surface through a grid point: two corners of the middle triangle
    // merge, whichever two they are. It is dropped; the triangles before and
    // after it keep their order. The middle triangle's corners still enter
    // the welded list (in stored order), so the last triangle's numbers show
    // which of them merged. Worked by hand:
    //   first  (0,0,0) (10,0,0) (0,10,0)  -> 0 1 2
    //   middle two corners at (20,0,0), one at (30,0,0): 3 and 4, dropped
    //   last   (0,0,10) (10,0,0) (20,0,0) -> 5 1, and 3 or 4 for (20,0,0)
    const Vec3 a{20, 0, 0}, b{30, 0, 0};
    // A copy a float step away stands for a crossing computed from the other
    // end of its edge.
    const Vec3 a2{std::nextafter(20.0f, 30.0f), 0, 0};
    struct Case {
        const char* merged;
        Vec3 middle[3];
        Triangle last;
    } cases[] = {
        {"first and second", {a, a2, b}, {5, 1, 3}},
        {"second and third", {b, a, a2}, {5, 1, 4}},
        {"first and last", {a, b, a2}, {5, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.merged);
        Vec3 positions[9] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, c.middle[0], c.middle[1], c.middle[2],
                             {0, 0, 10}, {10, 0, 0}, {20, 0, 0}};
        Vec3 normals[9] = {};
        Triangle triangles[3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
        SourceMesh source{positions, normals, 9, triangles, 3};
        FileMesh welded, unwelded;
        std::string error;
        ASSERT_TRUE(mesh_files::Welded(source, &welded, &error));
        EXPECT_EQ(welded.positions.size(), 6u);
        ASSERT_EQ(welded.triangles.size(), 2u);
        EXPECT_EQ(std::make_tuple(welded.triangles[0].a, welded.triangles[0].b, welded.triangles[0].c),
                  std::make_tuple(0, 1, 2));
        EXPECT_EQ(std::make_tuple(welded.triangles[1].a, welded.triangles[1].b, welded.triangles[1].c),
                  std::make_tuple(c.last.a, c.last.b, c.last.c));
        // Unwelded files keep every stored triangle as it is.
        ASSERT_TRUE(mesh_files::Unwelded(source, &unwelded, &error));
        ASSERT_EQ(unwelded.triangles.size(), 3u);
        EXPECT_EQ(unwelded.triangles[1].a, 3);
        EXPECT_EQ(unwelded.triangles[1].c, 5);
        EXPECT_EQ(unwelded.positions.size(), 9u);
    }
}

TEST(MeshWriters, TriangleNamingAMissingVertexIsRefused) {
    Vec3 positions[3] = {};
    Vec3 normals[3] = {};
    Triangle bad[2] = {{0, 1, 2}, {0, 1, 3}};
    FileMesh mesh;
    std::string error;
    EXPECT_FALSE(mesh_files::Welded(SourceMesh{positions, normals, 3, bad, 2}, &mesh, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mesh_files::Unwelded(SourceMesh{positions, normals, 3, bad, 2}, &mesh, &error));
}

TEST(MeshWriters, FormatFollowsTheExtension) {
    struct Case {
        const char* path;
        bool ascii;
        bool known;
        Format format;
    } cases[] = {
        {"out.ply", false, true, Format::PlyBinary}, {"out.PLY", true, true, Format::PlyAscii},
        {"a/b.obj", false, true, Format::Obj},      {"x.Stl", false, true, Format::Stl},
        {"mesh.off", false, false, Format::Obj},    {"mesh", false, false, Format::Obj},
        {"dir.ply/mesh", false, false, Format::Obj}, {".ply", false, true, Format::PlyBinary},
        {"print.3MF", false, true, Format::ThreeMf}, {"print.3mf.txt", false, false, Format::Obj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Format format = Format::Obj;
        EXPECT_EQ(mesh_files::FormatForPath(c.path, c.ascii, &format), c.known);
        if (c.known) {
            EXPECT_EQ(format, c.format);
        }
    }
}

TEST(MeshWriters, AtomicWriteReplacesWholeOrLeavesNothing) {
    Scratch scratch;
    std::string error;
    std::string target = scratch.File("mesh.ply");
    ASSERT_TRUE(tool_test::WriteFile(target, "old"));
    ASSERT_TRUE(mesh_files::WriteFileAtomically(target, "new bytes", &error)) << error;
    EXPECT_EQ(tool_test::ReadFile(target), "new bytes");
    EXPECT_EQ(tool_test::List(scratch.path()).size(), 1u);

    ASSERT_TRUE(tool_test::WriteFile(scratch.File("plain"), "x"));
    ASSERT_EQ(mkdir(scratch.File("sub").c_str(), 0755), 0);
    const std::string failing[] = {scratch.File("missing/mesh.ply"), scratch.File("plain/mesh.ply"),
                                   scratch.File("sub")};
    for (const std::string& path : failing) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_FALSE(mesh_files::WriteFileAtomically(path, "bytes", &error));
        EXPECT_NE(error.find(path.substr(0, path.rfind('/'))), std::string::npos) << error;
    }
    // Nothing half-written anywhere.
    EXPECT_EQ(tool_test::List(scratch.path()).size(), 3u);
    EXPECT_TRUE(tool_test::List(scratch.File("sub")).empty());
}

}  // namespace
