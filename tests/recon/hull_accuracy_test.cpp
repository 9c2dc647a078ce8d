// The carved hull against the truth: rendered turns of solids whose surface
// is known, through the silhouettes the scan makes, measured both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mesh_facts.h"
#include "recon_test_support.h"
#include "recon/carve.h"
#include "recon/frames.h"
#include "recon/hull.h"
#include "recon/outline.h"
#include "support/turntable_render.h"

namespace {

using turntable::Point;
using turntable::Scene;
using turntable::Solid;
using turntable::SurfaceDistance;

recon::Camera CameraOf(const turntable::Camera& c) {
    recon::Camera camera;
    camera.width = c.width;
    camera.height = c.height;
    camera.focal = c.focal;
    camera.axisColumn = c.axisColumn < 0 ? (c.width - 1) * 0.5 : c.axisColumn;
    camera.clockwise = c.clockwise;
    camera.pitch = c.pitch;
    return camera;
}

// The silhouettes of every frame, as the scan makes them: one automatic
// threshold over the whole turn.
std::vector<recon::Silhouette> SilhouettesOf(video_frames::FrameSource& frames) {
    const int w = frames.Width(), h = frames.Height();
    std::vector<std::vector<uint8_t>> greys;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    recon::GreyHistogram histogram{};
    for (int k = 0; k < frames.FrameCount(); ++k) {
        std::string error;
        EXPECT_TRUE(frames.ReadFrame(k, rgb.data(), &error)) << error;
        std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < grey.size(); ++i) {
            grey[i] = recon::GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        }
        recon::AddToHistogram(grey.data(), grey.size(), &histogram);
        greys.push_back(std::move(grey));
    }
    const int threshold = recon::AutomaticThreshold(histogram);
    const recon::BackgroundLevel background = recon::BackgroundOf(histogram, threshold);
    std::vector<recon::Silhouette> silhouettes;
    for (const auto& grey : greys) {
        silhouettes.push_back(recon::MakeSilhouette(grey.data(), w, h, threshold, background));
    }
    return silhouettes;
}

struct Carved {
    recon::Mesh mesh;
    SurfaceDistance distance;
};

// The silhouettes carved with `camera` as recon sees it.
Carved CarveSilhouettes(const Scene& scene, const std::vector<recon::Silhouette>& silhouettes,
                        const recon::Camera& camera, int resolution) {
    Carved carved;
    recon::CarveOptions options;
    options.resolution = resolution;
    EXPECT_TRUE(recon::CarveHull(silhouettes, camera, options, [](int, int) { return true; }, &carved.mesh));
    std::vector<Point> positions;
    for (const Vec3& p : carved.mesh.positions) {
        positions.push_back(Point{p.x, p.y, p.z});
    }
    std::vector<int32_t> indices;
    for (const Triangle& t : carved.mesh.triangles) {
        indices.insert(indices.end(), {t.a, t.b, t.c});
    }
    if (!positions.empty()) {
        carved.distance = turntable::MeasureMesh(scene, positions, indices);
    }
    return carved;
}

Carved Carve(const Scene& scene, const turntable::Camera& camera, int frameCount, int resolution = 256) {
    auto frames = turntable::RenderTurn(scene, camera, frameCount);
    return CarveSilhouettes(scene, SilhouettesOf(*frames), CameraOf(camera), resolution);
}

void ExpectClosedAndOutward(const recon::Mesh& mesh) {
    ASSERT_FALSE(mesh.triangles.empty());
    mesh_facts::Facts facts = mesh_facts::Examine(mesh);
    EXPECT_TRUE(facts.closed);
    EXPECT_TRUE(facts.welded);
    EXPECT_TRUE(facts.unitNormals);
    EXPECT_GT(facts.volume, 0);
}

TEST(HullAccuracy, SolidsSeenOrthographically) {
    struct Case {
        const char* what;
        Scene scene;
        bool clockwise;
        double meanAtMost;
    } cases[] = {
        {"sphere on the axis", Scene{{Solid::Of(Solid::Kind::Sphere, {0, 0, 0}, 80)}}, false, 0.25},
        {"box off the axis", Scene{{Solid::Of(Solid::Kind::Box, {40, 10, -25}, 30, 45, 20)}}, false, 0.6},
        {"box off the axis, clockwise", Scene{{Solid::Of(Solid::Kind::Box, {40, 10, -25}, 30, 45, 20)}}, true, 0.6},
        {"cylinder off the axis, clockwise", Scene{{Solid::Of(Solid::Kind::Cylinder, {-35, -5, 30}, 28, 50)}}, true,
         0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        turntable::Camera camera;
        camera.clockwise = c.clockwise;
        Carved carved = Carve(c.scene, camera, 72);
        ExpectClosedAndOutward(carved.mesh);
        EXPECT_LE(carved.distance.mean, c.meanAtMost);
        // Only the corners between the views stand out further.
        EXPECT_LE(carved.distance.worst, 3.0);
        std::printf("%s: mean %.3f worst %.3f px\n", c.what, carved.distance.mean, carved.distance.worst);
    }
}

TEST(HullAccuracy, PinholeSceneWithinWhatSilhouettesShow) {
    // A box with a ring around it and a ball on top: the ring's inside and the
    // corners it hides are concave, which no silhouette shows.
    Scene scene{{Solid::Of(Solid::Kind::Box, {10, -30, 5}, 35, 40, 30), Solid::Of(Solid::Kind::Torus, {10, -30, 5}, 58, 10),
                 Solid::Of(Solid::Kind::Sphere, {5, 35, 0}, 30)}};
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        turntable::Camera camera;
        camera.focal = 420;
        camera.clockwise = clockwise;
        Carved carved = Carve(scene, camera, 72);
        ExpectClosedAndOutward(carved.mesh);
        SurfaceDistance floor = turntable::VisualHullFloor(scene, camera, 72);
        EXPECT_LE(carved.distance.mean, 1.0 + floor.mean);
        std::printf("pinhole %s: mean %.3f worst %.3f px, floor mean %.3f worst %.3f\n",
                    clockwise ? "cw" : "ccw", carved.distance.mean, carved.distance.worst, floor.mean,
                    floor.worst);
    }
}

// A box off the axis filmed level and tilted down by `pitch`: the tilted
// footage carved with its pitch and as if level. Silhouettes of a tilted view
// leave more of a box's top and bottom edges standing than level ones, so each
// is judged against its own camera's visual hull.
struct TiltedFootage {
    Carved level, tilted, assumedLevel;
    SurfaceDistance levelFloor, tiltedFloor;
};

TiltedFootage FilmTilted(int width, int height, double focal, double pitch, double size, int frames) {
    const Scene scene{{Solid::Of(Solid::Kind::Box, {40 * size, 10 * size, -25 * size}, 30 * size, 45 * size,
                                 20 * size)}};
    const int resolution = 160;
    turntable::Camera camera;
    camera.width = width;
    camera.height = height;
    camera.focal = focal;
    camera.samples = 2;
    TiltedFootage footage;
    footage.level = Carve(scene, camera, frames, resolution);
    footage.levelFloor = turntable::VisualHullFloor(scene, camera, frames);
    camera.pitch = pitch;
    auto rendered = turntable::RenderTurn(scene, camera, frames);
    const std::vector<recon::Silhouette> silhouettes = SilhouettesOf(*rendered);
    footage.tilted = CarveSilhouettes(scene, silhouettes, CameraOf(camera), resolution);
    footage.tiltedFloor = turntable::VisualHullFloor(scene, camera, frames);
    recon::Camera level = CameraOf(camera);
    level.pitch = 0;
    footage.assumedLevel = CarveSilhouettes(scene, silhouettes, level, resolution);
    return footage;
}

// With its true pitch the hull comes as near what the silhouettes show as it
// does on level footage; carved as if level it is clearly worse.
void ExpectPitchHonoured(const TiltedFootage& f) {
    ExpectClosedAndOutward(f.tilted.mesh);
    const double levelExcess = std::max(f.level.distance.mean - f.levelFloor.mean, 0.0);
    const double levelWorstExcess = std::max(f.level.distance.worst - f.levelFloor.worst, 0.0);
    EXPECT_LE(f.tilted.distance.mean, f.tiltedFloor.mean + levelExcess + 0.15);
    EXPECT_LE(f.tilted.distance.worst, f.tiltedFloor.worst + levelWorstExcess + 1.0);
    EXPECT_GE(f.assumedLevel.distance.mean, 2.5 * f.tilted.distance.mean);
    EXPECT_GE(f.assumedLevel.distance.worst, 1.5 * f.tilted.distance.worst);
    std::printf("level mean %.3f worst %.3f (floor %.3f %.3f); tilted, its pitch: mean %.3f worst %.3f "
                "(floor %.3f %.3f); as if level: mean %.3f worst %.3f\n",
                f.level.distance.mean, f.level.distance.worst, f.levelFloor.mean, f.levelFloor.worst,
                f.tilted.distance.mean, f.tilted.distance.worst, f.tiltedFloor.mean, f.tiltedFloor.worst,
                f.assumedLevel.distance.mean, f.assumedLevel.distance.worst);
}

TEST(HullAccuracy, ACameraLookingDownCarvedWithItsPitch) {
    struct Case {
        const char* what;
        double focal, pitch;
    } cases[] = {
        {"orthographic, 10 degrees down", 0, 10},
        {"orthographic, 20 degrees down", 0, 20},
        {"pinhole, 10 degrees down", 420, 10},
        {"pinhole, 20 degrees down", 420, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::printf("%s: ", c.what);
        ExpectPitchHonoured(FilmTilted(320, 240, c.focal, c.pitch, 1, 48));
    }
}

TEST(HullAccuracy, ACameraLookingDownAt1280x720) {
    std::printf("pinhole at 1500 px, 15 degrees down: ");
    ExpectPitchHonoured(FilmTilted(1280, 720, 1500, 15, 2.5, 36));
}

TEST(HullAccuracy, NotMirrored) {
    // A marker at +x and +z in frame 0 comes out there, for either sense.
    Scene scene{{Solid::Of(Solid::Kind::Sphere, {0, 0, 0}, 50), Solid::Of(Solid::Kind::Box, {55, 20, 40}, 12, 12, 12)}};
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        turntable::Camera camera;
        camera.clockwise = clockwise;
        Carved carved = Carve(scene, camera, 48, 128);
        ExpectClosedAndOutward(carved.mesh);
        int atMarker = 0, atMirror = 0;
        for (const Vec3& p : carved.mesh.positions) {
            if (p.x > 48 && p.z > 33 && p.y > 12) {
                ++atMarker;
            }
            if ((p.x < -48 || p.z < -33) && p.y > 12 && std::hypot(p.x, p.z) > 60) {
                ++atMirror;
            }
        }
        EXPECT_GT(atMarker, 50);
        EXPECT_EQ(atMirror, 0);
        EXPECT_LE(carved.distance.mean, 0.6);
    }
}

TEST(HullAccuracy, ObjectThroughTheFrameBottomCloses) {
    // The box reaches below the frame's last row (y = -119.5 at its centre):
    // the mesh closes at the frame's edge.
    Scene scene{{Solid::Of(Solid::Kind::Box, {20, -100, 0}, 40, 40, 30)}};
    turntable::Camera camera;
    Carved carved = Carve(scene, camera, 36, 128);
    ExpectClosedAndOutward(carved.mesh);
    float lowest = 1e9f;
    for (const Vec3& p : carved.mesh.positions) {
        lowest = std::min(lowest, p.y);
    }
    EXPECT_GE(lowest, -121.5f);
    EXPECT_LE(lowest, -119.0f);
}

TEST(HullAccuracy, NoObjectGivesAnEmptyMesh) {
    std::vector<recon::Silhouette> silhouettes(12, recon::Silhouette(64, 48));
    recon::Camera camera;
    camera.width = 64;
    camera.height = 48;
    camera.axisColumn = 31.5;
    recon::Mesh mesh;
    EXPECT_TRUE(recon::CarveHull(silhouettes, camera, recon::CarveOptions{}, [](int, int) { return true; }, &mesh));
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_TRUE(mesh.positions.empty());
}

TEST(HullAccuracy, StopsWhenAsked) {
    Scene scene{{Solid::Of(Solid::Kind::Sphere, {0, 0, 0}, 40)}};
    turntable::Camera camera;
    camera.samples = 1;
    auto frames = turntable::RenderTurn(scene, camera, 12);
    std::vector<recon::Silhouette> silhouettes = SilhouettesOf(*frames);
    int asked = 0, lastTotal = 0;
    recon::Mesh mesh;
    EXPECT_FALSE(recon::CarveHull(silhouettes, CameraOf(camera), recon::CarveOptions{},
                                  [&](int done, int total) {
                                      lastTotal = total;
                                      return ++asked < 3;
                                  },
                                  &mesh));
    EXPECT_EQ(asked, 3);
    EXPECT_GT(lastTotal, 3);
    // Asked to go on, progress climbs to its total.
    int lastDone = -1;
    EXPECT_TRUE(recon::CarveHull(silhouettes, CameraOf(camera), recon::CarveOptions{},
                                 [&](int done, int total) {
                                     EXPECT_GE(done, lastDone);
                                     lastDone = done;
                                     lastTotal = total;
                                     return true;
                                 },
                                 &mesh));
    EXPECT_EQ(lastDone, lastTotal);
    EXPECT_FALSE(mesh.triangles.empty());
}

// Frames that do not decode leave gaps, and the others carve from their own
// places in the turn. Four views square to a box's faces pin it (frames 0,
// 18, 36 and 54 of 72 here), and every case keeps them, so the hull is to be
// as close to the box as a whole turn carves it; a frame carved at its place
// among the survivors instead would cut into the box or leave it loose.
// The axis is found across the gaps too: looking down, or through a lens,
// the frames left sweep no symmetric whole, so a wrong axis would show in
// its column and roll and cut into the box.
TEST(HullAccuracy, DamagedFramesLeaveGapsNotShifts) {
    const Scene box{{Solid::Of(Solid::Kind::Box, {40, 10, -25}, 30, 45, 20)}};
    auto range = [](int first, int last) {
        std::set<int> frames;
        for (int k = first; k <= last; ++k) frames.insert(k);
        return frames;
    };
    std::set<int> everyThird;
    for (int k = 1; k < 72; k += 3) everyThird.insert(k);
    enum class View { Level, Tilted, Lens };
    struct Case {
        const char* what;
        std::set<int> bad;
        View view = View::Level;
        int count = 72;  // frames of the video, 72 a turn
    } cases[] = {
        {"a sixth of the turn", range(20, 31)},
        {"every third frame", everyThird},
        {"the last quarter, as a stream cut short", range(55, 71)},
        {"the last quarter, looking down", range(55, 71), View::Tilted},
        {"a sixth, looking down", range(20, 31), View::Tilted},
        {"a sixth, looking down through a lens, rolled", range(20, 31), View::Lens},
        {"the last quarter, looking down through a lens, rolled", range(55, 71), View::Lens},
        // The turn's length found across gaps too, where the mirror image
        // half way shows about a misleading axis.
        {"1.2 turns, a gap after the repeat, looking down", range(76, 79), View::Tilted, 86},
        {"1.2 turns, a gap after the repeat, through a lens, rolled", range(76, 79), View::Lens, 86},
    };
    turntable::Camera level, tilted, lens;
    tilted.pitch = 15;
    lens.pitch = 15;
    lens.focal = 600;
    lens.roll = 2;
    lens.axisColumn = 171.5;
    const turntable::Camera* cameras[] = {&level, &tilted, &lens};
    std::unique_ptr<turntable::MemoryFrames> frames[3];
    for (int v = 0; v < 3; ++v) frames[v] = turntable::RenderTurn(box, *cameras[v], 72);
    auto longer = [&](const turntable::Camera& camera, int count) {
        std::vector<std::vector<uint8_t>> rgb;
        for (int k = 0; k < count; ++k) rgb.push_back(turntable::RenderFrame(box, camera, k, 72));
        return std::make_unique<turntable::MemoryFrames>(camera.width, camera.height, std::move(rgb));
    };
    // Looking down, silhouettes leave a box's edges looser than level ones:
    // a tilted turn with gaps is held to what the whole turn carves with the
    // same lens and pitch given, and its true axis.
    recon::HullOptions given[3];
    SurfaceDistance floors[3];
    for (int v = 1; v < 3; ++v) {
        const turntable::Camera& c = *cameras[v];
        given[v].colour = false;
        given[v].focal = c.focal;
        given[v].pitch = c.pitch;
        recon::HullOptions truth = given[v];
        truth.axisGiven = true;
        truth.axisColumn = c.axisColumn < 0 ? 159.5 : c.axisColumn;  // the renderer's middle by default
        truth.roll = c.roll;
        recon::HullResult whole;
        std::string why;
        ASSERT_EQ(recon::ScanHull(*frames[v], truth, recon::HullCallbacks(), &whole, &why), recon::HullOutcome::Done)
            << why;
        floors[v] = recon_test::Measure(box, whole.mesh);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int v = static_cast<int>(c.view);
        const turntable::Camera& camera = *cameras[v];
        std::unique_ptr<turntable::MemoryFrames> video = c.count != 72 ? longer(camera, c.count) : nullptr;
        recon_test::WithBadFrames damaged(video ? *video : *frames[v], c.bad);
        recon::HullOptions options = given[v];
        options.skipDamaged = true;
        options.colour = false;
        recon::HullResult result;
        std::string error;
        ASSERT_EQ(recon::ScanHull(damaged, options, recon::HullCallbacks(), &result, &error), recon::HullOutcome::Done)
            << error;
        EXPECT_EQ(result.skippedFrames, static_cast<int>(c.bad.size()));
        EXPECT_EQ(result.frames, 72);
        EXPECT_NEAR(result.framesPerTurn, 72, 0.002 * 72);
        EXPECT_NEAR(result.camera.axisColumn, camera.axisColumn < 0 ? 159.5 : camera.axisColumn, 0.3);
        EXPECT_NEAR(result.camera.roll, camera.roll, 0.15);
        ExpectClosedAndOutward(result.mesh);
        const SurfaceDistance distance = recon_test::Measure(box, result.mesh);
        EXPECT_LE(distance.mean, v != 0 ? 1.1 * floors[v].mean : 0.6);
        EXPECT_LE(distance.worst, v != 0 ? 1.1 * floors[v].worst : 3.0);
        std::printf("%s missing: mean %.3f worst %.3f px; axis %.2f, roll %.2f\n", c.what, distance.mean,
                    distance.worst, result.camera.axisColumn, result.camera.roll);
    }
}

}  // namespace
