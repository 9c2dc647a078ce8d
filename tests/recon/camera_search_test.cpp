// The lens found from rendered turns whose camera is known, and what the
// scan makes of it against the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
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

// Scanned with no option, each turn gives its lens (or none), axis and turn,
// and a mesh as close to the truth as with the true camera given.
TEST(CameraSearch, TheLensOfRenderedTurnsWithNothingGiven) {
    struct Case {
        const char* what;
        int width, height;
        double focal;  // times the width; 0: orthographic
        double axisColumn, roll;
        int perTurn, count;
    };
    const Case cases[] = {
        {"orthographic", 320, 240, 0, 159.5, 0, 36, 36},
        {"wide", 320, 240, 1.5, 159.5, 0, 36, 36},
        {"normal, axis off the middle and rolled", 320, 240, 3, 171.5, 2.0, 36, 36},
        {"long, axis off the middle and rolled", 320, 240, 6, 147.5, -1.5, 36, 36},
        {"orthographic, axis off the middle and rolled", 320, 240, 0, 171.5, 2.5, 36, 36},
        {"normal, 1.2 turns", 320, 240, 3, 159.5, 0, 30, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        turntable::Camera camera;
        camera.width = c.width;
        camera.height = c.height;
        camera.focal = c.focal * c.width;
        camera.axisColumn = c.axisColumn;
        camera.roll = c.roll;
        const turntable::Scene scene = Figure(c.height / 240.0);
        auto video = Video(scene, camera, c.perTurn, c.count);

        recon::HullOptions options;
        options.resolution = 96;
        options.colour = false;
        const recon::HullResult found = Scan(*video, options);
        recon::HullOptions given = options;
        given.focal = camera.focal;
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
        EXPECT_NEAR(found.camera.axisColumn, c.axisColumn, 0.3);
        EXPECT_NEAR(found.camera.roll, c.roll, 0.1);
        EXPECT_NEAR(found.framesPerTurn, c.perTurn, 0.002 * c.perTurn);
        const double got = Measure(scene, found.mesh).mean, best = Measure(scene, truth.mesh).mean;
        EXPECT_LE(got, 1.1 * best);
        EXPECT_TRUE(Watertight(found.mesh));
        std::printf("%s: focal %.1f for %.1f, axis %.2f roll %.3f, turn %.3f; mean %.3f px against %.3f\n", c.what,
                    found.camera.focal, camera.focal, found.camera.axisColumn, found.camera.roll, found.framesPerTurn,
                    got, best);
    }
}

}  // namespace
