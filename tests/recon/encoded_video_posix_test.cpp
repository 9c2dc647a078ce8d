// The hull method through real encoded video files, decoded by the frame
// source: silhouettes against the true outline, and the whole scan against
// the true surface. The files are made by the ffmpeg tool, which only the
// POSIX build runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/frames.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/sample_video.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

recon::HullOutcome Scan(video_frames::FrameSource& source, const recon::HullOptions& options,
                        recon::HullResult* result, std::string* error) {
    return recon::ScanHull(source, options, recon::HullCallbacks(), result, error);
}

TEST(EncodedVideo, SilhouettesFollowTheOutline) {
    // A sphere of radius 70 off the axis: in frame k of F its outline is a
    // circle about column 159.5 + 12 cos a + 6 sin a (a = 2 pi k / F) and row
    // 119.5, which passes pixels at every fraction as the turn goes on.
    const turntable::Scene sphere = OneSolid(Solid::Kind::Sphere, {12, 0, 6}, 70);
    const int frameCount = 36;
    struct Case {
        const char* codec;
        const char* file;
        double mean, bias, worst;
    };
    const Case cases[] = {
        {"mjpeg", "outline-sphere.avi", 0.08, 0.05, 0.5},
        {"libx264", "outline-sphere.mp4", 0.1, 0.05, 0.5},
        {"mpeg4", "outline-sphere-mpeg4.avi", 0.08, 0.05, 0.5},
    };
    sample_video::TempDir dir;  // a folder of this run's own
    for (const Case& c : cases) {
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(sphere, camera, frameCount);
        const std::string path = dir.File(c.file);
        std::string error;
        ASSERT_TRUE(turntable::EncodeVideo(*frames, path, c.codec, &error)) << error;
        auto source = video_frames::OpenFrameSource(path, &error);
        ASSERT_TRUE(source) << error;
        recon::TurnFrames turn;
        ASSERT_EQ(recon::ReadTurn(*source, &turn, nullptr, &error), recon::ReadOutcome::Done) << error;
        std::remove(path.c_str());
        ASSERT_EQ(static_cast<int>(turn.grey.size()), frameCount);
        for (int k = 0; k < frameCount; ++k) {
            const double a = 2 * 3.14159265358979323846 * k / frameCount;
            const double column = 159.5 + 12 * std::cos(a) + 6 * std::sin(a);
            const Error e = Compare(SilhouetteOf(turn.grey, turn.width, turn.height, k),
                                    [&](double u, double v) { return std::hypot(u - column, v - 119.5) - 70; });
            EXPECT_EQ(e.wrongSide, 0) << c.codec << " " << k;
            EXPECT_LT(e.mean, c.mean) << c.codec << " " << k;
            EXPECT_LT(std::fabs(e.bias), c.bias) << c.codec << " " << k;
            EXPECT_LT(e.worst, c.worst) << c.codec << " " << k;
        }
    }
}

TEST(EncodedVideo, HullFollowsTheSurface) {
    // 72 frames and a closing one that repeats the first, of solids off the
    // axis (so that the frames differ and the closing one can be told).
    const turntable::Scene sphere = OneSolid(Solid::Kind::Sphere, {12, 0, 6}, 70);
    const turntable::Scene box = OneSolid(Solid::Kind::Box, {25, -10, 8}, 40, 60, 30);
    struct Case {
        const turntable::Scene* scene;
        const char* codec;
        const char* file;
        double focal;    // 0: orthographic
        bool clockwise;
        double mean, worst;
    };
    // The box's worst lies at its sharp edges, which the grid rounds.
    const Case cases[] = {
        {&sphere, "mjpeg", "hull-sphere.avi", 0, false, 0.25, 0.5},
        {&sphere, "libx264", "hull-sphere.mp4", 0, false, 0.25, 0.5},
        {&box, "libx264", "hull-box.mp4", 0, false, 0.6, 1.0},
        {&sphere, "libx264", "hull-pinhole-cw.mp4", 500, true, 0.25, 1.0},
    };
    sample_video::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        turntable::Camera camera;
        camera.focal = c.focal;
        camera.clockwise = c.clockwise;
        auto frames = turntable::RenderTurn(*c.scene, camera, 72, true);
        const std::string path = dir.File(c.file);
        std::string error;
        ASSERT_TRUE(turntable::EncodeVideo(*frames, path, c.codec, &error)) << error;
        auto source = video_frames::OpenFrameSource(path, &error);
        ASSERT_TRUE(source) << error;
        recon::HullOptions options;
        options.focal = c.focal;
        options.clockwise = c.clockwise;
        recon::HullResult result;
        ASSERT_EQ(Scan(*source, options, &result, &error), recon::HullOutcome::Done) << error;
        source.reset();
        std::remove(path.c_str());
        EXPECT_EQ(result.frames, 72);
        EXPECT_TRUE(result.closingFrameDropped);
        EXPECT_TRUE(Watertight(result.mesh));
        const turntable::SurfaceDistance d = Measure(*c.scene, result.mesh);
        std::printf("%s through %s: mean distance %.3f px, worst %.3f px, %zu triangles\n", c.file, c.codec, d.mean,
                    d.worst, result.mesh.triangles.size());
        EXPECT_LT(d.mean, c.mean);
        EXPECT_LT(d.worst, c.worst);
    }
}

}  // namespace
