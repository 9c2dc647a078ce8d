// The camera found from the silhouettes of rendered turns whose camera is
// known: the axis's column and roll.
#include <gtest/gtest.h>

#include <cmath>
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

std::vector<recon::Silhouette> SilhouettesOf(const turntable::Scene& scene, const turntable::Camera& camera,
                                             int frames) {
    auto source = turntable::RenderTurn(scene, camera, frames);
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
    struct Case {
        double focal, axisColumn, roll;
    };
    const Case cases[] = {
        {0, 171.5, 2.0},      // orthographic, 12 px right of the middle
        {0, 147.25, -3.0},    // left, rolled the other way
        {0, 159.5, 0},        // upright at the middle
        {420, 171.5, 1.5},    // wide lens
        {1600, 150.0, -2.5},  // long lens
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("focal " + std::to_string(c.focal) + " axis " + std::to_string(c.axisColumn) + " roll " +
                     std::to_string(c.roll));
        turntable::Camera camera;
        camera.focal = c.focal;
        camera.axisColumn = c.axisColumn;
        camera.roll = c.roll;
        recon::AxisLine axis;
        ASSERT_TRUE(recon::EstimateAxis(SilhouettesOf(Figure(), camera, 48), c.focal, &axis));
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

}  // namespace
