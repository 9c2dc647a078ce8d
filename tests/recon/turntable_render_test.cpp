// The test renderer and its measures of distance, checked against facts
// worked out by hand: areas of silhouettes, where a known point lands, the
// sense of the turn, and meshes whose distance to the truth is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/turntable_render.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "support/sample_video.h"
#endif

namespace {

using turntable::Camera;
using turntable::MeasureMesh;
using turntable::Point;
using turntable::Scene;
using turntable::Solid;
using turntable::SurfaceDistance;

constexpr double kPi = 3.14159265358979323846;

Solid Sphere(Point centre, double radius) { return Solid::Of(Solid::Kind::Sphere, centre, radius); }
Solid Box(Point centre, double hx, double hy, double hz) { return Solid::Of(Solid::Kind::Box, centre, hx, hy, hz); }
Solid Cylinder(Point centre, double radius, double halfHeight) {
    return Solid::Of(Solid::Kind::Cylinder, centre, radius, halfHeight);
}
Solid Torus(Point centre, double major, double minor) { return Solid::Of(Solid::Kind::Torus, centre, major, minor); }

// Coverage of a flat white object on black: the grey level over 255.
struct Coverage {
    double area = 0;
    double column = 0;  // centroid
    double row = 0;
};

Coverage Measure(const std::vector<uint8_t>& rgb, int width, int height) {
    Coverage c;
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            double w = rgb[(static_cast<size_t>(r) * width + x) * 3] / 255.0;
            c.area += w;
            c.column += w * x;
            c.row += w * r;
        }
    if (c.area > 0) {
        c.column /= c.area;
        c.row /= c.area;
    }
    return c;
}

Camera FlatCamera(int width, int height, double focal) {
    Camera camera;
    camera.width = width;
    camera.height = height;
    camera.focal = focal;
    camera.samples = 8;
    camera.shaded = false;
    return camera;
}

TEST(TurntableRender, SphereSilhouetteHasTheAreaOfItsOutline) {
    // A sphere on the axis: orthographic, a disc of its radius; pinhole at
    // distance f, the cone tangent to it cuts the image in a circle of radius
    // f r / sqrt(f^2 - r^2).
    struct Case {
        double focal;
        double radius;
        double axisColumn;
        double imageRadius;
    } cases[] = {
        {0, 60, -1, 60},
        {0, 37.3, 120.25, 37.3},
        {400, 60, -1, 400 * 60 / std::sqrt(400.0 * 400 - 60 * 60)},
        {250, 80, -1, 250 * 80 / std::sqrt(250.0 * 250 - 80 * 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("focal " + std::to_string(c.focal) + " radius " + std::to_string(c.radius));
        Scene scene;
        scene.solids.push_back(Sphere({0, 0, 0}, c.radius));
        Camera camera = FlatCamera(320, 240, c.focal);
        camera.axisColumn = c.axisColumn;
        for (int k : {0, 5}) {
            Coverage coverage = Measure(turntable::RenderFrame(scene, camera, k, 12), 320, 240);
            double expected = kPi * c.imageRadius * c.imageRadius;
            EXPECT_NEAR(coverage.area, expected, 1e-3 * expected);
            double axis = c.axisColumn < 0 ? 159.5 : c.axisColumn;
            EXPECT_NEAR(coverage.column, axis, 0.01);
            EXPECT_NEAR(coverage.row, 119.5, 0.01);
        }
    }
}

TEST(TurntableRender, KnownPointsLandWhereWorkedOutByHand) {
    // A small sphere at (30, 20, 40); the camera's centre at
    // (159.5 - 140, 0, 300) = (19.5, 0, 300).
    // Frame 0: u = 159.5 + 300 (30 - 19.5) / 260, v = 119.5 - 300 * 20 / 260.
    // Frame 2 of 8 counter-clockwise turns it to (40, 20, -30):
    //   u = 159.5 + 300 (40 - 19.5) / 330, v = 119.5 - 300 * 20 / 330.
    // Clockwise, to (-40, 20, 30): u = 159.5 + 300 (-40 - 19.5) / 270, v = 119.5 - 6000 / 270.
    // Orthographic with the axis at 140: frame 0 at (140 + 30, 119.5 - 20).
    struct Case {
        double focal;
        bool clockwise;
        int k;
        double u, v;
    } cases[] = {
        {300, false, 0, 159.5 + 3150.0 / 260, 119.5 - 6000.0 / 260},
        {300, false, 2, 159.5 + 6150.0 / 330, 119.5 - 6000.0 / 330},
        {300, true, 2, 159.5 - 17850.0 / 270, 119.5 - 6000.0 / 270},
        {0, false, 0, 170, 99.5},
        {0, false, 2, 180, 99.5},
        {0, true, 2, 100, 99.5},
    };
    Scene scene;
    scene.solids.push_back(Sphere({30, 20, 40}, 1.5));
    for (const Case& c : cases) {
        SCOPED_TRACE("focal " + std::to_string(c.focal) + " k " + std::to_string(c.k) +
                     (c.clockwise ? " clockwise" : ""));
        Camera camera = FlatCamera(320, 240, c.focal);
        camera.axisColumn = 140;
        camera.clockwise = c.clockwise;
        camera.samples = 16;
        Coverage coverage = Measure(turntable::RenderFrame(scene, camera, c.k, 8), 320, 240);
        // A sphere's outline in a pinhole picture is centred a little beyond
        // its centre's image; at this size by far less than the tolerance.
        EXPECT_NEAR(coverage.column, c.u, 0.03);
        EXPECT_NEAR(coverage.row, c.v, 0.03);
    }
}

TEST(TurntableRender, FrontMovesRightWhenTurningCounterClockwise) {
    // A marker at the front (+z) in frame 0 is at the axis's column; a
    // quarter turn later it is 50 px to the right (counter-clockwise) or left.
    Scene scene;
    scene.solids.push_back(Sphere({0, 0, 50}, 8));
    for (bool clockwise : {false, true}) {
        for (double focal : {0.0, 500.0}) {
            Camera camera = FlatCamera(320, 240, focal);
            camera.clockwise = clockwise;
            auto frames = turntable::RenderTurn(scene, camera, 36);
            ASSERT_EQ(frames->FrameCount(), 36);
            std::vector<uint8_t> rgb(320 * 240 * 3);
            std::string error;
            ASSERT_TRUE(frames->ReadFrame(0, rgb.data(), &error)) << error;
            EXPECT_NEAR(Measure(rgb, 320, 240).column, 159.5, 0.01);
            ASSERT_TRUE(frames->ReadFrame(9, rgb.data(), &error)) << error;
            double column = Measure(rgb, 320, 240).column;
            double expected = focal > 0 ? 159.5 + focal * 50 / focal : 159.5 + 50;
            if (clockwise) expected = 319 - expected;
            EXPECT_NEAR(column, expected, 0.05) << (clockwise ? "clockwise" : "counter-clockwise") << " focal " << focal;
        }
    }
}

TEST(TurntableRender, ARolledPictureLeansTheAxisTopRight) {
    // Markers above the axis and beside it, in a picture rolled by 3 degrees
    // about the axis's point on the middle row (12 px right of the middle):
    // each is turned clockwise on the screen about that point.
    const double roll = 3 * kPi / 180;
    struct Marker {
        Point centre;
        double u, v;  // where it lands, by hand
    };
    const Marker markers[] = {
        {{0, 80, 0}, 171.5 + 80 * std::sin(roll), 119.5 - 80 * std::cos(roll)},
        {{60, 0, 0}, 171.5 + 60 * std::cos(roll), 119.5 + 60 * std::sin(roll)},
        {{0, 0, 0}, 171.5, 119.5},
    };
    for (const Marker& m : markers) {
        Scene scene;
        scene.solids.push_back(Sphere(m.centre, 6));
        Camera camera = FlatCamera(320, 240, 0);
        camera.axisColumn = 171.5;
        camera.roll = 3;
        Coverage coverage = Measure(turntable::RenderFrame(scene, camera, 0, 8), 320, 240);
        EXPECT_NEAR(coverage.column, m.u, 0.02);
        EXPECT_NEAR(coverage.row, m.v, 0.02);
    }
}

TEST(TurntableRender, ACameraLookingDownSeesPointsWhereWorkedOutByHand) {
    // Pitch with sine 0.6 and cosine 0.8. Orthographic: a point (x, y, z) lands
    // on row midRow - (0.8 y - 0.6 z). Pinhole at f 400: the centre at
    // (cx, 240, 320), cx = midColumn - axisColumn, and the depth along the
    // view is 400 - 0.6 y - 0.8 z.
    const double down = std::asin(0.6) * 180 / kPi;
    struct Case {
        const char* what;
        int width, height;
        double pitch, focal, axisColumn;
        int k;
        Point centre;
        double u, v;
    } cases[] = {
        {"orthographic", 320, 240, down, 0, -1, 0, {10, 20, 30}, 169.5, 121.5},
        {"orthographic, the turntable's near edge", 320, 240, down, 0, -1, 0, {0, 0, 50}, 159.5, 149.5},
        {"orthographic, looking up", 320, 240, -down, 0, -1, 0, {0, 0, 50}, 159.5, 89.5},
        {"orthographic, quarter turn", 320, 240, down, 0, -1, 2, {10, 20, 30}, 189.5, 97.5},
        {"orthographic, 1280 x 720", 1280, 720, down, 0, 600, 0, {40, 100, -50}, 640, 359.5 - 110},
        {"pinhole, a near point at depth 320", 320, 240, down, 400, -1, 0, {0, 0, 100}, 159.5, 194.5},
        {"pinhole, a high point at depth 370", 320, 240, down, 400, 150, 0, {20, 50, 0}, 159.5 + 4200.0 / 370,
         119.5 - 16000.0 / 370},
        {"pinhole, on the line of sight", 320, 240, down, 400, 150, 0, {9.5, -30, -40}, 159.5, 119.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.solids.push_back(Sphere(c.centre, 1.5));
        Camera camera = FlatCamera(c.width, c.height, c.focal);
        camera.axisColumn = c.axisColumn;
        camera.pitch = c.pitch;
        camera.samples = 16;
        Coverage coverage = Measure(turntable::RenderFrame(scene, camera, c.k, 8), c.width, c.height);
        if (c.focal == 0) {
            EXPECT_NEAR(coverage.area, kPi * 1.5 * 1.5, 0.05);  // a tilt keeps a disc
        }
        EXPECT_NEAR(coverage.column, c.u, 0.03);
        EXPECT_NEAR(coverage.row, c.v, 0.03);
    }
}

TEST(TurntableRender, ShadingKeepsEveryVisiblePointBrightAndColoured) {
    // Lit from the camera: a sphere is brightest in its middle and, even
    // where it turns away at the outline, well above the background.
    Scene scene;
    Solid red = Sphere({-60, 0, 0}, 50);
    red.green = red.blue = 0;
    scene.solids.push_back(red);
    Solid grey = Box({60, 0, 0}, 30, 40, 30);
    grey.red = grey.green = grey.blue = 200;
    scene.solids.push_back(grey);
    Camera camera;
    camera.background = 40;
    camera.samples = 1;
    std::vector<uint8_t> rgb = turntable::RenderFrame(scene, camera, 0, 10);
    auto at = [&](int column, int row, int channel) { return rgb[(static_cast<size_t>(row) * 320 + column) * 3 + channel]; };
    EXPECT_EQ(at(0, 0, 0), 40);
    EXPECT_EQ(at(0, 0, 1), 40);
    EXPECT_EQ(at(100, 120, 0), 255);  // the red sphere's middle faces the camera
    EXPECT_EQ(at(100, 120, 1), 0);
    EXPECT_EQ(at(220, 120, 1), 200);  // the box's face, square on
    int dimmest = 255;
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 160; ++c) {
            double dx = c - (159.5 - 60), dy = r - 119.5;
            if (dx * dx + dy * dy < 49.5 * 49.5) dimmest = std::min<int>(dimmest, at(c, r, 0));
        }
    EXPECT_GE(dimmest, 150);
}

TEST(TurntableRender, ClosingFrameRepeatsTheFirst) {
    Scene scene;
    scene.solids.push_back(Box({30, 0, 10}, 20, 30, 10));
    Camera camera;
    camera.width = 64;
    camera.height = 48;
    auto frames = turntable::RenderTurn(scene, camera, 10, true);
    ASSERT_EQ(frames->FrameCount(), 11);
    EXPECT_EQ(frames->Width(), 64);
    EXPECT_EQ(frames->Height(), 48);
    std::vector<uint8_t> first(64 * 48 * 3), last(64 * 48 * 3), other(64 * 48 * 3);
    std::string error;
    ASSERT_TRUE(frames->ReadFrame(0, first.data(), &error));
    ASSERT_TRUE(frames->ReadFrame(10, last.data(), &error));
    ASSERT_TRUE(frames->ReadFrame(3, other.data(), &error));
    EXPECT_EQ(first, last);
    EXPECT_NE(first, other);
    EXPECT_EQ(first, turntable::RenderFrame(scene, camera, 0, 10));
    EXPECT_FALSE(frames->ReadFrame(11, other.data(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(frames->ReadFrame(-1, other.data(), &error));
}

TEST(TurntableRender, DistanceIsExactForEveryKind) {
    // Points whose distance to each solid is plain from the geometry.
    struct Case {
        Solid solid;
        Point p;
        double distance;
    } cases[] = {
        {Sphere({1, 2, 3}, 5), {1, 2, 11}, 3},
        {Sphere({1, 2, 3}, 5), {1, 2, 3}, -5},
        {Box({0, 0, 0}, 10, 20, 30), {13, 24, 0}, 5},
        {Box({0, 0, 0}, 10, 20, 30), {2, 0, 0}, -8},
        {Cylinder({5, 0, 0}, 10, 20), {5 + 16, 28, 0}, 10},
        {Cylinder({5, 0, 0}, 10, 20), {5, 17, 0}, -3},
        {Torus({0, 10, 0}, 40, 10), {0, 10, 0}, std::sqrt(1600.0) - 10},
        {Torus({0, 10, 0}, 40, 10), {0, 10, -46}, -4},
        {Torus({0, 10, 0}, 40, 10), {0, 30, 40}, 10},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.solid.Distance(c.p), c.distance, 1e-12);
    Scene scene;
    scene.solids = {Sphere({0, 0, 0}, 10), Box({40, 0, 0}, 5, 5, 5)};
    EXPECT_NEAR(scene.Distance({20, 0, 0}), 10, 1e-12);
    Point low, high;
    scene.Bounds(&low, &high);
    EXPECT_EQ(low.x, -10);
    EXPECT_EQ(high.x, 45);
    EXPECT_EQ(low.y, -10);
    EXPECT_EQ(high.z, 10);
}

TEST(TurntableRender, TorusAndCylinderOutlines) {
    // Orthographic, from the side: an upright cylinder is a rectangle 2r by
    // 2h; a horizontal torus seen edge on a stadium of 2 (R + r) by 2 r:
    // a rectangle 2R x 2r with a half disc of radius r at each end.
    Scene cylinder;
    cylinder.solids.push_back(Cylinder({25, -10, 0}, 30, 50));
    Scene torus;
    torus.solids.push_back(Torus({0, 0, 0}, 60, 20));
    Camera camera = FlatCamera(320, 240, 0);
    for (int k : {0, 3}) {
        EXPECT_NEAR(Measure(turntable::RenderFrame(cylinder, camera, k, 8), 320, 240).area, 60.0 * 100, 1.0);
        EXPECT_NEAR(Measure(turntable::RenderFrame(torus, camera, k, 8), 320, 240).area,
                    120.0 * 40 + kPi * 20 * 20, 1.0);
    }
    // From a pinhole camera well above the ring's plane, the hole shows
    // through: the ray to the middle passes 30 px from the tube's centre
    // lines, above the near side and below the far side.
    Scene raised;
    raised.solids.push_back(Torus({0, -150, 0}, 60, 20));
    Camera pinhole = FlatCamera(320, 480, 300);
    pinhole.samples = 1;
    std::vector<uint8_t> rgb = turntable::RenderFrame(raised, pinhole, 0, 8);
    // The ring's middle, (0, -150, 0), lands at row 239.5 + 300 * 150 / 300.
    EXPECT_EQ(rgb[(389 * 320 + 160) * 3], 0);
    // The near tube's centre, (0, -150, 60), at 239.5 + 300 * 150 / 240.
    EXPECT_EQ(rgb[(427 * 320 + 160) * 3], 255);
    // The far tube's, (0, -150, -60), at 239.5 + 300 * 150 / 360 = 364.5.
    EXPECT_EQ(rgb[(364 * 320 + 160) * 3], 255);
}

struct TriangleMesh {
    std::vector<Point> positions;
    std::vector<int32_t> indices;
};

// The 12 triangles of a box.
TriangleMesh BoxMesh(Point centre, double hx, double hy, double hz) {
    TriangleMesh mesh;
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({centre.x + (i & 1 ? hx : -hx), centre.y + (i & 2 ? hy : -hy),
                                  centre.z + (i & 4 ? hz : -hz)});
    int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& f : faces) mesh.indices.insert(mesh.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return mesh;
}

// A subdivided icosahedron with its vertices on a sphere.
TriangleMesh IcoSphere(Point centre, double radius, int levels) {
    const double g = (1 + std::sqrt(5.0)) / 2;
    std::vector<Point> unit = {{-1, g, 0}, {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                               {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    std::vector<int32_t> tris = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                                 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8,
                                 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    auto normalise = [](Point p) {
        double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        return Point{p.x / l, p.y / l, p.z / l};
    };
    for (auto& p : unit) p = normalise(p);
    for (int level = 0; level < levels; ++level) {
        std::vector<int32_t> next;
        std::vector<std::pair<std::pair<int, int>, int>> mids;
        auto mid = [&](int a, int b) {
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            for (auto& m : mids)
                if (m.first == key) return m.second;
            Point p = normalise({unit[a].x + unit[b].x, unit[a].y + unit[b].y, unit[a].z + unit[b].z});
            unit.push_back(p);
            mids.push_back({key, static_cast<int>(unit.size()) - 1});
            return static_cast<int>(unit.size()) - 1;
        };
        for (size_t t = 0; t < tris.size(); t += 3) {
            int a = tris[t], b = tris[t + 1], c = tris[t + 2];
            int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        tris = next;
    }
    TriangleMesh mesh;
    for (auto& p : unit) mesh.positions.push_back({centre.x + radius * p.x, centre.y + radius * p.y, centre.z + radius * p.z});
    mesh.indices = tris;
    return mesh;
}

// The smallest distance from `centre` to the plane of any triangle.
double InscribedRadius(const TriangleMesh& mesh, Point centre) {
    double smallest = 1e300;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        Point a = mesh.positions[mesh.indices[t]], b = mesh.positions[mesh.indices[t + 1]],
              c = mesh.positions[mesh.indices[t + 2]];
        Point u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        Point n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        smallest = std::min(smallest, std::fabs(n.x * (a.x - centre.x) + n.y * (a.y - centre.y) + n.z * (a.z - centre.z)) / l);
    }
    return smallest;
}

TEST(TurntableMeasure, ExactMeshOfABoxIsOnItsSurface) {
    Scene scene;
    scene.solids.push_back(Box({20, -5, 7}, 40, 25, 30));
    TriangleMesh mesh = BoxMesh({20, -5, 7}, 40, 25, 30);
    SurfaceDistance d = MeasureMesh(scene, mesh.positions, mesh.indices);
    EXPECT_LT(d.worst, 1e-9);
    EXPECT_LT(d.mean, 1e-9);
    // Grown by 2 on every side: each face 2 away, and the truth 2 inside.
    TriangleMesh grown = BoxMesh({20, -5, 7}, 42, 27, 32);
    d = MeasureMesh(scene, grown.positions, grown.indices);
    EXPECT_NEAR(d.meanTruthToMesh, 2, 1e-9);
    EXPECT_GT(d.meanMeshToTruth, 2);  // the faces' rims are further from the box
    EXPECT_NEAR(d.worst, 2 * std::sqrt(3.0), 1e-9);  // the corners
}

TEST(TurntableMeasure, SphereMeshesOfKnownRadii) {
    Scene scene;
    scene.solids.push_back(Sphere({10, 20, -30}, 80));
    // An octahedron in the sphere: its corners on it and its faces R / sqrt 3
    // from the centre, the worst both ways.
    TriangleMesh octahedron;
    octahedron.positions = {{90, 20, -30}, {-70, 20, -30}, {10, 100, -30}, {10, -60, -30}, {10, 20, 50}, {10, 20, -110}};
    octahedron.indices = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    SurfaceDistance d = MeasureMesh(scene, octahedron.positions, octahedron.indices);
    EXPECT_NEAR(d.worst, 80 - 80 / std::sqrt(3.0), 0.01);
    EXPECT_GT(d.meanMeshToTruth, 0.25 * d.worst);
    EXPECT_LT(d.meanMeshToTruth, d.worst);
    EXPECT_GT(d.meanTruthToMesh, 0.25 * d.worst);
    EXPECT_LT(d.meanTruthToMesh, d.worst);
    // A fine sphere 1 px out: every point between 1 and 1 less the faces' sag.
    TriangleMesh fine = IcoSphere({10, 20, -30}, 81, 4);
    double sag = 81 - InscribedRadius(fine, {10, 20, -30});
    ASSERT_LT(sag, 0.2);
    d = MeasureMesh(scene, fine.positions, fine.indices);
    EXPECT_NEAR(d.worst, 1, 1e-9);  // the corners
    EXPECT_LE(d.meanMeshToTruth, 1);
    EXPECT_GE(d.meanMeshToTruth, 1 - sag);
    EXPECT_LE(d.meanTruthToMesh, 1);
    EXPECT_GE(d.meanTruthToMesh, 1 - sag);
    EXPECT_NEAR(d.mean, 0.5 * (d.meanMeshToTruth + d.meanTruthToMesh), 1e-12);
}

TEST(TurntableMeasure, TruthHiddenInsideAnotherSolidIsNotSampled) {
    // Two overlapping boxes whose union is one box: the union's 12 triangles
    // are on the truth, and no inner face counts as missing.
    Scene scene;
    scene.solids = {Box({-10, 0, 0}, 20, 15, 15), Box({10, 0, 0}, 20, 15, 15)};
    TriangleMesh mesh = BoxMesh({0, 0, 0}, 30, 15, 15);
    SurfaceDistance d = MeasureMesh(scene, mesh.positions, mesh.indices);
    EXPECT_LT(d.worst, 1e-9);
    // Against one of them, the other's half is up to 20 away.
    Scene one;
    one.solids = {scene.solids[0]};
    d = MeasureMesh(one, mesh.positions, mesh.indices);
    EXPECT_NEAR(d.worst, 20, 1e-9);
}

TEST(TurntableMeasure, NoTrianglesIsInfinitelyFar) {
    Scene scene;
    scene.solids.push_back(Sphere({0, 0, 0}, 10));
    SurfaceDistance d = MeasureMesh(scene, {}, {});
    EXPECT_TRUE(std::isinf(d.mean));
    EXPECT_TRUE(std::isinf(d.worst));
}

TEST(TurntableFloor, ConvexScenesLeaveOnlyWhatFramesBetweenMiss) {
    // A sphere of radius r seen orthographically from F directions: its hull
    // is bounded by F cylinders of radius r, one along each view, and each
    // slice of it is a polygon round the slice's circle with a side for each
    // frame and each opposite one: 2F sides, or F when F is even and
    // opposite frames coincide. A polygon of n sides reaches
    // r (1 / cos(pi / n) - 1) beyond its circle, on the equator. The means,
    // integrated here by the midpoint rule: on the face of the cylinder along
    // v, s along v from the sphere's centre, sqrt(r^2 + s^2) - r away, for
    // |s| up to tan(pi / n) r cos(latitude); from the sphere at angle phi from
    // the face's middle, r - sqrt(r^2 - (rho sin phi)^2), rho the slice's radius.
    const double r = 80;
    Scene scene;
    scene.solids.push_back(Sphere({0, 0, 0}, r));
    Camera camera;
    struct Case {
        int frames, sides;
    } cases[] = {{72, 72}, {12, 12}, {9, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const double half = kPi / c.sides;
        const int n = 400;
        double hullSum = 0, hullArea = 0, truthSum = 0, truthArea = 0;
        for (int i = 0; i < n; ++i) {
            double latitude = -kPi / 2 + (i + 0.5) * kPi / n, rho = r * std::cos(latitude);
            double reach = std::tan(half) * rho;
            for (int j = 0; j < n; ++j) {
                double along = (j + 0.5) * reach / n;
                hullSum += (std::sqrt(r * r + along * along) - r) * reach / n;
                double phi = (j + 0.5) * half / n, off = rho * std::sin(phi);
                truthSum += (r - std::sqrt(r * r - off * off)) * std::cos(latitude);
                truthArea += std::cos(latitude);
            }
            hullArea += reach;
        }
        SurfaceDistance d = turntable::VisualHullFloor(scene, camera, c.frames);
        EXPECT_NEAR(d.worst, r * (1 / std::cos(half) - 1), 0.002 * r * (1 / std::cos(half) - 1) + 1e-4);
        EXPECT_NEAR(d.meanMeshToTruth, hullSum / hullArea, 0.02 * hullSum / hullArea + 0.001);
        EXPECT_NEAR(d.meanTruthToMesh, truthSum / truthArea, 0.02 * truthSum / truthArea + 0.001);
    }
    // A box off the axis is seen edge on by frames a quarter turn apart.
    scene.solids = {Box({40, 10, -20}, 20, 30, 15)};
    SurfaceDistance d = turntable::VisualHullFloor(scene, camera, 8);
    EXPECT_LT(d.worst, 1e-3);
    // Through a pinhole at distance D in the equator's plane, the rims miss
    // the poles: the line from the eye tangent to the sphere passes over the
    // pole at r / sqrt(1 - (r / D)^2) from the centre. Elsewhere the hull
    // hugs the sphere.
    scene.solids = {Sphere({0, 0, 0}, 60)};
    camera.focal = 500;
    d = turntable::VisualHullFloor(scene, camera, 72);
    double pole = 60 / std::sqrt(1 - 0.12 * 0.12) - 60;
    EXPECT_NEAR(d.worst, pole, 0.002);
    EXPECT_LT(d.mean, 0.03);
}

TEST(TurntableFloor, FramesEdgeCutsTheHull) {
    // A sphere reaching 20 px below the frame: its hull ends at the bottom
    // row's edge, y = -120, a disc 40 from the centre; the cap below is 20
    // deep, and the disc's middle 20 from the surface.
    Scene scene;
    scene.solids.push_back(Sphere({0, -80, 0}, 60));
    Camera camera;
    SurfaceDistance d = turntable::VisualHullFloor(scene, camera, 72);
    EXPECT_NEAR(d.worst, 20, 0.05);
    // The disc, of radius sqrt(60^2 - 40^2), is 60 - sqrt(rho^2 + 40^2) from
    // the surface: 2 pi (30 a^2 - (60^3 - 40^3) / 3) over the disc, a^2 = 2000,
    // the hull's other 2 pi 60 (60 + 40) of sphere on the truth but for the
    // frames' polygon, 60 (1 / cos(2.5 deg) - 1) at most. The cap below, of
    // 2 pi 60 20, is on average 10 below the disc.
    double disc = 2 * kPi * (30 * 2000 - (216000 - 64000) / 3.0), discArea = kPi * 2000;
    double sphereArea = 2 * kPi * 60 * 100;
    double polygon = 60 * (1 / std::cos(kPi / 72) - 1);
    EXPECT_NEAR(d.meanMeshToTruth, disc / (discArea + sphereArea), 0.02 * disc / (discArea + sphereArea) + 0.5 * polygon);
    EXPECT_NEAR(d.meanTruthToMesh, 10 * 20 / 120.0, 0.02 * 10 * 20 / 120.0 + 0.5 * polygon);
}

TEST(TurntableFloor, TorusSeenEdgeOnHidesItsHole) {
    // Every frame shows a horizontal torus on the axis as the same stadium,
    // so its hull is the filled ring: flat tops at y = +-r over the hole and
    // the tube's outer half. The tops are sqrt((R - rho)^2 + r^2) - r from
    // the tube; the tube's inner half at angle phi is r (1 - |sin phi|) below
    // them. Both means integrated over area here by the midpoint rule.
    const double R = 50, r = 15;
    const int n = 20000;
    double tops = 0;
    for (int i = 0; i < n; ++i) {
        double rho = (i + 0.5) * R / n;
        tops += 2 * (2 * kPi * rho * R / n) * (std::sqrt((R - rho) * (R - rho) + r * r) - r);
    }
    double hullArea = 2 * kPi * R * R + 2 * kPi * r * (kPi * R + 2 * r);
    double inner = 0;
    for (int i = 0; i < n; ++i) {
        double phi = kPi / 2 + (i + 0.5) * kPi / n;
        inner += r * (1 - std::fabs(std::sin(phi))) * (R + r * std::cos(phi)) * kPi / n;
    }
    double truthToHull = inner / (2 * kPi * R);
    Scene scene;
    scene.solids.push_back(Torus({0, 0, 0}, R, r));
    Camera camera;
    SurfaceDistance d = turntable::VisualHullFloor(scene, camera, 72);
    EXPECT_NEAR(d.meanMeshToTruth, tops / hullArea, 0.02 * tops / hullArea);
    EXPECT_NEAR(d.meanTruthToMesh, truthToHull, 0.03 * truthToHull);
    // The worst: the tops' middle.
    EXPECT_NEAR(d.worst, std::sqrt(R * R + r * r) - r, 0.01);
    // Hollowed deeper than it is wide, the inner equator is further from
    // the tops than they are from the tube: 3 px over a hole of 2.
    scene.solids = {Torus({0, 0, 0}, 4, 3)};
    d = turntable::VisualHullFloor(scene, camera, 72);
    EXPECT_NEAR(d.worst, 3, 0.01);
}

#ifndef _WIN32
TEST(TurntableVideo, EncodedFramesDecodeToWhatWasRendered) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "no ffmpeg tool";
    Scene scene;
    Solid box = Box({20, 5, 0}, 15, 25, 10);
    box.green = 120;
    scene.solids = {Sphere({-20, 0, 10}, 18), box};
    Camera camera;
    camera.width = 96;
    camera.height = 64;
    camera.background = 16;
    auto frames = turntable::RenderTurn(scene, camera, 6, true);
    sample_video::TempDir dir;
    struct Case {
        std::string file, codec;
        int tolerance;  // per channel, after decoding
    } cases[] = {{"lossless.mkv", "ffv1", 0}, {"camera.avi", "mjpeg", 40}, {"phone.mp4", "libx264", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        std::string error;
        ASSERT_TRUE(turntable::EncodeVideo(*frames, dir.File(c.file), c.codec, &error)) << error;
        std::vector<uint8_t> bgr = sample_video::DecodeBgr(dir.File(c.file), true);
        const size_t frameSize = 96 * 64 * 3;
        ASSERT_EQ(bgr.size(), frameSize * 7);
        std::vector<uint8_t> rgb(frameSize);
        int worst = 0;
        double total = 0;
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error));
            for (size_t i = 0; i < frameSize; i += 3)
                for (int channel = 0; channel < 3; ++channel) {
                    int difference = std::abs(int(bgr[k * frameSize + i + 2 - channel]) - int(rgb[i + channel]));
                    worst = std::max(worst, difference);
                    total += difference;
                }
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_LT(total / (frameSize * 7), 3);
    }
}

TEST(TurntableVideo, FailedEncodingSaysWhyAndLeavesNoFile) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "no ffmpeg tool";
    Scene scene;
    scene.solids.push_back(Sphere({0, 0, 0}, 10));
    Camera camera;
    camera.width = 32;
    camera.height = 32;
    auto frames = turntable::RenderTurn(scene, camera, 3);
    sample_video::TempDir dir;
    struct stat info;
    std::string error;
    EXPECT_FALSE(turntable::EncodeVideo(*frames, dir.File("a.avi"), "no-such-codec", &error));
    EXPECT_NE(error.find(dir.File("a.avi")), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(stat(dir.File("a.avi").c_str(), &info), 0);
    error.clear();
    EXPECT_FALSE(turntable::EncodeVideo(*frames, dir.File("missing/a.avi"), "mjpeg", &error));
    EXPECT_FALSE(error.empty());
    // A frame that cannot be read stops the encoding.
    turntable::MemoryFrames broken(32, 32, {std::vector<uint8_t>(32 * 32 * 3, 0), std::vector<uint8_t>(5)});
    error.clear();
    EXPECT_FALSE(turntable::EncodeVideo(broken, dir.File("b.mkv"), "ffv1", &error));
    EXPECT_NE(error.find("frame 1"), std::string::npos) << error;
    EXPECT_NE(stat(dir.File("b.mkv").c_str(), &info), 0);
}
#endif

}  // namespace
