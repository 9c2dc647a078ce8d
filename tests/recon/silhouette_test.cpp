// The silhouette's distance map: storage, sampling, and how it is made from
// grey frames (threshold, noise, the outline between pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "recon/outline.h"
#include "recon/silhouette.h"

namespace {

using recon::Silhouette;

TEST(Silhouette, StoresDistancesToA256thOfAPixelWithinReach) {
    Silhouette s(4, 3);
    EXPECT_EQ(s.At(0, 0), Silhouette::kReach);  // nothing set: outside
    s.Set(1, 1, -2.5f);
    s.Set(2, 1, 0.3f);      // 76.8 / 256: rounds to 77 / 256
    s.Set(3, 1, 100.0f);    // beyond reach
    s.Set(0, 2, -100.0f);
    EXPECT_EQ(s.At(1, 1), -2.5f);
    EXPECT_EQ(s.At(2, 1), 77.0f / 256);
    EXPECT_EQ(s.At(3, 1), Silhouette::kReach);
    EXPECT_EQ(s.At(0, 2), -Silhouette::kReach);
}

TEST(Silhouette, SamplesBilinearlyAndIsOutsidePastTheTopAndBottom) {
    Silhouette s(3, 2);
    // Row 0: -4 -2 0; row 1: 0 2 4.
    const float values[2][3] = {{-4, -2, 0}, {0, 2, 4}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) s.Set(c, r, values[r][c]);
    struct Case {
        double u, v;
        float expected;
    };
    const Case cases[] = {
        {0, 0, -4},    {1, 0, -2},       {0.5, 0, -3},    {0.5, 0.5, -1},
        {2, 1, 4},     {1.25, 0.75, 1.5f},  {-3, 0, -4},     {7, 1, 4},   // columns beyond: the nearest
        {0, -0.5, 0.5f * (-4 + Silhouette::kReach)},                   // half way to the row above
        {1, 1.5, 0.5f * (2 + Silhouette::kReach)},
        {1, -1, Silhouette::kReach},  {1, 2, Silhouette::kReach},     {1, 40, Silhouette::kReach},
        {NAN, 0, Silhouette::kReach}, {0, NAN, Silhouette::kReach},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(s.Sample(c.u, c.v), c.expected) << c.u << ", " << c.v;
}

TEST(Silhouette, ExtentHoldsTheInsidePixels) {
    Silhouette s(10, 8);
    int l, r, t, b;
    EXPECT_FALSE(s.Extent(&l, &r, &t, &b));
    s.Set(3, 5, -0.1f);
    s.Set(7, 2, -3.0f);
    s.Set(9, 7, 0.0f);  // on the outline: not inside
    ASSERT_TRUE(s.Extent(&l, &r, &t, &b));
    EXPECT_EQ(l, 3);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(b, 5);
}

TEST(Threshold, OtsuSplitsWorkedHistograms) {
    recon::GreyHistogram h{};
    // 0 x2, 4, 8: t in 0..3 gives 2 * 2 * 6^2 = 144, t in 4..7 gives
    // 3 * 1 * (20/3)^2 = 133: the best run 0..3, its middle 1.
    h[0] = 2;
    h[4] = 1;
    h[8] = 1;
    EXPECT_EQ(recon::OtsuThreshold(h), 1);
    // Two peaks far apart: every level between splits them alike.
    h = {};
    h[10] = 100;
    h[200] = 50;
    EXPECT_EQ(recon::OtsuThreshold(h), (10 + 199) / 2);
    // One level only: nothing is above it.
    h = {};
    h[37] = 9;
    EXPECT_EQ(recon::OtsuThreshold(h), 37);
}

TEST(Threshold, BackgroundIsTheClassAtOrBelowIt) {
    recon::GreyHistogram h{};
    h[2] = 3;
    h[6] = 1;
    h[250] = 7;
    const recon::BackgroundLevel b = recon::BackgroundOf(h, 100);
    EXPECT_DOUBLE_EQ(b.mean, 3.0);
    EXPECT_DOUBLE_EQ(b.spread, std::sqrt(3.0));
}

void Paint(std::vector<uint8_t>* grey, int width, int c0, int r0, int c1, int r1, uint8_t level) {
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) (*grey)[r * width + c] = level;
}

TEST(ObjectMask, DropsSpecksAndFillsHolesButKeepsRealParts) {
    const int w = 60, h = 40;
    std::vector<uint8_t> grey(w * h, 10);
    Paint(&grey, w, 10, 10, 29, 29, 200);  // the object
    struct Mark {
        const char* what;
        int c0, r0, c1, r1;
        uint8_t level;
        int probeC, probeR;
        bool inside;
    };
    const Mark marks[] = {
        {"a speck far away is dropped", 50, 5, 51, 6, 255, 50, 5, false},
        {"a lone pixel is dropped", 45, 35, 45, 35, 255, 45, 35, false},
        {"a larger blob is kept", 40, 20, 44, 23, 200, 42, 21, true},
        {"a small hole is filled", 15, 15, 16, 17, 0, 15, 16, true},
        {"a large hole is kept", 20, 20, 25, 25, 0, 22, 22, false},
        {"a dark notch from the border side stays", 10, 12, 12, 12, 0, 10, 12, false},
    };
    for (const Mark& m : marks) Paint(&grey, w, m.c0, m.r0, m.c1, m.r1, m.level);
    // A thin part: a one-pixel line off the object, broken every few pixels
    // the way a codec breaks it; its pieces are smaller than a speck.
    for (int r = 30; r < 40; ++r)
        if (r % 4 != 3) grey[r * w + 12] = 200;
    const std::vector<uint8_t> mask = recon::ObjectMask(grey.data(), w, h, 100);
    for (const Mark& m : marks) EXPECT_EQ(mask[m.probeR * w + m.probeC] != 0, m.inside) << m.what;
    for (int r = 30; r < 40; ++r) EXPECT_EQ(mask[r * w + 12] != 0, r % 4 != 3) << "thin part, row " << r;
    EXPECT_TRUE(mask[25 * w + 28]);
    EXPECT_FALSE(mask[25 * w + 35]);
}

// A grey picture of a shape by its signed distance (negative inside), the
// object's level at each point, averaged over 8 x 8 samples per pixel.
struct Shape {
    std::function<double(double, double)> distance;
    std::function<double(double, double)> level;
};

std::vector<uint8_t> Draw(const Shape& shape, int width, int height, double background) {
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            double sum = 0;
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    const double x = c - 0.5 + (i + 0.5) / 8, y = r - 0.5 + (j + 0.5) / 8;
                    sum += shape.distance(x, y) < 0 ? shape.level(x, y) : background;
                }
            }
            grey[r * width + c] = static_cast<uint8_t>(std::lround(sum / 64));
        }
    }
    return grey;
}

// What a lossy codec does to an edge: a small blur, and noise.
std::vector<uint8_t> Blur(const std::vector<uint8_t>& grey, int width, int height) {
    std::vector<uint8_t> out(grey.size());
    const double k[3] = {0.25, 0.5, 0.25};
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            double sum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int cc = std::clamp(c + i, 0, width - 1), rr = std::clamp(r + j, 0, height - 1);
                    sum += k[i + 1] * k[j + 1] * grey[rr * width + cc];
                }
            out[r * width + c] = static_cast<uint8_t>(std::lround(sum));
        }
    }
    return out;
}

void AddNoise(std::vector<uint8_t>* grey, int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    for (uint8_t& g : *grey) g = static_cast<uint8_t>(std::clamp(g + d(random), 0, 255));
}

struct Measure {
    double worst = 0;
    double mean = 0;
    int wrongSide = 0;
};

// The silhouette against the shape's true distance, near the outline.
Measure Compare(const Silhouette& s, const Shape& shape, double band, double sure = 1.0) {
    Measure m;
    int n = 0;
    for (int r = 0; r < s.Height(); ++r) {
        for (int c = 0; c < s.Width(); ++c) {
            const double truth = shape.distance(c, r);
            const double got = s.At(c, r);
            if (std::fabs(truth) > sure && (truth < 0) != (got < 0)) ++m.wrongSide;
            if (std::fabs(truth) > band) continue;
            const double e = std::fabs(got - truth);
            m.worst = std::max(m.worst, e);
            m.mean += e;
            ++n;
        }
    }
    m.mean /= n;
    return m;
}

recon::Silhouette Make(const std::vector<uint8_t>& grey, int w, int h) {
    recon::GreyHistogram hist{};
    recon::AddToHistogram(grey.data(), grey.size(), &hist);
    const int t = recon::AutomaticThreshold(hist);
    return recon::MakeSilhouette(grey.data(), w, h, t, recon::BackgroundOf(hist, t));
}

TEST(MakeSilhouette, PlacesTheOutlineBetweenPixels) {
    const int w = 160, h = 120;
    const double cx = 77.3, cy = 61.8, radius = 40.35;
    // A disk lit like a sphere from the camera: darkest at its rim.
    const Shape disk{[=](double x, double y) { return std::hypot(x - cx, y - cy) - radius; },
                     [=](double x, double y) {
                         const double q = std::min(1.0, std::hypot(x - cx, y - cy) / radius);
                         return 70 + 180 * std::sqrt(1 - q * q);
                     }};
    const double angle = 0.3;
    const Shape box{[=](double x, double y) {
                        const double u = std::fabs((x - 80.2) * std::cos(angle) + (y - 59.6) * std::sin(angle)) - 45.3;
                        const double v = std::fabs(-(x - 80.2) * std::sin(angle) + (y - 59.6) * std::cos(angle)) - 30.7;
                        const double outside = std::hypot(std::max(u, 0.0), std::max(v, 0.0));
                        return outside > 0 ? outside : std::max(u, v);
                    },
                    [](double, double) { return 220.0; }};
    struct Case {
        const char* what;
        const Shape* shape;
        bool blur;
        int noise;
        double mean, worst;
        double sure;  // beyond this distance every pixel is on its side
    };
    const Case cases[] = {
        {"shaded disk", &disk, false, 0, 0.1, 0.25, 1},
        {"shaded disk, blurred, noisy", &disk, true, 3, 0.15, 0.5, 1},
        // A row or column that meets both sides of a corner misplaces it.
        {"turned box", &box, false, 0, 0.06, 1.0, 1},
        {"turned box, blurred, noisy", &box, true, 3, 0.2, 2.0, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> grey = Draw(*c.shape, w, h, 8);
        if (c.blur) grey = Blur(grey, w, h);
        if (c.noise) AddNoise(&grey, c.noise, 7);
        const Measure m = Compare(Make(grey, w, h), *c.shape, 3.0, c.sure);
        EXPECT_EQ(m.wrongSide, 0) << c.what;
        EXPECT_LT(m.mean, c.mean) << c.what;
        EXPECT_LT(m.worst, c.worst) << c.what;
    }
}

TEST(MakeSilhouette, CodecSpecksAndHolesCarveNothing) {
    const int w = 120, h = 90;
    const Shape disk{[](double x, double y) { return std::hypot(x - 60, y - 45) - 30; },
                     [](double, double) { return 200.0; }};
    std::vector<uint8_t> grey = Draw(disk, w, h, 0);
    std::mt19937 random(3);
    for (int i = 0; i < 40; ++i) {
        // Bright specks in the background, dark ones in the object.
        const int c = std::uniform_int_distribution<int>(0, w - 2)(random);
        const int r = std::uniform_int_distribution<int>(0, h - 2)(random);
        const double d = disk.distance(c, r);
        if (d > 3) Paint(&grey, w, c, r, c + (i % 2), r + (i % 3 == 0), 255);
        if (d < -3) Paint(&grey, w, c, r, c + (i % 2), r, 0);
    }
    const Silhouette s = Make(grey, w, h);
    const Measure m = Compare(s, disk, 2.0);
    EXPECT_EQ(m.wrongSide, 0);
    EXPECT_LT(m.worst, 0.3);
}

TEST(MakeSilhouette, AnEmptyFrameHasNoObject) {
    const int w = 40, h = 30;
    std::vector<uint8_t> grey(w * h, 3);
    AddNoise(&grey, 3, 11);
    grey[100] = 255;  // one hot pixel
    const Silhouette s = Make(grey, w, h);
    int l, r, t, b;
    EXPECT_FALSE(s.Extent(&l, &r, &t, &b));
}

}  // namespace
