// Fewer triangles and a flat base: scanned turns of known solids and a mesh
// made by formula, closed and outward before and after, measured against the
// mesh they came from and against the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mesh_facts.h"
#include "mesh_gap.h"
#include "recon/flat_base.h"
#include "recon/hull.h"
#include "recon/simplify.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Scene;
using turntable::Solid;

constexpr double kPi = 3.14159265358979323846;

recon::Mesh Scan(const Scene& scene, int resolution, bool colour = false) {
    turntable::Camera camera;
    auto frames = turntable::RenderTurn(scene, camera, 72);
    recon::HullOptions options;
    options.resolution = resolution;
    options.colour = colour;
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(*frames, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
        << error;
    return result.mesh;
}

// Two upright posts under a slab: a gap runs through it that some frames see
// through, and it stands on two feet.
Scene Arch() {
    Scene scene;
    scene.solids.push_back(Solid::Of(Solid::Kind::Cylinder, {-40, -20, 0}, 15, 50));
    scene.solids.push_back(Solid::Of(Solid::Kind::Cylinder, {40, -20, 0}, 15, 50));
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {0, 40, 0}, 60, 12, 18));
    return scene;
}

// V - E + F: 2 for a sphere's surface, 0 for a torus's.
int EulerCharacteristic(const recon::Mesh& mesh) {
    std::set<std::pair<int32_t, int32_t>> edges;
    std::set<int32_t> used;
    for (const Triangle& t : mesh.triangles) {
        for (auto e : {std::make_pair(t.a, t.b), std::make_pair(t.b, t.c), std::make_pair(t.c, t.a)}) {
            edges.insert({std::min(e.first, e.second), std::max(e.first, e.second)});
            used.insert(e.first);
        }
    }
    return static_cast<int>(used.size()) - static_cast<int>(edges.size()) + static_cast<int>(mesh.triangles.size());
}

// Closed, welded, unit normals, outward, no triangle without area.
void ExpectSound(const recon::Mesh& mesh) {
    const mesh_facts::Facts facts = mesh_facts::Examine(mesh);
    EXPECT_TRUE(facts.closed);
    EXPECT_TRUE(facts.welded);
    EXPECT_TRUE(facts.unitNormals);
    EXPECT_GT(facts.volume, 0);
    EXPECT_TRUE(recon_test::Watertight(mesh));
    size_t flat = 0;
    for (const Triangle& t : mesh.triangles) {
        const Vec3 n = Cross(mesh.positions[t.b] - mesh.positions[t.a], mesh.positions[t.c] - mesh.positions[t.a]);
        if (!(Dot(n, n) > 0)) ++flat;
    }
    EXPECT_EQ(flat, 0u) << "triangles without area";
}

// A torus lying flat (ring about the y axis), its tube of `minor` radius cut
// into `around` x `across` quadrilaterals of two triangles, facing outward.
recon::Mesh FlatTorus(double major, double minor, int around, int across) {
    recon::Mesh mesh;
    for (int i = 0; i < around; ++i) {
        const double u = 2 * kPi * i / around;
        for (int j = 0; j < across; ++j) {
            // Starting a little off the bottom so no ring of vertices lies
            // on the lowest plane.
            const double v = 2 * kPi * (j + 0.37) / across;
            const double ring = major + minor * std::cos(v);
            mesh.positions.push_back(Vec3{static_cast<float>(ring * std::cos(u)), static_cast<float>(minor * std::sin(v)),
                                          static_cast<float>(ring * std::sin(u))});
            mesh.normals.push_back(Vec3{static_cast<float>(std::cos(v) * std::cos(u)), static_cast<float>(std::sin(v)),
                                        static_cast<float>(std::cos(v) * std::sin(u))});
        }
    }
    auto at = [&](int i, int j) { return static_cast<int32_t>((i % around) * across + (j % across)); };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            // u runs from +x towards +z (clockwise seen from above), v up the
            // outside of the tube: outward is v x u.
            mesh.triangles.push_back(Triangle{at(i, j), at(i, j + 1), at(i + 1, j)});
            mesh.triangles.push_back(Triangle{at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    }
    return mesh;
}

TEST(FlatTorusFixture, IsAClosedOutwardTorus) {
    const recon::Mesh torus = FlatTorus(50, 15, 96, 32);
    ExpectSound(torus);
    EXPECT_EQ(EulerCharacteristic(torus), 0);
    // Close to the solid torus's 2 pi^2 R r^2.
    EXPECT_NEAR(mesh_facts::Examine(torus).volume / (2 * kPi * kPi * 50 * 15 * 15), 1.0, 0.01);
}

struct Scanned {
    const char* what;
    Scene scene;
    int euler;
};

std::vector<Scanned> Scenes() {
    return {
        {"sphere on the axis", recon_test::OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 80), 2},
        {"box off the axis", recon_test::OneSolid(Solid::Kind::Box, {40, 10, -25}, 30, 45, 20), 2},
        {"arch", Arch(), 2},
    };
}

TEST(Simplify, StaysClosedAndNearTheFullMesh) {
    for (const Scanned& s : Scenes()) {
        SCOPED_TRACE(s.what);
        const recon::Mesh full = Scan(s.scene, 160);
        ASSERT_GT(full.triangles.size(), 40000u);
        ASSERT_EQ(EulerCharacteristic(full), s.euler);
        const turntable::SurfaceDistance fullTruth = recon_test::Measure(s.scene, full);
        // The bound that matters, and one ten times harder.
        for (const size_t target : {size_t(20000), size_t(2000)}) {
            SCOPED_TRACE(target);
            recon::Mesh mesh = full;
            recon::SimplifyOptions options;
            options.maxTriangles = target;
            ASSERT_TRUE(recon::Simplify(options, &mesh));
            EXPECT_LE(mesh.triangles.size(), target);
            EXPECT_GE(mesh.triangles.size(), target - 2);
            ExpectSound(mesh);
            EXPECT_EQ(EulerCharacteristic(mesh), s.euler);
            const mesh_gap::Gap gap = mesh_gap::Between(full, mesh);
            const turntable::SurfaceDistance truth = recon_test::Measure(s.scene, mesh);
            std::printf("[ simplify ] %s: %zu -> %zu triangles: to the full mesh mean %.3f worst %.3f px; to the "
                        "truth mean %.3f -> %.3f, worst %.3f -> %.3f px\n",
                        s.what, full.triangles.size(), mesh.triangles.size(), gap.mean, gap.worst, fullTruth.mean,
                        truth.mean, fullTruth.worst, truth.worst);
            EXPECT_LT(gap.mean, target >= 20000 ? 0.3 : 1.0);
            EXPECT_LT(gap.worst, target >= 20000 ? 2.0 : 5.0);
            EXPECT_LT(truth.mean, fullTruth.mean + (target >= 20000 ? 0.3 : 1.0));
        }
    }
}

TEST(Simplify, ColoursStayWithTheirPlace) {
    recon::Mesh mesh = Scan(recon_test::OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 60), 96, true);
    ASSERT_EQ(mesh.colours.size(), mesh.positions.size());
    // A colour that runs evenly with height: wherever a merged vertex lands
    // between its ends, the blend it takes is the colour of its height.
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        mesh.colours[i] = recon::Colour{static_cast<uint8_t>(std::lround(p.y + 100)),
                                        static_cast<uint8_t>(std::lround(p.x + 100)), 77};
    }
    recon::SimplifyOptions options;
    options.maxTriangles = 1500;
    ASSERT_TRUE(recon::Simplify(options, &mesh));
    ASSERT_EQ(mesh.colours.size(), mesh.positions.size());
    int worst = 0;
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        worst = std::max({worst, std::abs(mesh.colours[i].red - static_cast<int>(std::lround(p.y + 100))),
                          std::abs(mesh.colours[i].green - static_cast<int>(std::lround(p.x + 100)))});
        ASSERT_EQ(mesh.colours[i].blue, 77);
    }
    EXPECT_LE(worst, 3);
    ExpectSound(mesh);
}

TEST(Simplify, KeepsTheShapeOfItsSurface) {
    struct Case {
        const char* what;
        size_t target;
        bool reaches;
    } cases[] = {
        {"a torus down to 600", 600, true},
        // Too few for a torus: it stops where every collapse left would tear
        // or pinch it, still a torus.
        {"a torus down to 4", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recon::Mesh mesh = FlatTorus(50, 15, 96, 32);
        recon::SimplifyOptions options;
        options.maxTriangles = c.target;
        EXPECT_EQ(recon::Simplify(options, &mesh), c.reaches);
        if (c.reaches) {
            EXPECT_LE(mesh.triangles.size(), c.target);
        }
        EXPECT_GE(mesh.triangles.size(), 14u);  // a torus needs seven vertices and fourteen triangles
        std::printf("[ simplify ] %s: %zu triangles\n", c.what, mesh.triangles.size());
        ExpectSound(mesh);
        EXPECT_EQ(EulerCharacteristic(mesh), 0);
    }
}

TEST(Simplify, AMeshWithFewEnoughIsLeftAlone) {
    const recon::Mesh torus = FlatTorus(50, 15, 24, 8);
    recon::Mesh mesh = torus;
    recon::SimplifyOptions options;
    options.maxTriangles = torus.triangles.size();
    EXPECT_TRUE(recon::Simplify(options, &mesh));
    ASSERT_EQ(mesh.triangles.size(), torus.triangles.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        EXPECT_EQ(mesh.positions[i].y, torus.positions[i].y);
    }
}

// The triangles whose corners all lie on the cut, and their area.
struct Cap {
    size_t triangles = 0;
    size_t facingDown = 0;  // normal straight down
    double area = 0;
};

Cap CapOf(const recon::Mesh& mesh, float height) {
    Cap cap;
    for (const Triangle& t : mesh.triangles) {
        const Vec3 &a = mesh.positions[t.a], &b = mesh.positions[t.b], &c = mesh.positions[t.c];
        if (a.y != height || b.y != height || c.y != height) continue;
        ++cap.triangles;
        const Vec3 n = Cross(b - a, c - a);
        if (n.y < 0 && n.x == 0 && n.z == 0) ++cap.facingDown;
        cap.area += -n.y / 2;
    }
    return cap;
}

// The true solid below a cut `depth` above its lowest point: the section
// there, its outline, the volume and the surface below it.
struct Below {
    double section, outline, volume, surface;
};

TEST(FlatBase, StandsOnAFlatCapFacingDown) {
    struct Case {
        const char* what;
        Scene truth;
        recon::Mesh mesh;
        float thickness;
        double trueBottom;
        Below (*below)(double depth);
        int euler;
    };
    auto sphere = [](double d) {
        const double r2 = 2 * 80 * d - d * d;
        return Below{kPi * r2, 2 * kPi * std::sqrt(r2), kPi * d * d * (3 * 80 - d) / 3, 2 * kPi * 80 * d};
    };
    auto posts = [](double d) {
        return Below{2 * kPi * 15 * 15, 4 * kPi * 15, 2 * kPi * 15 * 15 * d, 2 * (kPi * 15 * 15 + 2 * kPi * 15 * d)};
    };
    // Its volume below is left out (NaN): no closed form worth the trouble.
    auto ring = [](double d) {
        const double w = std::sqrt(15 * 15 - (15 - d) * (15 - d));
        return Below{4 * kPi * 50 * w, 4 * kPi * 50, NAN, NAN};
    };
    const Scene ball = recon_test::OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 80);
    const Scene torus = recon_test::OneSolid(Solid::Kind::Torus, {0, 0, 0}, 50, 15);
    Case cases[] = {
        {"scanned sphere", ball, Scan(ball, 160), 8, -80, sphere, 2},
        // Two feet: two outlines to close.
        {"scanned arch", Arch(), Scan(Arch(), 160), 5, -70, posts, 2},
        // A ring: an outline with a hole in it.
        {"torus by formula", torus, FlatTorus(50, 15, 192, 64), 2, -15, ring, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mesh is within `worst` of the truth, so its section and volume
        // are within that of the truth's, over the outline and the surface.
        const double worst = recon_test::Measure(c.truth, c.mesh).worst;
        const double before = mesh_facts::Examine(c.mesh).volume;
        float lowest = INFINITY;
        for (const Vec3& p : c.mesh.positions) lowest = std::min(lowest, p.y);
        const float height = recon::FlatBase(c.thickness, &c.mesh);
        ASSERT_FALSE(std::isnan(height));
        EXPECT_NEAR(height, lowest + c.thickness, 0.01 * c.thickness);
        ExpectSound(c.mesh);
        EXPECT_EQ(EulerCharacteristic(c.mesh), c.euler);
        for (const Vec3& p : c.mesh.positions) ASSERT_GE(p.y, height);
        const Cap cap = CapOf(c.mesh, height);
        EXPECT_GT(cap.triangles, 0u);
        EXPECT_EQ(cap.facingDown, cap.triangles);
        const Below truth = c.below(height - c.trueBottom);
        const double removed = before - mesh_facts::Examine(c.mesh).volume;
        std::printf("[ flat base ] %s: cut %.3f above the lowest point, %zu cap triangles of area %.1f (true %.1f), "
                    "volume %.1f less (true %.1f); the mesh within %.3f of the truth\n",
                    c.what, height - lowest, cap.triangles, cap.area, truth.section, removed, truth.volume, worst);
        EXPECT_NEAR(cap.area, truth.section, truth.outline * worst);
        if (!std::isnan(truth.volume)) {
            EXPECT_NEAR(removed, truth.volume, truth.surface * worst);
        }
    }
}

// An upright prism on a regular octagon, rings of vertices at y = 0 .. 4 and
// a fan at each end, facing outward.
recon::Mesh OctagonalPrism(double radius) {
    recon::Mesh mesh;
    auto add = [&](double x, double y, double z) {
        mesh.positions.push_back(Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        mesh.normals.push_back(Vec3{0, 1, 0});
    };
    for (int ring = 0; ring <= 4; ++ring) {
        for (int i = 0; i < 8; ++i) add(radius * std::cos(kPi * i / 4), ring, radius * std::sin(kPi * i / 4));
    }
    const int32_t bottom = 40, top = 41;
    add(0, 0, 0);
    add(0, 4, 0);
    auto at = [](int ring, int i) { return static_cast<int32_t>(ring * 8 + (i % 8)); };
    for (int i = 0; i < 8; ++i) {
        // Going round from +x towards +z is clockwise seen from above.
        mesh.triangles.push_back(Triangle{bottom, at(0, i), at(0, i + 1)});
        mesh.triangles.push_back(Triangle{top, at(4, i + 1), at(4, i)});
        for (int ring = 0; ring < 4; ++ring) {
            mesh.triangles.push_back(Triangle{at(ring, i), at(ring + 1, i), at(ring + 1, i + 1)});
            mesh.triangles.push_back(Triangle{at(ring, i), at(ring + 1, i + 1), at(ring, i + 1)});
        }
    }
    return mesh;
}

// A cut that would pass right through a ring of vertices goes a hair above
// it instead; upright walls give the same section at any height.
TEST(FlatBase, ACutOnARowOfVerticesGoesJustAbove) {
    recon::Mesh mesh = OctagonalPrism(10);
    ExpectSound(mesh);
    const double octagon = 2 * std::sqrt(2.0) * 10 * 10;
    ASSERT_NEAR(mesh_facts::Examine(mesh).volume, 4 * octagon, 1e-3);
    const float height = recon::FlatBase(1.0f, &mesh);
    ASSERT_FALSE(std::isnan(height));
    EXPECT_GT(height, 1.0f);
    EXPECT_LT(height, 1.01f);
    ExpectSound(mesh);
    EXPECT_EQ(EulerCharacteristic(mesh), 2);
    const Cap cap = CapOf(mesh, height);
    EXPECT_EQ(cap.facingDown, cap.triangles);
    // Sixteen cut points, on the upright edges and the walls' diagonals: the
    // second eight on the octagon's sides, a little way from its corners.
    EXPECT_EQ(cap.triangles, 14u);
    EXPECT_NEAR(cap.area, octagon, 1e-3);
    EXPECT_NEAR(mesh_facts::Examine(mesh).volume, (4 - height) * octagon, 1e-2);
}

TEST(FlatBase, ThenFewerTrianglesKeepsItFlat) {
    recon::Mesh mesh = Scan(Arch(), 160, true);
    const float height = recon::FlatBase(1.0f, &mesh);
    ASSERT_FALSE(std::isnan(height));
    const double capArea = CapOf(mesh, height).area;
    recon::SimplifyOptions options;
    options.maxTriangles = 3000;
    options.keepPlane = true;
    options.planeY = height;
    ASSERT_TRUE(recon::Simplify(options, &mesh));
    EXPECT_LE(mesh.triangles.size(), 3000u);
    ExpectSound(mesh);
    ASSERT_EQ(mesh.colours.size(), mesh.positions.size());
    for (const Vec3& p : mesh.positions) ASSERT_GE(p.y, height);
    const Cap cap = CapOf(mesh, height);
    EXPECT_GT(cap.triangles, 0u);
    EXPECT_EQ(cap.facingDown, cap.triangles);
    EXPECT_NEAR(cap.area / capArea, 1.0, 0.03);
}

}  // namespace
