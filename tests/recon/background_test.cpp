// The object told from a picture of the empty turntable: each frame's colour
// difference from it, its median from a video, and scans of the same scene on
// a textured backdrop (with its picture) against the scene on black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh_facts.h"
#include "recon/background.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

TEST(Background, DifferenceIsTheColourDistanceInGreySteps) {
    struct Case {
        uint8_t frame[3], background[3];
        uint8_t difference;
    } cases[] = {
        {{90, 90, 90}, {30, 30, 30}, 60},     // a grey step is its own size
        {{30, 30, 30}, {90, 90, 90}, 60},     // either way
        {{255, 255, 255}, {0, 0, 0}, 255},    // the largest
        {{120, 40, 40}, {40, 120, 40}, 65},   // red on green: sqrt(2 * 80^2 / 3) = 65.3
        {{43, 44, 40}, {40, 40, 40}, 3},      // sqrt((9 + 16) / 3) = 2.89
        {{200, 10, 10}, {200, 10, 10}, 0},
    };
    for (const Case& c : cases) {
        uint8_t got = 1;
        recon::DifferenceFrom(c.frame, c.background, 1, &got);
        EXPECT_EQ(got, c.difference) << int(c.frame[0]) << "," << int(c.frame[1]) << "," << int(c.frame[2]);
    }
    // In proportion to how much of a pixel the object covers: a quarter of
    // the way from the background's colour to the object's is a quarter of
    // the whole difference.
    const uint8_t backdrop[3] = {40, 100, 60}, object[3] = {200, 180, 20}, quarter[3] = {80, 120, 50};
    uint8_t whole = 0, part = 0;
    recon::DifferenceFrom(object, backdrop, 1, &whole);
    recon::DifferenceFrom(quarter, backdrop, 1, &part);
    EXPECT_EQ(whole, 106);  // sqrt((160^2 + 80^2 + 40^2) / 3) = 105.8
    EXPECT_EQ(part, 26);    // sqrt((40^2 + 20^2 + 10^2) / 3) = 26.46, a quarter of it
}

TEST(Background, FromAVideoTheMedianOfItsFrames) {
    // Three frames of one backdrop and two with a shadow passing over part of
    // it: the median is the backdrop.
    turntable::Camera camera;
    camera.width = 32;
    camera.height = 16;
    camera.background = 20;
    camera.checks = 4;
    const std::vector<uint8_t> backdrop = turntable::RenderBackdrop(camera);
    std::vector<std::vector<uint8_t>> frames(5, backdrop);
    for (int k : {1, 3})
        for (size_t i = 0; i < frames[k].size() / 2; ++i) frames[k][i] = static_cast<uint8_t>(frames[k][i] / 2 + k);
    turntable::MemoryFrames video(32, 16, frames);
    recon::BackgroundPicture picture;
    std::string error;
    ASSERT_TRUE(recon::BackgroundFromVideo(video, "empty.avi", 32, 16, &picture, &error)) << error;
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 16);
    EXPECT_EQ(picture.rgb, backdrop);

    struct Bad {
        int width, height;
        std::vector<std::vector<uint8_t>> frames;
        const char* says;
    } bads[] = {
        {64, 16, frames, "the background empty.avi is 32 x 16, the video's frames are 64 x 16"},
        {32, 16, {}, "the background empty.avi holds no frames"},
    };
    for (const Bad& b : bads) {
        turntable::MemoryFrames source(32, 16, b.frames);
        EXPECT_FALSE(recon::BackgroundFromVideo(source, "empty.avi", b.width, b.height, &picture, &error));
        EXPECT_EQ(error, b.says);
    }
}

// A box with a ball on top, off the axis: no silhouette is one circle.
turntable::Scene BoxAndBall() {
    turntable::Scene scene;
    scene.solids.push_back(Solid::Of(Solid::Kind::Box, {10, -30, 5}, 35, 40, 30));
    scene.solids.push_back(Solid::Of(Solid::Kind::Sphere, {5, 35, 0}, 30));
    return scene;
}

turntable::Camera Backdrop(int level, int checks, int contrast) {
    turntable::Camera camera;
    camera.background = static_cast<uint8_t>(level);
    camera.checks = checks;
    camera.contrast = contrast;
    return camera;
}

recon::BackgroundPicture PictureOf(const turntable::Camera& camera) {
    recon::BackgroundPicture picture;
    picture.width = camera.width;
    picture.height = camera.height;
    picture.rgb = turntable::RenderBackdrop(camera);
    return picture;
}

struct Scanned {
    recon::HullOutcome outcome = recon::HullOutcome::Failed;
    recon::HullResult result;
    std::string error;
    turntable::SurfaceDistance distance;
};

Scanned ScanOf(const turntable::Scene& scene, const turntable::Camera& camera, int frames,
               const recon::BackgroundPicture* background) {
    auto video = turntable::RenderTurn(scene, camera, frames);
    recon::HullOptions options;
    options.resolution = 160;
    options.colour = false;
    options.background = background;
    Scanned s;
    s.outcome = recon::ScanHull(*video, options, recon::HullCallbacks(), &s.result, &s.error);
    if (s.outcome == recon::HullOutcome::Done) s.distance = Measure(scene, s.result.mesh);
    return s;
}

TEST(Background, TexturedBackdropWithItsPictureScansAsOnBlack) {
    struct Case {
        const char* what;
        turntable::Scene scene;
        turntable::Camera textured;
    } cases[] = {
        {"box and ball, 10-pixel checks", BoxAndBall(), Backdrop(30, 10, 60)},
        {"box and ball, 7-pixel checks", BoxAndBall(), Backdrop(30, 7, 60)},
        {"sphere, 23-pixel checks of more contrast", OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 80),
         Backdrop(30, 23, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned black = ScanOf(c.scene, turntable::Camera(), 48, nullptr);
        ASSERT_EQ(black.outcome, recon::HullOutcome::Done) << black.error;
        EXPECT_FALSE(black.result.byBackground);
        const recon::BackgroundPicture picture = PictureOf(c.textured);
        const Scanned textured = ScanOf(c.scene, c.textured, 48, &picture);
        ASSERT_EQ(textured.outcome, recon::HullOutcome::Done) << textured.error;
        EXPECT_TRUE(textured.result.byBackground);
        const mesh_facts::Facts facts = mesh_facts::Examine(textured.result.mesh);
        EXPECT_TRUE(facts.closed);
        EXPECT_GT(facts.volume, 0);
        EXPECT_LE(textured.distance.mean, 1.1 * black.distance.mean);
        EXPECT_LE(textured.distance.worst, black.distance.worst + 0.25);
        std::printf("%s: on black mean %.4f worst %.3f px; textured, with its picture, mean %.4f worst %.3f px\n",
                    c.what, black.distance.mean, black.distance.worst, textured.distance.mean,
                    textured.distance.worst);
    }
}

TEST(Background, ABusyBackdropWithoutItsPictureIsRefused) {
    // Plain, grainy or faintly checked backdrops darker than the object scan
    // by brightness alone; checks as bright as the object do not.
    struct Case {
        const char* what;
        turntable::Camera camera;
        bool busy;
    } cases[] = {
        {"black", turntable::Camera(), false},
        {"plain grey", Backdrop(60, 0, 0), false},
        {"grain only", Backdrop(30, 10, 0), false},
        {"faint checks", Backdrop(30, 10, 20), false},
        {"bright checks", Backdrop(30, 10, 140), true},
        {"bright checks on grey", Backdrop(60, 16, 120), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned s = ScanOf(BoxAndBall(), c.camera, 24, nullptr);
        if (c.busy) {
            EXPECT_EQ(s.outcome, recon::HullOutcome::Failed);
            EXPECT_NE(s.error.find("too busy (give --background FILE"), std::string::npos) << s.error;
            EXPECT_EQ(s.error.find('\n'), std::string::npos);
        } else {
            EXPECT_EQ(s.outcome, recon::HullOutcome::Done) << s.error;
        }
    }
}

TEST(Background, APictureThatDoesNotFitIsRefused) {
    const turntable::Camera camera = Backdrop(30, 10, 60);
    // Of another size.
    turntable::Camera smaller = camera;
    smaller.width = 160;
    const recon::BackgroundPicture small = PictureOf(smaller);
    Scanned s = ScanOf(BoxAndBall(), camera, 12, &small);
    EXPECT_EQ(s.outcome, recon::HullOutcome::Failed);
    EXPECT_EQ(s.error, "the background picture is 160 x 240, the video's frames are 320 x 240");
    // A camera that moved a little leaves the checks' edges apart: the
    // object still stands out from them.
    turntable::Camera moved = camera;
    moved.checks = 12;
    const recon::BackgroundPicture elsewhere = PictureOf(moved);
    s = ScanOf(BoxAndBall(), camera, 12, &elsewhere);
    EXPECT_EQ(s.outcome, recon::HullOutcome::Done) << s.error;
    // A picture of something else (black, for a backdrop of bright checks):
    // every frame differs from it across the frame.
    const turntable::Camera bright = Backdrop(30, 10, 140);
    const recon::BackgroundPicture black = PictureOf(turntable::Camera());
    s = ScanOf(BoxAndBall(), bright, 12, &black);
    EXPECT_EQ(s.outcome, recon::HullOutcome::Failed);
    EXPECT_NE(s.error.find("was it taken with the same camera"), std::string::npos) << s.error;
}

}  // namespace
