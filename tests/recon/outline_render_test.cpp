// Silhouettes of rendered turntable frames against the true outline: in
// memory, with added noise and specks, and through encoded videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/frames.h"
#include "recon/outline.h"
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

std::vector<uint8_t> GreyOfFrame(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> grey(rgb.size() / 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = recon::GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return grey;
}

struct Error {
    double mean = 0;    // mean of |error| near the outline
    double bias = 0;    // mean signed error: > 0 the outline lies inward
    double worst = 0;
    int wrongSide = 0;  // pixels over a pixel from the outline on the wrong side
};

// The silhouette against the true outline's signed distance `truth(c, r)`.
Error Compare(const recon::Silhouette& s, const std::function<double(double, double)>& truth) {
    Error e;
    int n = 0;
    for (int r = 0; r < s.Height(); ++r)
        for (int c = 0; c < s.Width(); ++c) {
            const double t = truth(c, r), got = s.At(c, r);
            if (std::fabs(t) > 1.0 && (t < 0) != (got < 0)) ++e.wrongSide;
            if (std::fabs(t) > 3.0) continue;
            e.mean += std::fabs(got - t);
            e.bias += got - t;
            e.worst = std::max(e.worst, std::fabs(got - t));

            ++n;
        }
    e.mean /= n;
    e.bias /= n;
    return e;
}

recon::Silhouette SilhouetteOf(const std::vector<std::vector<uint8_t>>& greys, int w, int h, int k) {
    recon::GreyHistogram hist{};
    for (const auto& g : greys) recon::AddToHistogram(g.data(), g.size(), &hist);
    const int t = recon::AutomaticThreshold(hist);
    return recon::MakeSilhouette(greys[k].data(), w, h, t, recon::BackgroundOf(hist, t));
}

// A sphere of radius 80 on the axis and an upright cylinder off it, seen
// orthographically in a 320 x 240 frame: their outlines are a circle and a
// rectangle.
const turntable::Scene kSphere = OneSolid(Solid::Kind::Sphere, {0, 0, 0}, 80);
const turntable::Scene kCylinder = OneSolid(Solid::Kind::Cylinder, {30.3, 10.4, 0}, 35.6, 60.2);

double SphereOutline(double c, double r) { return std::hypot(c - 159.5, r - 119.5) - 80; }
double CylinderOutline(double c, double r) {
    // Frame 0: x in 30.3 +- 35.6 from the axis column, y in 10.4 +- 60.2.
    const double u = std::fabs(c - (159.5 + 30.3)) - 35.6, v = std::fabs(r - (119.5 - 10.4)) - 60.2;
    const double outside = std::hypot(std::max(u, 0.0), std::max(v, 0.0));
    return outside > 0 ? outside : std::max(u, v);
}

TEST(RenderedOutline, InMemoryFrames) {
    struct Case {
        const char* what;
        const turntable::Scene* scene;
        double (*truth)(double, double);
        double mean, bias, worst;
    };
    const Case cases[] = {
        {"sphere", &kSphere, SphereOutline, 0.05, 0.03, 0.15},
        // A row or column that meets both sides of a corner misplaces it.
        {"cylinder off the axis", &kCylinder, CylinderOutline, 0.1, 0.05, 1.0},
    };
    for (const Case& c : cases) {
        turntable::Camera camera;
        auto frames = turntable::RenderTurn(*c.scene, camera, 4);
        std::vector<std::vector<uint8_t>> greys;
        std::vector<uint8_t> rgb(320 * 240 * 3);
        std::string error;
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error));
            greys.push_back(GreyOfFrame(rgb));
        }
        const Error e = Compare(SilhouetteOf(greys, 320, 240, 0), c.truth);
        EXPECT_EQ(e.wrongSide, 0) << c.what;
        EXPECT_LT(e.mean, c.mean) << c.what;
        EXPECT_LT(std::fabs(e.bias), c.bias) << c.what;
        EXPECT_LT(e.worst, c.worst) << c.what;
    }
}

TEST(RenderedOutline, NoiseSpecksAndHolesCarveNothing) {
    turntable::Camera camera;
    auto frames = turntable::RenderTurn(kSphere, camera, 6);
    std::vector<std::vector<uint8_t>> greys;
    std::vector<uint8_t> rgb(320 * 240 * 3);
    std::string error;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-4, 4), column(0, 318), row(0, 238);
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(frames->ReadFrame(k, rgb.data(), &error));
        std::vector<uint8_t> grey = GreyOfFrame(rgb);
        for (uint8_t& g : grey) g = static_cast<uint8_t>(std::clamp(g + noise(random), 0, 255));
        // Bright specks away from the object and dark ones in it, as a
        // codec's blocks make them: up to 2 x 2 pixels.
        for (int i = 0; i < 60; ++i) {
            const int c = column(random), r = row(random);
            const double d = SphereOutline(c, r);
            if (d > -5 && d < 8) continue;
            const uint8_t level = d > 0 ? 200 : 0;
            for (int j = 0; j < 1 + i % 2; ++j)
                for (int q = 0; q < 1 + (i / 2) % 2; ++q) grey[(r + j) * 320 + c + q] = level;
        }
        greys.push_back(std::move(grey));
    }
    recon::GreyHistogram hist{};
    for (const auto& g : greys) recon::AddToHistogram(g.data(), g.size(), &hist);
    const int t = recon::AutomaticThreshold(hist);
    // Between the background and the sphere's darkest rim (0.6 of white).
    EXPECT_GT(t, 20);
    EXPECT_LT(t, 140);
    for (int k = 0; k < 6; ++k) {
        const Error e = Compare(SilhouetteOf(greys, 320, 240, k), SphereOutline);
        EXPECT_EQ(e.wrongSide, 0) << k;
        EXPECT_LT(e.mean, 0.12) << k;
        EXPECT_LT(e.worst, 0.6) << k;
    }
}

TEST(RenderedOutline, ThroughEncodedVideos) {
#ifdef _WIN32
    GTEST_SKIP() << "encoding needs the ffmpeg tool, which the Windows build does not run";
#endif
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
        auto frames = turntable::RenderTurn(kSphere, camera, 6);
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

}  // namespace
