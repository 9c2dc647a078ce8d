#include "view/rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/pixel555.h"

namespace {

class ColourFillTest : public ::testing::Test {
protected:
    ColourFillTest() : frame(320 * 240, 0) { raster.SetTarget(frame.data(), nullptr); }

    uint16_t At(int x, int y) const { return frame[y * 320 + x]; }

    Rasterizer raster;
    std::vector<uint16_t> frame;
};

// Lit at full strength with no ambient term the corners keep their colours:
// red at (10, 10), green at (14, 10), blue at (10, 14). Each edge and each
// span steps a quarter of 255 (63.75) per pixel, rounded to the nearest
// level (127.5 to 128, 63.75 to 64) before the 5-bit cut; a span's right end
// is not painted, so row 14 (one pixel wide) is empty.
TEST_F(ColourFillTest, ATriangleWorkedByHand) {
    raster.lightDir = Vec3{0, 0, 1};
    raster.ambient = 0.0f;
    const Vec3 lit = {0, 0, 1};
    const Vec3 normals[3] = {lit, lit, lit};
    const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    const uint8_t* colours[3] = {red, green, blue};
    const ScreenPoint p[3] = {{10, 10}, {14, 10}, {10, 14}};
    raster.FillGouraudColour(p, normals, colours);
    const uint16_t expected[5][5] = {
        {0x7C00, 0x5D00, 0x4200, 0x22E0, 0},  // (255,0,0) (191,64,0) (128,128,0) (64,191,0)
        {0x5C08, 0x4108, 0x2208, 0, 0},       // (191,0,64) (128,64,64) (64,128,64)
        {0x4010, 0x2110, 0, 0, 0},            // (128,0,128) (64,64,128)
        {0x2017, 0, 0, 0, 0},                 // (64,0,191)
        {0, 0, 0, 0, 0},
    };
    for (int y = 9; y <= 15; ++y) {
        for (int x = 9; x <= 15; ++x) {
            const bool inside = y >= 10 && y <= 14 && x >= 10 && x <= 14;
            EXPECT_EQ(At(x, y), inside ? expected[y - 10][x - 10] : 0) << x << ", " << y;
        }
    }
}

// One colour at every corner: every pixel is that colour under the light,
// (ambient + 255 intensity) / 255 of it, rounded and capped at 255.
TEST_F(ColourFillTest, TheLightScalesEachChannel) {
    struct Case {
        const char* what;
        Vec3 light, normal;
        float ambient;
        uint8_t colour[3];
        uint16_t pixel;
    } cases[] = {
        // 64/255 of (255, 128, 40): (64, 32.1, 10.0).
        {"turned away: ambient only", {0.57735026f, 0.57735026f, 0.57735026f}, {0, 0, -1}, 64, {255, 128, 40},
         Pack555(64, 32, 10)},
        // 319/255 of (200, 100, 40): (250.2, 125.1, 50.0).
        {"full light", {0, 0, 1}, {0, 0, 1}, 64, {200, 100, 40}, Pack555(250, 125, 50)},
        // 319/255 of 255 is past 255.
        {"capped", {0, 0, 1}, {0, 0, 1}, 64, {255, 255, 255}, Pack555(255, 255, 255)},
        // Half the light, no ambient: (100, 50, 20) of (200, 100, 40).
        {"half", {0, 0, 1}, {0, 0, 0.5f}, 0, {200, 100, 40}, Pack555(100, 50, 20)},
        {"dark", {0, 0, 1}, {0, 0, -1}, 0, {200, 100, 40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(frame.begin(), frame.end(), 0);
        raster.lightDir = c.light;
        raster.ambient = c.ambient;
        const Vec3 normals[3] = {c.normal, c.normal, c.normal};
        const uint8_t* colours[3] = {c.colour, c.colour, c.colour};
        const ScreenPoint p[3] = {{100, 100}, {140, 100}, {100, 140}};
        raster.FillGouraudColour(p, normals, colours);
        for (int y = 100; y < 139; ++y) {
            for (int x = 100; x < 139 - (y - 100); ++x) {
                ASSERT_EQ(At(x, y), c.pixel) << x << ", " << y;
            }
        }
    }
}

// Row 10 from -10 (black) to 30 (green 200): five levels a column, so
// column 0 is ten steps in (50) and column 20 thirty (150).
TEST_F(ColourFillTest, ColumnsLeftOfTheScreenStillStep) {
    raster.lightDir = Vec3{0, 0, 1};
    raster.ambient = 0.0f;
    const Vec3 lit = {0, 0, 1};
    const Vec3 normals[3] = {lit, lit, lit};
    const uint8_t black[3] = {0, 0, 0}, green[3] = {0, 200, 0};
    const uint8_t* colours[3] = {black, green, black};
    const ScreenPoint p[3] = {{-10, 10}, {30, 10}, {10, 20}};
    raster.FillGouraudColour(p, normals, colours);
    EXPECT_EQ(At(0, 10), Pack555(0, 50, 0));
    EXPECT_EQ(At(20, 10), Pack555(0, 150, 0));
    EXPECT_EQ(At(30, 10), 0);
    EXPECT_EQ(At(319, 9), 0);
}

// Through DrawTriangles: with colours in Gouraud mode the pixels painted are
// those the grey fill paints, in colour; without colours, and in the other
// modes, the pixels are what they were.
TEST_F(ColourFillTest, ColoursChangeOnlyTheGouraudFillsColours) {
    const Vec3 positions[4] = {{-40, -30, 0}, {50, -20, 10}, {-10, 60, -20}, {70, 50, 30}};
    const Vec3 n = {0.3f, 0.4f, 0.8660254f};
    const Vec3 normals[4] = {n, {0, 0, 1}, {0.6f, 0, 0.8f}, n};
    const Triangle triangles[2] = {{0, 2, 1}, {1, 2, 3}};
    const uint8_t colours[12] = {250, 40, 30, 30, 200, 60, 20, 60, 240, 255, 255, 255};
    auto draw = [&](FillMode mode, const uint8_t* vertexColours) {
        std::vector<uint16_t> pixels(320 * 240, 0);
        Rasterizer r;
        r.SetTarget(pixels.data(), nullptr);
        r.mode = mode;
        r.vertexColours = vertexColours;
        r.DrawTriangles(positions, normals, triangles, 2);
        return pixels;
    };
    const std::vector<uint16_t> grey = draw(FillMode::Gouraud, nullptr);
    const std::vector<uint16_t> coloured = draw(FillMode::Gouraud, colours);
    int painted = 0, differ = 0;
    for (size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(grey[i] != 0, coloured[i] != 0) << "pixel " << i;
        painted += grey[i] != 0;
        differ += grey[i] != coloured[i];
    }
    EXPECT_GT(painted, 1000);
    EXPECT_GT(differ, painted / 2);
    for (FillMode mode : {FillMode::Flat, FillMode::Wireframe}) {
        EXPECT_EQ(draw(mode, colours), draw(mode, nullptr));
    }
}

}  // namespace
