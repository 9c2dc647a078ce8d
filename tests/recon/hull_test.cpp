// The hull scan's outcomes besides a mesh, on rendered turns in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

// Checks how a hull scan ends on small turns rendered in memory: no object, stopped, unfit options
// or a finished mesh. A test renders its frames, runs the scan, then compares the returned outcome
// with what the scan left in the result and the error text. Scan passes default callbacks, so a
// test that watches or stops the run calls ScanHull itself. The last test also measures the mesh
// against the solid it was rendered from.
recon::HullOutcome Scan(video_frames::FrameSource& source, const recon::HullOptions& options,
                        recon::HullResult* result, std::string* error) {
    return recon::ScanHull(source, options, recon::HullCallbacks(), result, error);
}

TEST(HullScan, AnEmptyTurnHasNoObject) {
    const turntable::Scene nothing;
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    camera.background = 12;
    auto frames = turntable::RenderTurn(nothing, camera, 8);
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(Scan(*frames, recon::HullOptions(), &result, &error), recon::HullOutcome::NoObject);
    // Two kinds of turn end in NoObject with an empty mesh, and this flag tells them apart: true
    // here, where no frame shows anything, and false in the next test.
    EXPECT_TRUE(result.silhouettesEmpty);
    EXPECT_TRUE(result.mesh.triangles.empty());
}

TEST(HullScan, AFrameThatShowsNothingLeavesNoHull) {
    const turntable::Scene sphere = OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 15);
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    std::vector<std::vector<uint8_t>> frames;
    // Frame 3 of the six is all zero bytes and the other five show the sphere. One view without
    // the object is enough to leave no hull, though silhouettes were found elsewhere.
    for (int k = 0; k < 6; ++k)
        frames.push_back(k == 3 ? std::vector<uint8_t>(64 * 48 * 3, 0) : turntable::RenderFrame(sphere, camera, k, 6));
    turntable::MemoryFrames source(64, 48, frames);
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(Scan(source, recon::HullOptions(), &result, &error), recon::HullOutcome::NoObject);
    EXPECT_FALSE(result.silhouettesEmpty);
    EXPECT_TRUE(result.mesh.triangles.empty());
}

TEST(HullScan, StopsWhenAsked) {
    const turntable::Scene sphere = OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 20);
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    auto frames = turntable::RenderTurn(sphere, camera, 8);
    std::vector<std::string> stages;
    recon::HullCallbacks callbacks;
    // A stage may report many times, so a name is recorded when it differs from the last one. The
    // comparison is with a std::string, so it goes by text and not by pointer.
    callbacks.progress = [&](const char* stage, int, int) {
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    };
    // Turns true once a second stage has reported, through the list that both lambdas share by
    // reference.
    callbacks.stop = [&] { return stages.size() >= 2; };
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(*frames, recon::HullOptions(), callbacks, &result, &error), recon::HullOutcome::Stopped);
    // A third name here would mean the scan went on to another stage after being asked to stop.
    EXPECT_EQ(stages, (std::vector<std::string>{"reading frames", "silhouettes"}));
}

TEST(HullScan, OptionsThatDoNotFitTheVideoFail) {
    const turntable::Scene sphere = OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 20);
    turntable::Camera camera;
    camera.width = 64;
    camera.height = 48;
    auto frames = turntable::RenderTurn(sphere, camera, 4);
    struct Case {
        recon::HullOptions options;
        const char* says;
    };
    recon::HullOptions axis, resolution, steep, notANumber;
    axis.axisGiven = true;
    // Columns of a 64-pixel-wide frame run from 0 to 63, so 64 is the first whole column outside.
    axis.axisColumn = 64;
    resolution.resolution = 2000;
    steep.pitch = 90;
    // NaN compares false with everything, so a test for pitch below -89 or above 89 would let it
    // through. The range check has to refuse it too.
    notANumber.pitch = std::nan("");
    const Case cases[] = {
        {axis, "the axis column 64 lies outside the 64-pixel-wide frame"},
        {resolution, "the resolution must be 2 to 1024"},
        {steep, "the camera's pitch must be within -89 to 89 degrees"},
        {notANumber, "the camera's pitch must be within -89 to 89 degrees"},
    };
    for (const Case& c : cases) {
        recon::HullResult result;
        std::string error;
        EXPECT_EQ(Scan(*frames, c.options, &result, &error), recon::HullOutcome::Unfit);
        EXPECT_EQ(error, c.says);
    }
}

TEST(HullScan, ATiltedTurnWithItsPitchGiven) {
    // Filmed looking down 15 degrees, the axis 12 px right of the middle and
    // given: the hull is as near the truth as what the silhouettes show.
    const turntable::Scene box = OneSolid(Solid::Kind::Box, {-25, 5, 30}, 30, 40, 22);
    // A focal length of 0 stands for the orthographic camera, and 500 for the pinhole.
    for (double focal : {0.0, 500.0}) {
        SCOPED_TRACE(focal > 0 ? "pinhole" : "orthographic");
        turntable::Camera camera;
        camera.focal = focal;
        camera.pitch = 15;
        camera.axisColumn = 171.5;
        camera.samples = 2;
        auto frames = turntable::RenderTurn(box, camera, 40);
        // Focal length, pitch and axis repeat the camera's values, since the scan is to work from
        // the given geometry.
        recon::HullOptions options;
        options.resolution = 128;
        options.focal = focal;
        options.pitch = 15;
        options.axisGiven = true;
        options.axisColumn = 171.5;
        options.colour = false;
        recon::HullResult result;
        std::string error;
        ASSERT_EQ(Scan(*frames, options, &result, &error), recon::HullOutcome::Done) << error;
        EXPECT_EQ(result.camera.pitch, 15);
        EXPECT_EQ(result.frames, 40);
        const turntable::SurfaceDistance distance = Measure(box, result.mesh);
        // The limits below are set from this floor and not from zero, because silhouettes from 40
        // views needn't pin down the box exactly.
        const turntable::SurfaceDistance floor = turntable::VisualHullFloor(box, camera, 40);
        std::printf("mean %.3f worst %.3f, floor mean %.3f worst %.3f\n", distance.mean, distance.worst, floor.mean,
                    floor.worst);
        EXPECT_LE(distance.mean, floor.mean + 0.5);
        EXPECT_LE(distance.worst, floor.worst + 2.0);
    }
}

}  // namespace
