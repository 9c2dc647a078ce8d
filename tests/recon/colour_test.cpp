// Vertex colours against the truth: rendered turns of solids of different
// colours, each vertex away from the borders between them measured against
// its own solid's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recon/colour.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;

Solid Coloured(Solid::Kind kind, turntable::Point centre, double a, double b, double c, uint8_t red, uint8_t green,
               uint8_t blue) {
    return Solid::Of(kind, centre, a, b, c).Coloured(red, green, blue);
}

// A red box on the axis, a green ball on it and a blue post beside it that
// passes in front of the box and behind it as the turn goes: a frame that
// looks at one of them past the other must not lend it its colour.
turntable::Scene ThreeColours() {
    turntable::Scene scene;
    scene.solids.push_back(Coloured(Solid::Kind::Box, {0, -20, 0}, 35, 45, 30, 220, 50, 40));
    scene.solids.push_back(Coloured(Solid::Kind::Sphere, {0, 50, 0}, 30, 0, 0, 60, 210, 70));
    scene.solids.push_back(Coloured(Solid::Kind::Cylinder, {75, -30, 10}, 16, 40, 0, 70, 100, 240));
    return scene;
}

struct ColourError {
    double mean = 0;   // per channel, over the vertices measured
    double worst = 0;  // largest channel difference
    double most = 0;   // the largest of 99 % of the vertices
    int measured = 0;
};

// Vertices at least `margin` from every solid but their own's surface, on the
// faces that the frames see, against their own solid's colour.
ColourError Measure(const turntable::Scene& scene, const recon::Mesh& mesh, double margin) {
    ColourError error;
    double sum = 0;
    std::vector<double> largest;
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const turntable::Point p{mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z};
        size_t own = 0;
        for (size_t s = 1; s < scene.solids.size(); ++s) {
            if (std::fabs(scene.solids[s].Distance(p)) < std::fabs(scene.solids[own].Distance(p))) own = s;
        }
        bool clear = true;
        for (size_t s = 0; s < scene.solids.size(); ++s) {
            if (s != own && scene.solids[s].Distance(p) < margin) clear = false;
        }
        // A level camera sees no horizontal face squarely: those take their
        // neighbours' colour, which is a guess, not a measure.
        if (!clear || std::fabs(mesh.normals[i].y) > 0.5f) continue;
        const Solid& solid = scene.solids[own];
        const int truth[3] = {solid.red, solid.green, solid.blue};
        const int got[3] = {mesh.colours[i].red, mesh.colours[i].green, mesh.colours[i].blue};
        double vertexWorst = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = std::abs(truth[c] - got[c]);
            sum += d;
            vertexWorst = std::max(vertexWorst, d);
        }
        error.worst = std::max(error.worst, vertexWorst);
        largest.push_back(vertexWorst);
        ++error.measured;
    }
    if (!largest.empty()) {
        std::sort(largest.begin(), largest.end());
        error.most = largest[largest.size() * 99 / 100];
    }
    error.mean = error.measured > 0 ? sum / (3.0 * error.measured) : 0;
    return error;
}

TEST(VertexColours, EachSolidsColourOnItsVertices) {
    struct Case {
        const char* name;
        double focal;
        bool clockwise;
        double pitch;
    } cases[] = {{"orthographic, counter-clockwise", 0, false, 0},
                 {"pinhole, clockwise", 600, true, 0},
                 {"pinhole, looking down 20 degrees", 600, false, 20},
                 {"orthographic, looking down 15 degrees", 0, true, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        turntable::Camera camera;
        camera.focal = c.focal;
        camera.clockwise = c.clockwise;
        camera.pitch = c.pitch;
        camera.shaded = false;
        camera.samples = 2;
        const turntable::Scene scene = ThreeColours();
        auto frames = turntable::RenderTurn(scene, camera, 48);
        recon::HullOptions options;
        options.resolution = 128;
        options.focal = c.focal;
        options.clockwise = c.clockwise;
        options.pitch = c.pitch;
        recon::HullResult result;
        std::string error;
        ASSERT_EQ(recon::ScanHull(*frames, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
            << error;
        ASSERT_EQ(result.mesh.colours.size(), result.mesh.positions.size());
        const ColourError away = Measure(scene, result.mesh, 6.0);
        std::printf("[ colours  ] %s: mean %.2f, 99 %% within %.0f, worst %.0f levels over %d of %zu vertices\n",
                    c.name, away.mean, away.most, away.worst, away.measured, result.mesh.positions.size());
        EXPECT_GT(away.measured, static_cast<int>(result.mesh.positions.size() / 2));
        // A few vertices on the edge of a face that no frame sees squarely
        // take some of their neighbours' colour: the worst is not bounded.
        EXPECT_LT(away.mean, 2.0);
        EXPECT_LE(away.most, 12.0);
    }
}

TEST(VertexColours, ACameraLookingDownSeesTheTopFaces) {
    // A flat square facing up, 80 x 80 at height 0, in four frames of blue:
    // looking down 30 degrees the frames face it by sin 30 = 0.5 and give its
    // inner vertices their colour; level or looking up, no frame sees it and
    // every vertex keeps the unseen grey.
    recon::Mesh square;
    const int n = 9;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            square.positions.push_back(Vec3{-40.0f + 10.0f * i, 0.0f, -40.0f + 10.0f * j});
            square.normals.push_back(Vec3{0.0f, 1.0f, 0.0f});
        }
    }
    for (int j = 0; j + 1 < n; ++j) {
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i;
            square.triangles.push_back(Triangle{a, a + n, a + 1});
            square.triangles.push_back(Triangle{a + 1, a + n, a + n + 1});
        }
    }
    std::vector<recon::ColourFrame> frames(4);
    for (int k = 0; k < 4; ++k) {
        frames[k].frame = k;
        frames[k].width = 160;
        frames[k].height = 120;
        for (int p = 0; p < 160 * 120; ++p) frames[k].rgb.insert(frames[k].rgb.end(), {30, 60, 200});
    }
    struct Case {
        const char* what;
        double pitch, focal;
        bool seen;
    } cases[] = {
        {"orthographic, looking down", 30, 0, true},
        {"orthographic, looking down a little", 15, 0, true},
        {"pinhole, looking down", 30, 400, true},
        {"orthographic, level", 0, 0, false},
        {"orthographic, looking up", -30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recon::Camera camera;
        camera.width = 160;
        camera.height = 120;
        camera.axisColumn = 79.5;
        camera.focal = c.focal;
        camera.pitch = c.pitch;
        recon::Mesh mesh = square;
        recon::ColourMesh(frames, camera, 4, &mesh);
        ASSERT_EQ(mesh.colours.size(), mesh.positions.size());
        for (int j = 1; j + 1 < n; ++j) {
            for (int i = 1; i + 1 < n; ++i) {
                const recon::Colour& got = mesh.colours[j * n + i];
                const int want[3] = {c.seen ? 30 : 128, c.seen ? 60 : 128, c.seen ? 200 : 128};
                EXPECT_EQ(got.red, want[0]) << i << ", " << j;
                EXPECT_EQ(got.green, want[1]) << i << ", " << j;
                EXPECT_EQ(got.blue, want[2]) << i << ", " << j;
            }
        }
    }
}

TEST(VertexColours, NoneWhenNotAsked) {
    turntable::Camera camera;
    camera.shaded = false;
    auto frames = turntable::RenderTurn(ThreeColours(), camera, 12);
    recon::HullOptions options;
    options.resolution = 48;
    options.colour = false;
    recon::HullResult result;
    std::string error;
    ASSERT_EQ(recon::ScanHull(*frames, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
        << error;
    EXPECT_TRUE(result.mesh.colours.empty());
}

// The read keeps colour for frames spread over the turn, each block of
// step x step pixels averaged, shrunk to fit its allowance, and never for a
// closing frame that is dropped.
TEST(VertexColours, FramesKeepTheirColourSmall) {
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    camera.shaded = false;
    auto frames = turntable::RenderTurn(ThreeColours(), camera, 8, true);
    struct Case {
        int wanted;
        size_t allowed;
        int step;
        std::vector<int> kept;
    } cases[] = {
        {4, size_t{1} << 20, 1, {0, 2, 4, 6}},  // of the 9 read, the closing one never
        {3, 3 * 32 * 24 * 3, 2, {0, 3, 6}},
        {3, 3 * 22 * 16 * 3 - 1, 4, {0, 3, 6}},
        {20, size_t{1} << 20, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0, size_t{1} << 20, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        recon::TurnFrames turn;
        turn.colourFramesWanted = c.wanted;
        turn.colourBytesAllowed = c.allowed;
        std::string error;
        ASSERT_EQ(recon::ReadTurn(*frames, &turn, nullptr, &error), recon::ReadOutcome::Done) << error;
        ASSERT_TRUE(turn.closingFrameDropped);
        std::vector<int> kept;
        for (const recon::ColourFrame& f : turn.colour) kept.push_back(f.frame);
        EXPECT_EQ(kept, c.kept);
        for (const recon::ColourFrame& f : turn.colour) {
            ASSERT_EQ(f.step, c.step);
            ASSERT_EQ(f.width, (64 + c.step - 1) / c.step);
            ASSERT_EQ(f.height, (48 + c.step - 1) / c.step);
            std::vector<uint8_t> rgb(64 * 48 * 3);
            ASSERT_TRUE(frames->ReadFrame(f.frame, rgb.data(), &error));
            // A block inside the frame: its pixels' rounded mean.
            const int bc = 5, br = 4;
            for (int i = 0; i < 3; ++i) {
                unsigned sum = 0;
                for (int y = br * c.step; y < (br + 1) * c.step; ++y)
                    for (int x = bc * c.step; x < (bc + 1) * c.step; ++x) sum += rgb[(y * 64 + x) * 3 + i];
                const unsigned n = c.step * c.step;
                EXPECT_EQ(f.rgb[(br * f.width + bc) * 3 + i], (sum + n / 2) / n);
            }
        }
    }
}

}  // namespace
