// Silhouettes of rendered turntable frames against the true outline: in
// memory, and with added noise and specks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recon/frames.h"
#include "recon/outline.h"
#include "recon_test_support.h"
#include "support/turntable_render.h"

namespace {

using turntable::Solid;
using namespace recon_test;

// A sphere on the axis, and an upright cylinder off it seen orthographically in a 320 x 240
// frame: its outline is a rectangle.
const turntable::Scene kSphere = CentredSphere();
const turntable::Scene kCylinder = OneSolid(Solid::Kind::Cylinder, {30.3, 10.4, 0}, 35.6, 60.2);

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

}  // namespace
