// The hull scan from end to end: rendered turns, in memory and through
// encoded video files, against the true surface; and its other outcomes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame_source.h"
#include "recon/hull.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;

turntable::Scene OneSolid(Solid::Kind kind, turntable::Point centre, double a, double b = 0, double c = 0) {
    Solid s;
    s.kind = kind;
    s.centre = centre;
    s.a = a;
    s.b = b;
    s.c = c;
    turntable::Scene scene;
    scene.solids.push_back(s);
    return scene;
}

turntable::SurfaceDistance Measure(const turntable::Scene& scene, const recon::Mesh& mesh) {
    std::vector<turntable::Point> points;
    for (const Vec3& p : mesh.positions) points.push_back({p.x, p.y, p.z});
    std::vector<int32_t> indices;
    for (const Triangle& t : mesh.triangles) indices.insert(indices.end(), {t.a, t.b, t.c});
    return turntable::MeasureMesh(scene, points, indices);
}

// Every edge in two triangles, once each way.
bool Watertight(const recon::Mesh& mesh) {
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (const Triangle& t : mesh.triangles) {
        const int32_t v[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) ++edges[{v[i], v[(i + 1) % 3]}];
    }
    for (const auto& e : edges)
        if (e.second != 1 || edges.count({e.first.second, e.first.first}) == 0) return false;
    return !mesh.triangles.empty();
}

recon::HullOutcome Scan(video_frames::FrameSource& source, const recon::HullOptions& options,
                        recon::HullResult* result, std::string* error) {
    return recon::ScanHull(source, options, recon::HullCallbacks(), result, error);
}

TEST(HullScan, ThroughEncodedVideos) {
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
    callbacks.progress = [&](const char* stage, int, int) {
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    };
    callbacks.stop = [&] { return stages.size() >= 2; };
    recon::HullResult result;
    std::string error;
    EXPECT_EQ(recon::ScanHull(*frames, recon::HullOptions(), callbacks, &result, &error), recon::HullOutcome::Stopped);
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
    recon::HullOptions axis, resolution;
    axis.axisGiven = true;
    axis.axisColumn = 64;
    resolution.resolution = 2000;
    const Case cases[] = {
        {axis, "the axis column 64 lies outside the 64-pixel-wide frame"},
        {resolution, "the resolution must be 2 to 1024"},
    };
    for (const Case& c : cases) {
        recon::HullResult result;
        std::string error;
        EXPECT_EQ(Scan(*frames, c.options, &result, &error), recon::HullOutcome::Failed);
        EXPECT_EQ(error, c.says);
    }
}

}  // namespace
