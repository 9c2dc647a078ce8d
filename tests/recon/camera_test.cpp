// The camera model on points worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "recon/camera.h"

namespace {

// Checks the camera model by projecting points whose pixel positions follow from plain arithmetic.
// A point is first turned about the vertical axis, then tilted by the pitch, then scaled by focal
// over depth, or not at all when focal is 0, and the roll acts on the picture. Each test builds
// its own camera, and the tables fix one row per situation, so a changed sign or order of steps
// shows up as a wrong pixel.
struct Case {
    const char* what;
    double focal, axis;
    bool clockwise;
    int k, frames;
    // Object coordinates before the turn: y points up, against the rows, and z points towards the
    // camera at frame 0.
    double x, y, z;
    double u, v;
};

TEST(Camera, ProjectsPointsWorkedByHand) {
    // A 320 x 240 frame: middle (159.5, 119.5).
    const Case cases[] = {
        {"orthographic, frame 0", 0, 159.5, false, 0, 8, 10, 20, 30, 169.5, 99.5},
        {"orthographic, axis off the middle", 0, 150, false, 0, 8, 10, -20, 30, 160, 139.5},
        {"orthographic, quarter turn: the front moves right", 0, 159.5, false, 2, 8, 10, 20, 30, 189.5, 99.5},
        {"orthographic, quarter turn clockwise: the front moves left", 0, 159.5, true, 2, 8, 10, 20, 30, 129.5, 99.5},
        {"orthographic, half turn", 0, 159.5, false, 4, 8, 10, 20, 30, 149.5, 99.5},
        {"pinhole, a point on the axis at the middle row", 400, 150, false, 0, 8, 0, 0, 0, 150, 119.5},
        {"pinhole, a point nearer the camera looks larger", 400, 150, false, 0, 8, 20, 40, 100, 173.5, 119.5 - 160.0 / 3},
        {"pinhole, quarter turn", 400, 150, false, 2, 8, 0, 0, 100, 250, 119.5},
        {"pinhole, eighth turn clockwise", 400, 159.5, true, 1, 8, 0, 10, 100 * std::sqrt(2.0),
         159.5 - 100 * 400 / 300.0, 119.5 - 10 * 400 / 300.0},
    };
    for (const Case& c : cases) {
        recon::Camera camera;
        camera.width = 320;
        camera.height = 240;
        camera.focal = c.focal;
        camera.axisColumn = c.axis;
        camera.clockwise = c.clockwise;
        // The turn is k/frames of a circle, taking x to x cos + z sin and z to z cos - x sin. The
        // pinhole stands focal in front of the axis, opposite the frame's middle and not the axis
        // column: for (20, 40, 100) at focal 400 and axis 150 the depth is 300, so u = 159.5 +
        // (150 - 159.5 + 20) * 400 / 300 = 173.5.
        const recon::ImagePoint p = recon::Project(camera, recon::TurnOf(camera, c.k, c.frames), c.x, c.y, c.z);
        EXPECT_NEAR(p.u, c.u, 1e-9) << c.what;
        EXPECT_NEAR(p.v, c.v, 1e-9) << c.what;
    }
}

TEST(Camera, PitchLooksDownOnPointsWorkedByHand) {
    // Pitch with sine 0.6, cosine 0.8; a 320 x 240 frame, middle (159.5, 119.5).
    const double down = std::asin(0.6) * 180 / 3.14159265358979323846;
    struct Tilted {
        const char* what;
        double pitch, focal, axis;
        // Frame out of 8, so 2 is a quarter turn.
        int k;
        double x, y, z;
        double u, v;
    };
    const Tilted cases[] = {
        {"orthographic: height seen shortened, nearer points lower", down, 0, 159.5, 0, 10, 20, 30, 169.5, 121.5},
        {"orthographic: the turntable's near edge below the middle", down, 0, 159.5, 0, 0, 0, 50, 159.5, 149.5},
        {"orthographic, looking up: the near edge above", -down, 0, 159.5, 0, 0, 0, 50, 159.5, 89.5},
        {"orthographic, quarter turn", down, 0, 159.5, 2, 10, 20, 30, 189.5, 97.5},
        {"pinhole: the origin on the axis column's middle row", down, 400, 150, 0, 0, 0, 0, 150, 119.5},
        {"pinhole: a near point, depth 320", down, 400, 159.5, 0, 0, 0, 100, 159.5, 194.5},
        {"pinhole: a high point, depth 370", down, 400, 150, 0, 20, 50, 0, 159.5 + 400 * 10.5 / 370,
         119.5 - 400 * 40 / 370.0},
        {"pinhole: on the line of sight through the centre", down, 400, 150, 0, 9.5, -30, -40, 159.5, 119.5},
    };
    for (const Tilted& c : cases) {
        recon::Camera camera;
        camera.width = 320;
        camera.height = 240;
        camera.focal = c.focal;
        camera.axisColumn = c.axis;
        camera.pitch = c.pitch;
        // After the turn, the height seen is 0.8 y - 0.6 z and the depth is focal - (0.6 y + 0.8
        // z). The point (0, 0, 100) at focal 400 has height -60 and depth 320, giving v = 119.5 +
        // 60 * 400 / 320 = 194.5.
        const recon::ImagePoint p = recon::Project(camera, recon::TurnOf(camera, c.k, 8), c.x, c.y, c.z);
        EXPECT_NEAR(p.u, c.u, 1e-9) << c.what;
        EXPECT_NEAR(p.v, c.v, 1e-9) << c.what;
    }
    // The camera's centre: at focal from the line of sight's foot, up the tilt.
    recon::Camera camera;
    camera.width = 320;
    camera.height = 240;
    camera.focal = 400;
    camera.axisColumn = 150;
    camera.pitch = down;
    // With a pinhole the result is the whole vector to the lens, not a unit one: 159.5 - 150
    // across, 400 * 0.6 up and 400 * 0.8 forward.
    const recon::Direction to = recon::TowardsCamera(camera, 0, 0, 0);
    EXPECT_NEAR(to.x, 9.5, 1e-9);
    EXPECT_NEAR(to.y, 240, 1e-9);
    EXPECT_NEAR(to.z, 320, 1e-9);
    // The lens centre itself has depth 0, so it has no image.
    const recon::ImagePoint centre = recon::Project(camera, recon::TurnOf(camera, 0, 8), 9.5, 240, 320);
    EXPECT_FALSE(std::isfinite(centre.u));
    // Distance towards the camera along the tilted line of sight: 50 * 0.6 + 100 * 0.8.
    EXPECT_NEAR(recon::Nearness(camera, 50, 100), 110, 1e-9);
    camera.focal = 0;
    // Without a lens the rays are parallel, so the answer is a unit vector that does not depend on
    // the point.
    const recon::Direction along = recon::TowardsCamera(camera, 5, 6, 7);
    EXPECT_NEAR(along.x, 0, 1e-12);
    EXPECT_NEAR(along.y, 0.6, 1e-12);
    EXPECT_NEAR(along.z, 0.8, 1e-12);
}

TEST(Camera, TurnIsSignedByTheSense) {
    recon::Camera camera;
    camera.width = 64;
    camera.height = 48;
    const recon::Turn ccw = recon::TurnOf(camera, 1, 6);
    camera.clockwise = true;
    const recon::Turn cw = recon::TurnOf(camera, 1, 6);
    // One frame of six is 60 degrees; reversing the sense negates the sine alone.
    EXPECT_NEAR(ccw.cosine, 0.5, 1e-12);
    EXPECT_NEAR(ccw.sine, std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(cw.cosine, 0.5, 1e-12);
    EXPECT_NEAR(cw.sine, -std::sqrt(3.0) / 2, 1e-12);
}

TEST(Camera, PointsAtOrBehindThePinholeAreNotFinite) {
    recon::Camera camera;
    camera.width = 320;
    camera.height = 240;
    camera.focal = 300;
    camera.axisColumn = 159.5;
    const recon::Turn none = recon::TurnOf(camera, 0, 10);
    // Depths 0 and -150. The second needs a check of its own, since dividing by it would give a
    // finite, mirrored point.
    for (double z : {300.0, 450.0}) {
        const recon::ImagePoint p = recon::Project(camera, none, 5, 5, z);
        EXPECT_FALSE(std::isfinite(p.u)) << z;
        EXPECT_FALSE(std::isfinite(p.v)) << z;
    }
}

}  // namespace

namespace {

TEST(Camera, RollTurnsThePictureClockwiseAboutTheAxisPoint) {
    // 30 degrees: sine 1/2, cosine sqrt(3)/2. A point 20 above the axis leans
    // right; one 20 to its right goes down the picture.
    const double h = std::sqrt(3.0) / 2;
    recon::Camera camera;
    camera.width = 320;
    camera.height = 240;
    camera.axisColumn = 170;
    camera.roll = 30;
    const recon::Turn still = recon::TurnOf(camera, 0, 8);
    const recon::ImagePoint up = recon::Project(camera, still, 0, 20, 0);
    EXPECT_NEAR(up.u, 170 + 10, 1e-9);
    EXPECT_NEAR(up.v, 119.5 - 20 * h, 1e-9);
    const recon::ImagePoint right = recon::Project(camera, still, 20, 0, 0);
    EXPECT_NEAR(right.u, 170 + 20 * h, 1e-9);
    EXPECT_NEAR(right.v, 119.5 + 10, 1e-9);
    // The axis's point on the middle row stays, with a pinhole too.
    camera.focal = 400;
    // The roll turns about (170, 119.5), not the frame's middle; about the middle, this point
    // would move to row 119.5 + 10.5 / 2.
    const recon::ImagePoint centre = recon::Project(camera, still, 0, 0, 0);
    EXPECT_NEAR(centre.u, 170, 1e-9);
    EXPECT_NEAR(centre.v, 119.5, 1e-9);
}

}  // namespace
