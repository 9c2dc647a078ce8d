// The hull method through real encoded video files, decoded by the frame
// source: silhouettes against the true outline, and the whole scan against
// the true surface. The files are made by the ffmpeg tool, which only the
// POSIX build runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/frames.h"
#include "recon/hull.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

recon::HullOutcome Scan(video_frames::FrameSource& source, const recon::HullOptions& options,
                        recon::HullResult* result, std::string* error) {
    return recon::ScanHull(source, options, recon::HullCallbacks(), result, error);
}

TEST(EncodedVideo, SilhouettesFollowTheOutline) {
    struct Case {
        const char* codec;
        const char* file;
        double mean, bias;
    };
    const Case cases[] = {
        {"mjpeg", "outline-sphere.avi", 0.08, 0.05},
        {"libx264", "outline-sphere.mp4", 0.1, 0.05},
        {"mpeg4", "outline-sphere-mpeg4.avi", 0.08, 0.05},
    };
    for (const Case& c : cases) {
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(CentredSphere(), camera, 6);
        const std::string path = ::testing::TempDir() + c.file;
        std::string error;
        ASSERT_TRUE(turntable::EncodeVideo(*frames, path, c.codec, &error)) << error;
        auto source = video_frames::OpenFrameSource(path, &error);
        ASSERT_TRUE(source) << error;
        recon::TurnFrames turn;
        ASSERT_EQ(recon::ReadTurn(*source, &turn, nullptr, &error), recon::ReadOutcome::Done) << error;
        std::remove(path.c_str());
        for (int k = 0; k < static_cast<int>(turn.grey.size()); ++k) {
            const Error e = Compare(SilhouetteOf(turn.grey, turn.width, turn.height, k), SphereOutline);
            EXPECT_EQ(e.wrongSide, 0) << c.codec << " " << k;
            EXPECT_LT(e.mean, c.mean) << c.codec << " " << k;
            EXPECT_LT(std::fabs(e.bias), c.bias) << c.codec << " " << k;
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
        double mean;
    };
    const Case cases[] = {
        {&sphere, "mjpeg", "hull-sphere.avi", 0.25},
        {&sphere, "libx264", "hull-sphere.mp4", 0.25},
        {&box, "libx264", "hull-box.mp4", 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(*c.scene, camera, 72, true);
        const std::string path = ::testing::TempDir() + c.file;
        std::string error;
        ASSERT_TRUE(turntable::EncodeVideo(*frames, path, c.codec, &error)) << error;
        auto source = video_frames::OpenFrameSource(path, &error);
        ASSERT_TRUE(source) << error;
        recon::HullOptions options;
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
    }
}

}  // namespace
