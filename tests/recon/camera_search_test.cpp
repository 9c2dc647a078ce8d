// The lens found from rendered turns whose camera is known, and what the
// scan makes of it against the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recon/camera_search.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

// A box off the axis under a sphere off it the other way (no symmetry of its
// own), scaled to the frame's height.
turntable::Scene Figure(double scale = 1) {
    turntable::Scene scene = OneSolid(Solid::Kind::Box, {28, -30, 6}, 24, 40, 18);
    scene.solids.push_back(OneSolid(Solid::Kind::Sphere, {-18, 42, 10}, 30).solids[0]);
    for (Solid& s : scene.solids) {
        s.centre = {s.centre.x * scale, s.centre.y * scale, s.centre.z * scale};
        s.a *= scale;
        s.b *= scale;
        s.c *= scale;
    }
    return scene;
}

// `count` frames of a turntable that turns once in `perTurn` frames.
std::unique_ptr<turntable::MemoryFrames> Video(const turntable::Scene& scene, const turntable::Camera& camera,
                                               int perTurn, int count) {
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < count; ++k) frames.push_back(turntable::RenderFrame(scene, camera, k, perTurn));
    return std::make_unique<turntable::MemoryFrames>(camera.width, camera.height, frames);
}

recon::HullResult Scan(video_frames::FrameSource& source, const recon::HullOptions& options) {
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(source, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
        << error;
    return result;
}

struct Filmed {
    const char* what;
    double focal;  // times the width; 0: orthographic
    double axisColumn, roll, pitch;
    int perTurn = 36, count = 36;
};

// Scanned with no option, the turn gives its lens (or none), tilt, axis and
// turn, and a mesh as close to the truth as with the true camera given.
void ExpectFoundAsFilmed(const Filmed& c) {
    SCOPED_TRACE(c.what);
    turntable::Camera camera;
    camera.focal = c.focal * camera.width;
    camera.axisColumn = c.axisColumn;
    camera.roll = c.roll;
    camera.pitch = c.pitch;
    const turntable::Scene scene = Figure();
    auto video = Video(scene, camera, c.perTurn, c.count);

    recon::HullOptions options;
    options.resolution = 96;
    options.colour = false;
    const recon::HullResult found = Scan(*video, options);
    recon::HullOptions given = options;
    given.focal = camera.focal;
    given.pitch = c.pitch;
    given.axisGiven = true;
    given.axisColumn = c.axisColumn;
    given.roll = c.roll;
    given.turnFrames = c.perTurn;
    const recon::HullResult truth = Scan(*video, given);

    if (c.focal == 0) {
        EXPECT_EQ(found.camera.focal, 0);
    } else {
        EXPECT_NEAR(found.camera.focal, camera.focal, 0.05 * camera.focal);
    }
    EXPECT_NEAR(found.camera.pitch, c.pitch, 0.5);
    EXPECT_NEAR(found.camera.axisColumn, c.axisColumn, 0.3);
    EXPECT_NEAR(found.camera.roll, c.roll, 0.1);
    EXPECT_NEAR(found.framesPerTurn, c.perTurn, 0.002 * c.perTurn);
    const double got = Measure(scene, found.mesh).mean, best = Measure(scene, truth.mesh).mean;
    EXPECT_LE(got, 1.1 * best);
    EXPECT_TRUE(Watertight(found.mesh));
    std::printf("%s: focal %.1f for %.1f, pitch %.2f, axis %.2f, roll %.3f, turn %.3f; mean %.3f px, %.3f with the truth\n",
                c.what, found.camera.focal, camera.focal, found.camera.pitch, found.camera.axisColumn,
                found.camera.roll, found.framesPerTurn, got, best);
}

TEST(CameraSearch, LevelCamerasFromWideToOrthographic) {
    const Filmed cases[] = {
        {"orthographic", 0, 159.5, 0, 0},
        {"orthographic, axis off the middle and rolled", 0, 171.5, 2.5, 0},
        {"wide", 1.5, 159.5, 0, 0},
        {"normal, axis off the middle and rolled", 3, 171.5, 2.0, 0},
        {"long, axis off the middle and rolled", 6, 147.5, -1.5, 0},
        {"normal, 1.2 turns", 3, 159.5, 0, 0, 30, 36},
    };
    for (const Filmed& c : cases) ExpectFoundAsFilmed(c);
}

TEST(CameraSearch, CamerasLookingDown) {
    const Filmed cases[] = {
        {"orthographic", 0, 159.5, 0, 15},
        {"wide, looking down more", 1.5, 159.5, 0, 20},
        {"normal, axis off the middle", 3, 171.5, 0, 12},
        {"long, axis off the middle and rolled", 6, 171.5, 1.5, 10},
    };
    for (const Filmed& c : cases) ExpectFoundAsFilmed(c);
}

// Given, the focal length and pitch are the scan's own, untouched.
TEST(CameraSearch, GivenValuesAreKept) {
    turntable::Camera camera;
    camera.width = 160;
    camera.height = 120;
    camera.focal = 480;
    camera.pitch = 12;
    const turntable::Scene scene = Figure(0.5);
    auto video = Video(scene, camera, 24, 24);
    struct Case {
        std::optional<double> focal, pitch;
    } cases[] = {{700.0, std::nullopt}, {std::nullopt, 5.0}, {0.0, 0.0}, {480.0, 12.0}};
    for (const Case& c : cases) {
        recon::HullOptions options;
        options.resolution = 48;
        options.colour = false;
        options.focal = c.focal;
        options.pitch = c.pitch;
        const recon::HullResult result = Scan(*video, options);
        if (c.focal) {
            EXPECT_EQ(result.camera.focal, *c.focal);
        } else {
            EXPECT_NEAR(result.camera.focal, 480, 0.1 * 480);
        }
        if (c.pitch) {
            EXPECT_EQ(result.camera.pitch, *c.pitch);
        } else {
            // Found through the wrong lens, but found.
            EXPECT_GT(result.camera.pitch, 5);
        }
    }
}

// A ball on the axis looks the same through every lens and tilt: nothing
// tells them, and the scan takes it level and orthographic, as it is.
TEST(CameraSearch, WhatTheOutlinesCannotTellIsLevelAndOrthographic) {
    turntable::Camera camera;
    camera.width = 160;
    camera.height = 120;
    auto video = Video(OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 40), camera, 24, 24);
    recon::HullOptions options;
    options.resolution = 48;
    options.colour = false;
    const recon::HullResult result = Scan(*video, options);
    EXPECT_EQ(result.camera.focal, 0);
    EXPECT_EQ(result.camera.pitch, 0);
}

TEST(CameraSearch, StopsWhenAsked) {
    turntable::Camera camera;
    camera.width = 160;
    camera.height = 120;
    camera.focal = 400;
    auto video = Video(Figure(0.5), camera, 24, 24);
    recon::HullCallbacks callbacks;
    int asked = 0;
    callbacks.progress = [&](const char* stage, int, int) { asked += std::string(stage) == "camera"; };
    callbacks.stop = [&] { return asked >= 3; };
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(*video, recon::HullOptions(), callbacks, &result, &error), recon::HullOutcome::Stopped);
    EXPECT_EQ(asked, 3);
}

}  // namespace
