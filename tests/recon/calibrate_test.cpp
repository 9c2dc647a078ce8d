// The camera found from the silhouettes of rendered turns whose camera is
// known: the axis's column and roll.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recon/calibrate.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

// A box off the axis under a sphere off it the other way: no mirror plane of
// its own, so only the sweep of a whole turn is symmetric about the axis.
turntable::Scene Figure() {
    turntable::Scene scene = OneSolid(Solid::Kind::Box, {28, -30, 6}, 24, 40, 18);
    scene.solids.push_back(OneSolid(Solid::Kind::Sphere, {-18, 42, 10}, 30).solids[0]);
    return scene;
}

// `count` frames of a turntable that turns `turns` times in `perTurns` frames.
std::unique_ptr<turntable::MemoryFrames> Video(const turntable::Scene& scene, const turntable::Camera& camera,
                                               int perTurns, int count, int turns = 1) {
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < count; ++k) frames.push_back(turntable::RenderFrame(scene, camera, turns * k, perTurns));
    return std::make_unique<turntable::MemoryFrames>(camera.width, camera.height, frames);
}

std::vector<recon::Silhouette> SilhouettesOf(const turntable::Scene& scene, const turntable::Camera& camera,
                                             int frames, int perTurn = 0, int turns = 1) {
    auto source = Video(scene, camera, perTurn > 0 ? perTurn : frames, frames, turns);
    std::vector<std::vector<uint8_t>> greys;
    std::vector<uint8_t> rgb(static_cast<size_t>(camera.width) * camera.height * 3);
    std::string error;
    for (int k = 0; k < frames; ++k) {
        source->ReadFrame(k, rgb.data(), &error);
        greys.push_back(GreyOfFrame(rgb));
    }
    std::vector<recon::Silhouette> silhouettes;
    for (int k = 0; k < frames; ++k) silhouettes.push_back(SilhouetteOf(greys, camera.width, camera.height, k));
    return silhouettes;
}

TEST(Calibrate, AxisAndRollFromTheSweptSilhouettes) {
    // A box off the axis sweeps a rectangle wider than tall: rolled, the rows
    // through its top and bottom corners meet a corner's edge, far from the
    // middle.
    const turntable::Scene wide = OneSolid(Solid::Kind::Box, {40, 10, -25}, 30, 45, 20);
    struct Case {
        double focal, axisColumn, roll;
        const turntable::Scene* scene = nullptr;  // the figure unless given
    };
    const Case cases[] = {
        {0, 171.5, 2.0},      // orthographic, 12 px right of the middle
        {0, 147.25, -3.0},    // left, rolled the other way
        {0, 159.5, 0},        // upright at the middle
        {420, 171.5, 1.5},    // wide lens
        {1600, 150.0, -2.5},  // long lens
        {0, 159.5, 1.0, &wide},
        {0, 171.5, -2.5, &wide},
        {600, 150.0, 2.5, &wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("focal " + std::to_string(c.focal) + " axis " + std::to_string(c.axisColumn) + " roll " +
                     std::to_string(c.roll) + (c.scene ? ", the wide box" : ""));
        turntable::Camera camera;
        camera.focal = c.focal;
        camera.axisColumn = c.axisColumn;
        camera.roll = c.roll;
        recon::AxisLine axis;
        ASSERT_TRUE(recon::EstimateAxis(SilhouettesOf(c.scene ? *c.scene : Figure(), camera, 48), c.focal, &axis));
        EXPECT_NEAR(axis.column, c.axisColumn, 0.3);
        EXPECT_NEAR(axis.roll, c.roll, 0.1);
    }
}

TEST(Calibrate, NoAxisWhenTheUnionFillsEveryRow) {
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    // Wider than the frame: every row touches both sides.
    const turntable::Scene wide = OneSolid(Solid::Kind::Box, {0, 0, 0}, 60, 30, 10);
    recon::AxisLine axis;
    EXPECT_FALSE(recon::EstimateAxis(SilhouettesOf(wide, camera, 8), 0, &axis));
}

recon::HullResult Scan(const turntable::Scene& scene, const turntable::Camera& camera, int frames,
                       const recon::HullOptions& options) {
    auto source = turntable::RenderTurn(scene, camera, frames);
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(*source, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
        << error;
    return result;
}

// Scanned with no option, a rolled turn with the axis off the middle comes
// out as well as with its true axis and roll given.
TEST(Calibrate, ARolledTurnScansAsWellAsWithItsTrueAxisGiven) {
    const turntable::Scene scene = Figure();
    for (double focal : {0.0, 600.0}) {
        SCOPED_TRACE("focal " + std::to_string(focal));
        turntable::Camera camera;
        camera.focal = focal;
        camera.axisColumn = 171.5;
        recon::HullOptions options;
        options.resolution = 96;
        options.focal = focal;
        camera.roll = 2.5;
        recon::HullOptions given = options;
        given.axisGiven = true;
        given.axisColumn = camera.axisColumn;
        given.roll = camera.roll;
        const turntable::SurfaceDistance truth = Measure(scene, Scan(scene, camera, 36, given).mesh);

        const recon::HullResult found = Scan(scene, camera, 36, options);
        EXPECT_NEAR(found.camera.axisColumn, 171.5, 0.3);
        EXPECT_NEAR(found.camera.roll, 2.5, 0.1);
        const turntable::SurfaceDistance got = Measure(scene, found.mesh);
        EXPECT_LE(got.mean, 1.1 * truth.mean) << "against " << truth.mean;
        EXPECT_TRUE(Watertight(found.mesh));
    }
}

TEST(Calibrate, AGivenAxisOverridesTheEstimate) {
    turntable::Camera camera;
    camera.width = 160;
    camera.height = 120;
    camera.axisColumn = 85.5;
    camera.roll = 2;
    recon::HullOptions options;
    options.resolution = 32;
    options.axisGiven = true;
    options.axisColumn = 79.5;
    const recon::HullResult result = Scan(OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 30), camera, 12, options);
    EXPECT_EQ(result.camera.axisColumn, 79.5);
    EXPECT_EQ(result.camera.roll, 0);
}

// Small scenes for a 200 x 160 frame with the axis at column 104.5.
enum class Small { Figure, Sphere, Box };
turntable::Scene SmallScene(Small which) {
    switch (which) {
    case Small::Sphere:
        return OneSolid(Solid::Kind::Sphere, {20, 0, 8}, 14);
    case Small::Box:
        return OneSolid(Solid::Kind::Box, {20, 0, 8}, 14, 30, 9);
    case Small::Figure:
        break;
    }
    turntable::Scene scene = Figure();
    for (Solid& solid : scene.solids) solid.centre = {solid.centre.x * 0.5, solid.centre.y * 0.5, solid.centre.z * 0.5};
    for (Solid& solid : scene.solids) solid.a *= 0.5, solid.b *= 0.5, solid.c *= 0.5;
    return scene;
}

turntable::Camera SmallCamera(double focal) {
    turntable::Camera camera;
    camera.width = 200;
    camera.height = 160;
    camera.focal = focal;
    camera.axisColumn = 104.5;
    return camera;
}

TEST(Calibrate, FramesPerTurnFromTheRepeatOfTheFirstFrame) {
    struct Case {
        Small scene;
        double focal;
        int perTurns, turns, count;  // `turns` turns in `perTurns` frames
        recon::TurnLength::Kind kind;
        double degrees;
    };
    using Kind = recon::TurnLength::Kind;
    const Case cases[] = {
        {Small::Figure, 0, 40, 1, 48, Kind::Whole, 432},    // 1.2 turns
        {Small::Figure, 600, 40, 1, 48, Kind::Whole, 432},  // the same through a pinhole
        {Small::Figure, 0, 81, 2, 49, Kind::Whole, 435.6},  // 40.5 frames a turn
        {Small::Figure, 300, 81, 2, 49, Kind::Whole, 435.6},
        {Small::Figure, 0, 40, 1, 40, Kind::Whole, 360},    // one turn exactly
        {Small::Figure, 0, 40, 1, 90, Kind::Whole, 810},    // more than two turns: the first
        {Small::Figure, 0, 40, 1, 30, Kind::Short, 270},    // three quarters
        {Small::Figure, 600, 40, 1, 30, Kind::Short, 270},
        // Turns of a fraction of a frame. A sphere off the axis moves its
        // outline along a bent path, slowest near where frame 0 shows it.
        {Small::Sphere, 0, 81, 2, 49, Kind::Whole, 435.6},
        {Small::Sphere, 0, 145, 4, 84, Kind::Whole, 834.2},
        {Small::Sphere, 300, 203, 4, 61, Kind::Whole, 432.7},
        {Small::Sphere, 600, 81, 2, 94, Kind::Whole, 835.6},
        {Small::Box, 0, 81, 2, 49, Kind::Whole, 435.6},
        {Small::Box, 0, 203, 4, 117, Kind::Whole, 830.0},
        {Small::Box, 300, 145, 4, 44, Kind::Whole, 437.0},
        {Small::Box, 600, 203, 4, 61, Kind::Whole, 432.7},
        {Small::Box, 600, 145, 4, 84, Kind::Whole, 834.2},
        {Small::Figure, 0, 145, 4, 44, Kind::Whole, 437.0},
        {Small::Figure, 0, 203, 4, 61, Kind::Whole, 432.7},
        {Small::Figure, 300, 81, 2, 94, Kind::Whole, 835.6},
        {Small::Figure, 600, 203, 4, 117, Kind::Whole, 830.0},
    };
    for (const Case& c : cases) {
        const double perTurn = static_cast<double>(c.perTurns) / c.turns;
        SCOPED_TRACE("scene " + std::to_string(static_cast<int>(c.scene)) + ", focal " + std::to_string(c.focal) +
                     ", " + std::to_string(c.count) + " frames of " + std::to_string(perTurn));
        const turntable::Camera camera = SmallCamera(c.focal);
        const recon::TurnLength turn =
            recon::EstimateTurn(SilhouettesOf(SmallScene(c.scene), camera, c.count, c.perTurns, c.turns), 104.5);
        EXPECT_EQ(turn.kind, c.kind);
        if (c.kind == Kind::Whole) {
            EXPECT_NEAR(turn.frames, perTurn, 0.002 * perTurn);
        }
        EXPECT_NEAR(turn.degrees, c.degrees, c.kind == Kind::Whole ? 1.0 : 10.0);
    }
}

// However near the lens, a video of more than a turn is known for one, by
// the first frame's repeat and its mirror image half way there (which a
// lens shows smaller or larger, as the object stands behind the axis rather
// than before it); one of a turn exactly is never taken for more.
TEST(Calibrate, WholeTurnsThroughAnyLens) {
    using Kind = recon::TurnLength::Kind;
    constexpr int kPerTurn = 40;
    for (Small scene : {Small::Figure, Small::Sphere, Small::Box})
        for (double focal : {0.0, 300.0, 600.0, 1500.0})
            for (double turns : {1.0, 1.2, 2.3}) {
                const int count = static_cast<int>(std::lround(kPerTurn * turns));
                SCOPED_TRACE("scene " + std::to_string(static_cast<int>(scene)) + ", focal " + std::to_string(focal) +
                             ", " + std::to_string(count) + " frames");
                const recon::TurnLength turn =
                    recon::EstimateTurn(SilhouettesOf(SmallScene(scene), SmallCamera(focal), count, kPerTurn), 104.5);
                EXPECT_EQ(turn.kind, Kind::Whole);
                EXPECT_NEAR(turn.frames, kPerTurn, 0.002 * kPerTurn);
                EXPECT_NEAR(turn.degrees, 360 * turns, 1.0);
            }
}

// Where the mirror image cannot tell, the rays through the outlines do: a
// deep object near a wide lens (its far side more than a change of scale
// from the mirror image) turning more than once, and a box on the axis that
// is its own mirror image and alike after half a turn, turning once, whose
// first frames barely differ. Placed by the wrong turn, every frame's
// outline disagrees with the others'.
TEST(Calibrate, TheRaysTellATurnWhereTheMirrorCannot) {
    turntable::Scene deep = OneSolid(Solid::Kind::Box, {15, -40, 10}, 45, 35, 30);
    deep.solids.push_back(OneSolid(Solid::Kind::Sphere, {-30, 40, -10}, 30).solids[0]);
    const turntable::Scene onAxis = OneSolid(Solid::Kind::Box, {0, 0, 0}, 30, 25, 12);
    struct Case {
        const char* what;
        const turntable::Scene* scene;
        int width, height;
        double focal;
        int perTurns, turns, count, from;  // frames `from` on of `turns` turns in `perTurns` frames
    };
    const Case cases[] = {
        {"deep, 2.47 turns", &deep, 320, 240, 300, 81, 2, 100, 0},
        {"deep, 1.2 turns", &deep, 320, 240, 300, 40, 1, 48, 0},
        {"deep, one turn", &deep, 320, 240, 300, 60, 1, 60, 0},
        {"deep, 1.2 turns, a longer lens", &deep, 320, 240, 600, 40, 1, 48, 0},
        {"on the axis, one turn", &onAxis, 200, 160, 0, 40, 1, 40, 0},
        {"on the axis, one turn, near lens", &onAxis, 200, 160, 300, 36, 1, 36, 0},
        {"on the axis, one turn, long lens", &onAxis, 200, 160, 600, 45, 1, 45, 0},
        {"on the axis turned 20 degrees, one turn", &onAxis, 200, 160, 0, 36, 1, 36, 2},
        {"on the axis turned 20 degrees, one turn, lens", &onAxis, 200, 160, 600, 40, 1, 40, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        turntable::Camera camera;
        camera.width = c.width;
        camera.height = c.height;
        camera.focal = c.focal;
        std::vector<std::vector<uint8_t>> frames;
        for (int k = 0; k < c.count; ++k)
            frames.push_back(turntable::RenderFrame(*c.scene, camera, c.turns * (k + c.from), c.perTurns));
        turntable::MemoryFrames video(c.width, c.height, frames);
        recon::HullOptions options;
        options.resolution = 32;
        options.colour = false;
        recon::HullResult result;
        std::string error;
        ASSERT_EQ(recon::ScanHull(video, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
            << error;
        const double perTurn = static_cast<double>(c.perTurns) / c.turns;
        EXPECT_NEAR(result.framesPerTurn, perTurn, 0.002 * perTurn);
        EXPECT_EQ(result.frames, std::min(c.count, static_cast<int>(std::lround(perTurn))));
    }
}

// A turn of 40.5 frames found from the video places the frames as well as
// the true length given: the mesh comes out as close to the surface.
TEST(Calibrate, AFoundFractionalTurnScansAsWellAsTheTrueOne) {
    struct Case {
        Small scene;
        double focal;
    };
    const Case cases[] = {{Small::Sphere, 0}, {Small::Sphere, 600}, {Small::Figure, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scene " + std::to_string(static_cast<int>(c.scene)) + ", focal " + std::to_string(c.focal));
        const turntable::Scene scene = SmallScene(c.scene);
        auto video = Video(scene, SmallCamera(c.focal), 81, 49, 2);
        auto scan = [&](double turnFrames, recon::HullResult* result) {
            recon::HullOptions options;
            options.resolution = 64;
            options.focal = c.focal;
            options.turnFrames = turnFrames;
            std::string error;
            EXPECT_EQ(recon::ScanHull(*video, options, recon::HullCallbacks(), result, &error),
                      recon::HullOutcome::Done)
                << error;
            return Measure(scene, result->mesh).mean;
        };
        recon::HullResult found, truth;
        const double foundError = scan(0, &found), trueError = scan(40.5, &truth);
        EXPECT_NEAR(found.framesPerTurn, 40.5, 0.002 * 40.5);
        EXPECT_LE(foundError, 1.1 * trueError) << "found " << found.framesPerTurn;
    }
}

TEST(Calibrate, AnObjectAlikeAllRoundTakesTheVideoForOneTurn) {
    turntable::Camera camera;
    camera.width = 96;
    camera.height = 72;
    const recon::TurnLength turn =
        recon::EstimateTurn(SilhouettesOf(OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 20), camera, 30, 24), 47.5);
    EXPECT_EQ(turn.kind, recon::TurnLength::Kind::Unknown);
    EXPECT_EQ(turn.frames, 30);
}

TEST(Calibrate, ALongerVideoScansItsFirstTurnAndAShortOneIsRefused) {
    turntable::Camera camera;
    camera.width = 200;
    camera.height = 160;
    camera.axisColumn = 104.5;
    const turntable::Scene scene = OneSolid(Solid::Kind::Box, {20, 0, 8}, 14, 30, 9);
    recon::HullOptions options;
    options.resolution = 64;
    std::string error;

    recon::HullResult once, longer;
    auto turn = Video(scene, camera, 36, 36);
    ASSERT_EQ(recon::ScanHull(*turn, options, recon::HullCallbacks(), &once, &error), recon::HullOutcome::Done);
    auto more = Video(scene, camera, 36, 44);
    ASSERT_EQ(recon::ScanHull(*more, options, recon::HullCallbacks(), &longer, &error), recon::HullOutcome::Done);
    EXPECT_EQ(longer.frames, 36);
    EXPECT_EQ(longer.videoFrames, 44);
    EXPECT_NEAR(longer.framesPerTurn, 36, 0.002 * 36);
    EXPECT_LE(Measure(scene, longer.mesh).mean, 1.1 * Measure(scene, once.mesh).mean);

    // 40.5 frames a turn: each frame placed by the fraction, found or given,
    // as the turn's true length places it. Rounded to 40 or 41 frames a
    // turn, the last frames would stand 4 degrees off and carve the object.
    auto fraction = Video(scene, camera, 81, 49, 2);
    auto scan = [&](double turnFrames, recon::HullResult* result) {
        recon::HullOptions given = options;
        given.turnFrames = turnFrames;
        std::string why;
        EXPECT_EQ(recon::ScanHull(*fraction, given, recon::HullCallbacks(), result, &why), recon::HullOutcome::Done)
            << why;
        return Measure(scene, result->mesh).mean;
    };
    recon::HullResult found, truth, rounded;
    const double foundError = scan(0, &found), trueError = scan(40.5, &truth);
    EXPECT_NEAR(found.framesPerTurn, 40.5, 0.002 * 40.5);
    EXPECT_EQ(truth.framesPerTurn, 40.5);
    EXPECT_LE(foundError, 1.1 * trueError);
    EXPECT_GT(scan(40, &rounded), 2 * trueError);
    EXPECT_GT(scan(41, &rounded), 2 * trueError);

    // Forced: the whole video as one turn, or fewer frames than it has.
    recon::HullOptions forced = options;
    forced.turnFrames = 30;
    recon::HullResult result;
    ASSERT_EQ(recon::ScanHull(*more, forced, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done);
    EXPECT_EQ(result.frames, 30);
    forced.turnFrames = 45;
    EXPECT_EQ(recon::ScanHull(*more, forced, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Unfit);
    EXPECT_NE(error.find("more than the video's 44 frames"), std::string::npos) << error;

    auto part = Video(scene, camera, 36, 27);
    EXPECT_EQ(recon::ScanHull(*part, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Failed);
    int degrees = 0;
    ASSERT_EQ(std::sscanf(error.c_str(), "the video covers about %d degrees of a turn", &degrees), 1) << error;
    EXPECT_NEAR(degrees, 270, 10);
}

}  // namespace
