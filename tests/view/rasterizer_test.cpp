#include "view/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

const uint16_t kWhite = 0x7FFF;
const uint16_t kGrey = 0x2108;  // ShadeColour(0): the ambient term alone

// A map whose texel names its own column and row.
uint16_t Texel(int u, int v) {
    return static_cast<uint16_t>((u & 255) | ((v & 255) << 8));
}

std::vector<uint16_t> NamingMap() {
    std::vector<uint16_t> map(256 * 256);
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 256; ++u) {
            map[v * 256 + u] = Texel(u, v);
        }
    }
    return map;
}

// The normal whose map column is u (and row 127): nearest(128 nx) = u - 127.
Vec3 NormalForColumn(int u) {
    return Vec3{(u - 127) / 128.0f, 0.0f, 0.0f};
}

class RasterizerTest : public ::testing::Test {
protected:
    RasterizerTest() : frame(320 * 240, 0), map(NamingMap()) { raster.SetTarget(frame.data(), map.data()); }

    uint16_t At(int x, int y) const { return frame[y * 320 + x]; }

    // Pixels of the frame that differ from the cleared state.
    std::vector<std::pair<int, int>> Painted() const {
        std::vector<std::pair<int, int>> painted;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (At(x, y) != 0) {
                    painted.emplace_back(x, y);
                }
            }
        }
        return painted;
    }

    bool Blank() const { return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; }); }

    void ResetRows(int32_t min, int32_t max) {
        for (int y = 0; y < 240; ++y) {
            raster.rowMin[y] = min;
            raster.rowMax[y] = max;
        }
    }

    int32_t DrawOne(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
        const Vec3 positions[3] = {p0, p1, p2};
        const Vec3 up = {0, 0, 1};
        const Vec3 normals[3] = {up, up, up};
        const Triangle triangle = {0, 1, 2};
        return raster.DrawTriangles(positions, normals, &triangle, 1);
    }

    Rasterizer raster;
    std::vector<uint16_t> frame;
    std::vector<uint16_t> map;
};

TEST_F(RasterizerTest, DrawTrianglesNeedsATarget) {
    Rasterizer untargeted;
    const Vec3 p[3] = {{0, 0, 0}, {0, 30, 0}, {30, 0, 0}};
    const Triangle t = {0, 1, 2};
    EXPECT_EQ(untargeted.DrawTriangles(p, p, &t, 1), 0);
    raster.mode = FillMode::Flat;
    EXPECT_EQ(raster.DrawTriangles(p, p, &t, 1), 1);
    EXPECT_FALSE(Blank());
    EXPECT_EQ(raster.DrawTriangles(p, p, &t, 0), 1);
}

TEST_F(RasterizerTest, ModesOutsideTheFourDrawNothing) {
    for (int32_t mode : {-1, 4, 100}) {
        raster.mode = static_cast<FillMode>(mode);
        EXPECT_EQ(DrawOne({0, 0, 0}, {0, 30, 0}, {30, 0, 0}), 1);
        EXPECT_TRUE(Blank()) << mode;
    }
}

// A probe vertex P with P - (0, 30, 0) and P - (30, 0, 0): on the screen the
// triangle's top-left corner is P's projection, and a flat fill paints it.
TEST_F(RasterizerTest, ProjectionRoundsHalvesToEven) {
    struct Case {
        Vec3 p;
        int x, y;
    };
    const Case cases[] = {
        {{0, 0, 0}, 160, 120},
        {{30, 0, 0}, 120, 120},
        {{0, 30, 0}, 160, 80},
        {{-1.875f, 0, 0}, 162, 120},  // 2.5 goes to 2
        {{-2.625f, 0, 0}, 164, 120},  // 3.5 goes to 4
        {{1.875f, 0, 0}, 158, 120},   // -2.5 goes to -2
        {{0, -1.875f, 0}, 160, 122},
        {{30, 0, -80}, 130, 120},     // twice as far: half the offset
    };
    raster.mode = FillMode::Flat;
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        const Vec3 p = c.p;
        ASSERT_EQ(DrawOne(p, {p.x, p.y - 30, p.z}, {p.x - 30, p.y, p.z}), 1);
        EXPECT_NE(At(c.x, c.y), 0) << c.p.x << "," << c.p.y;
        EXPECT_EQ(At(c.x - 1, c.y), 0) << c.p.x << "," << c.p.y;
        EXPECT_EQ(At(c.x, c.y - 1), 0) << c.p.x << "," << c.p.y;
        EXPECT_EQ(raster.rowMin[c.y], c.x);
    }
}

// (0,0,0), (10,0,0), (0,y,10): with y = 0 the face is seen exactly edge-on
// (n.z = 0) and drawn as the line of row 120 from column 147 to 160; a
// slight tilt either way keeps the same screen points.
TEST_F(RasterizerTest, EdgeOnFacesAreDrawnFacesTurnedAwayAreNot) {
    struct Case {
        float y;
        bool drawn;
    };
    const Case cases[] = {{0.0f, true}, {-0.001f, true}, {0.001f, false}};
    raster.mode = FillMode::Wireframe;
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        DrawOne({0, 0, 0}, {10, 0, 0}, {0, c.y, 10});
        std::vector<std::pair<int, int>> expected;
        if (c.drawn) {
            for (int x = 147; x <= 160; ++x) {
                expected.emplace_back(x, 120);
            }
        }
        EXPECT_EQ(Painted(), expected) << c.y;
    }
}

TEST_F(RasterizerTest, DegenerateTrianglesAreDrawnInNoMode) {
    const Vec3 triangles[][3] = {
        {{0, 0, 0}, {0, 0, 0}, {30, 0, 0}},   // two vertices in one place
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}},
        {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}},  // on one line
    };
    for (FillMode mode : {FillMode::Mapped, FillMode::Gouraud, FillMode::Flat, FillMode::Wireframe}) {
        raster.mode = mode;
        for (const auto& t : triangles) {
            DrawOne(t[0], t[1], t[2]);
            EXPECT_TRUE(Blank()) << static_cast<int>(mode);
        }
    }
}

TEST_F(RasterizerTest, VerticesAtOrBehindTheEyeAreNotDrawn) {
    for (FillMode mode : {FillMode::Mapped, FillMode::Gouraud, FillMode::Flat, FillMode::Wireframe}) {
        raster.mode = mode;
        DrawOne({0, 0, 240}, {0, 30, 0}, {30, 0, 0});
        DrawOne({0, 0, 0}, {0, 30, 300}, {30, 0, 0});
        DrawOne({0, 0, 0}, {0, 30, 0}, {30, 0, 239.999f});  // lands far beyond any step
        EXPECT_TRUE(Blank()) << static_cast<int>(mode);
    }
}

TEST_F(RasterizerTest, MappedWithoutAMapDrawsNothing) {
    raster.SetTarget(frame.data(), nullptr);
    raster.mode = FillMode::Mapped;
    EXPECT_EQ(DrawOne({0, 0, 0}, {0, 30, 0}, {30, 0, 0}), 1);
    const ScreenPoint p[3] = {{10, 10}, {50, 10}, {30, 40}};
    const Vec3 n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    raster.FillMapped(p, n, nullptr);
    EXPECT_TRUE(Blank());
}

TEST_F(RasterizerTest, ShadeColourLightsEachChannel) {
    struct Case {
        double intensity;
        uint16_t pixel;
    };
    const Case cases[] = {
        {0.0, 0x2108},         // (64, 64, 64)
        {1.0, 0x63F8},         // (192, 255, 192): green is cut at 255
        {0.25, 0x320C},        // (96, 127.75 -> 128, 96)
        {0.5, 0x4310},         // (128, 191.5 -> 192, 128)
        {0.75, 0x53F4},        // (160, 255.25 -> 255, 160)
        {0.05859375, 0x2529},  // red and blue 71.5 round to 72, not 71
        {2.0, 0x7FFF},         // every channel cut at 255
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raster.ShadeColour(c.intensity), c.pixel) << c.intensity;
    }
}

TEST_F(RasterizerTest, WireframeDrawsEdgesOnlyTowardLargerXOrY) {
    struct Case {
        const char* what;
        ScreenPoint p[3];
        std::vector<std::pair<int, int>> pixels;
    };
    std::vector<Case> cases;
    {
        // (10,10) to (20,12), step 13107: y = 10 up to x = 15, 11 from 16 on;
        // the end pixel (20,12) is not reached. The other two edges run
        // toward smaller x.
        Case c{"forward", {{10, 10}, {20, 12}, {15, 11}}, {}};
        for (int x = 10; x <= 20; ++x) {
            c.pixels.emplace_back(x, x <= 15 ? 10 : 11);
        }
        cases.push_back(c);
    }
    {
        // (20,12) to (10,10) draws nothing; of the other two only (10,10) to
        // (15,30) runs toward larger y: step 16384, x = 10 + k / 4.
        Case c{"reverse", {{20, 12}, {10, 10}, {15, 30}}, {}};
        for (int k = 0; k <= 20; ++k) {
            c.pixels.emplace_back(10 + k / 4, 10 + k);
        }
        cases.push_back(c);
    }
    cases.push_back(Case{"coincident", {{5, 5}, {5, 5}, {5, 5}}, {{5, 5}}});
    {
        Case c{"across the screen", {{-5, 100}, {400, 100}, {200, 100}}, {}};
        for (int x = 0; x < 320; ++x) {
            c.pixels.emplace_back(x, 100);
        }
        cases.push_back(c);
    }
    cases.push_back(Case{"above the screen", {{10, -5}, {50, -1}, {30, -20}}, {}});
    cases.push_back(Case{"below the screen", {{10, 240}, {50, 300}, {30, 250}}, {}});
    {
        // Entering from above: rows 0..10 of column 100. The other edges run
        // upward.
        Case c{"from above", {{100, -10}, {100, 10}, {90, 0}}, {}};
        for (int y = 0; y <= 10; ++y) {
            c.pixels.emplace_back(100, y);
        }
        cases.push_back(c);
    }
    {
        // Entering from the left: (-20,50) to (20,60), step 16384, so column x
        // lies on row 50 + (x + 20) / 4.
        Case c{"from the left", {{-20, 50}, {20, 60}, {0, 55}}, {}};
        for (int x = 0; x <= 20; ++x) {
            c.pixels.emplace_back(x, 50 + (x + 20) / 4);
        }
        cases.push_back(c);
    }
    for (Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        raster.DrawWireframe(c.p);
        std::sort(c.pixels.begin(), c.pixels.end(),
                  [](auto a, auto b) { return std::make_pair(a.second, a.first) < std::make_pair(b.second, b.first); });
        EXPECT_EQ(Painted(), c.pixels) << c.what;
        for (auto [x, y] : c.pixels) {
            EXPECT_EQ(At(x, y), kWhite);
        }
    }
}

// Each walker records, on each row it reaches, the smallest and largest x.
TEST_F(RasterizerTest, ScanEdgeRecordsEachRowRoundingDown) {
    struct Case {
        ScreenPoint a, b;
        int firstRow;
        std::vector<int32_t> xs;  // one per row from firstRow on
    };
    const Case cases[] = {
        {{0, 0}, {3, 2}, 0, {0, 1, 3}},    // step 1.5
        {{3, 2}, {0, 0}, 0, {0, 1, 3}},    // walked downward whichever end comes first
        {{0, 0}, {-3, 2}, 0, {0, -2, -3}}, // -1.5 goes down to -2
        {{0, -2}, {4, 2}, 0, {2, 3, 4}},   // rows above the screen are passed over
        {{0, 0}, {-1, 3}, 0, {0, -1, -1, -1}},  // step -21845.33 truncates to -21845
        {{5, 237}, {5, 245}, 237, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        ResetRows(32767, -32768);
        raster.ScanEdge(c.a.x, c.a.y, c.b.x, c.b.y);
        for (int y = 0; y < 240; ++y) {
            const int k = y - c.firstRow;
            if (k >= 0 && k < static_cast<int>(c.xs.size())) {
                EXPECT_EQ(raster.rowMin[y], c.xs[k]) << "row " << y;
                EXPECT_EQ(raster.rowMax[y], c.xs[k]) << "row " << y;
            } else {
                EXPECT_EQ(raster.rowMin[y], 32767) << "row " << y;
                EXPECT_EQ(raster.rowMax[y], -32768) << "row " << y;
            }
        }
    }
}

TEST_F(RasterizerTest, HorizontalEdgesOffTheScreenRecordNothing) {
    for (int32_t row : {-1, 240}) {
        ResetRows(32767, -32768);
        for (int y = 0; y < 240; ++y) {
            raster.rowUMin[y] = raster.rowUMax[y] = raster.rowVMin[y] = raster.rowVMax[y] = 7;
            raster.rowShadeMin[y] = raster.rowShadeMax[y] = 0.5f;
        }
        raster.ScanEdge(10, row, 50, row);
        raster.ScanEdgeGouraud(10, row, 0.0f, 50, row, 1.0f);
        raster.ScanEdgeMapped(10, row, 1, 2, 50, row, 3, 4);
        for (int y = 0; y < 240; ++y) {
            EXPECT_EQ(raster.rowMin[y], 32767);
            EXPECT_EQ(raster.rowMax[y], -32768);
            EXPECT_EQ(raster.rowUMin[y], 7);
            EXPECT_EQ(raster.rowVMax[y], 7);
            EXPECT_EQ(raster.rowShadeMin[y], 0.5f);
            EXPECT_EQ(raster.rowShadeMax[y], 0.5f);
        }
    }
    // On the screen's own top and bottom rows both ends count.
    for (int32_t row : {0, 239}) {
        ResetRows(32767, -32768);
        raster.ScanEdge(50, row, 10, row);
        EXPECT_EQ(raster.rowMin[row], 10);
        EXPECT_EQ(raster.rowMax[row], 50);
    }
}

TEST_F(RasterizerTest, GouraudWalkerKeepsTheFirstIntensityAtEachEnd) {
    ResetRows(320, 0);
    // x steps by 2 and the intensity by 0.5 per row.
    raster.ScanEdgeGouraud(4, 2, 1.0f, 0, 0, 0.0f);
    EXPECT_EQ(raster.rowMin[1], 2);
    EXPECT_EQ(raster.rowShadeMin[1], 0.5f);
    EXPECT_EQ(raster.rowMax[2], 4);
    EXPECT_EQ(raster.rowShadeMax[2], 1.0f);
    EXPECT_EQ(raster.rowMin[0], 0);
    EXPECT_EQ(raster.rowShadeMin[0], 0.0f);
    EXPECT_EQ(raster.rowMax[0], 0);  // x = 0 is not above the start value 0
    // A later edge reaching the same x leaves the recorded intensity alone.
    raster.ScanEdgeGouraud(2, 1, 0.9f, 2, 1, 0.9f);
    raster.ScanEdgeGouraud(4, 2, 0.1f, 4, 3, 0.1f);
    EXPECT_EQ(raster.rowShadeMin[1], 0.5f);
    EXPECT_EQ(raster.rowShadeMax[1], 0.5f);
    EXPECT_EQ(raster.rowShadeMax[2], 1.0f);
}

TEST_F(RasterizerTest, MappedWalkerTruncatesXAndLeavesOutTheLowerRow) {
    ResetRows(32767, -32768);
    raster.ScanEdgeMapped(0, 0, 0, 10, -3, 2, -3, 20);
    EXPECT_EQ(raster.rowMin[1], -1);  // -1.5 toward zero; ScanEdge gives -2
    EXPECT_EQ(raster.rowUMin[1], -2); // U is shifted: -1.5 down to -2
    EXPECT_EQ(raster.rowVMin[1], 15);
    EXPECT_EQ(raster.rowMax[0], 0);
    EXPECT_EQ(raster.rowUMax[0], 0);
    EXPECT_EQ(raster.rowMin[2], 32767);  // the lower end row
}

// Row 50 of a triangle whose top edge is horizontal from lo to hi.
TEST_F(RasterizerTest, FlatSpansOpenOnTheRightAndNeverReachColumn319) {
    struct Case {
        int lo, hi;
        int first, last;  // painted columns of row 50
    };
    const Case cases[] = {{-5, 10, 0, 9}, {300, 400, 300, 318}, {20, 21, 20, 20}, {-50, 0, 1, 0}};
    const Vec3 away = {0, 0, -1};
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        const ScreenPoint p[3] = {{c.lo, 50}, {c.hi, 50}, {c.hi, 60}};
        raster.FillFlat(p, away);
        for (int x = 0; x < 320; ++x) {
            EXPECT_EQ(At(x, 50), x >= c.first && x <= c.last ? kGrey : 0) << c.lo << ".." << c.hi << " x " << x;
        }
        EXPECT_EQ(At(319, 55), 0);
    }
}

TEST_F(RasterizerTest, FillsOffTheTopOrBottomPaintNothing) {
    const ScreenPoint cases[][3] = {
        {{10, -30}, {200, -1}, {100, -90}},
        {{10, 240}, {200, 500}, {100, 241}},
        {{-100, 10}, {-1, 50}, {-50, 100}},  // wholly left of the screen
    };
    const Vec3 n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    for (const auto& p : cases) {
        raster.FillFlat(p, n[0]);
        raster.FillGouraud(p, n);
        raster.FillMapped(p, n, map.data());
    }
    EXPECT_TRUE(Blank());
}

TEST_F(RasterizerTest, FacesTurnedFromTheLightShowTheAmbientGrey) {
    const ScreenPoint p[3] = {{10, 10}, {60, 10}, {10, 60}};
    const Vec3 away = {-0.57735026f, -0.57735026f, -0.57735026f};
    const Vec3 across = {0.70710677f, -0.70710677f, 0.0f};  // n . light is 0
    const Vec3 normals[3] = {away, away, across};
    raster.FillFlat(p, away);
    EXPECT_EQ(At(20, 20), kGrey);
    std::fill(frame.begin(), frame.end(), 0);
    raster.FillFlat(p, across);
    EXPECT_EQ(At(20, 20), kGrey);
    std::fill(frame.begin(), frame.end(), 0);
    raster.FillGouraud(p, normals);
    const auto painted = Painted();
    EXPECT_FALSE(painted.empty());
    for (auto [x, y] : painted) {
        EXPECT_EQ(At(x, y), kGrey);
    }
}

// With the light along z, normals (0,0,0) and (0,0,1) give intensities 0 and 1.
TEST_F(RasterizerTest, GouraudSpansStepTheIntensityAcrossTheRow) {
    raster.lightDir = Vec3{0, 0, 1};
    const Vec3 dark = {0, 0, 0}, lit = {0, 0, 1};
    const Vec3 n[3] = {dark, lit, dark};
    {
        // Row 10 from 10 (0) to 14 (1): step 0.25, pixel 14 is not painted.
        const ScreenPoint p[3] = {{10, 10}, {14, 10}, {12, 20}};
        raster.FillGouraud(p, n);
        EXPECT_EQ(raster.rowMin[10], 10);
        EXPECT_EQ(raster.rowMax[10], 14);
        const uint16_t expected[] = {0, 0x2108, 0x320C, 0x4310, 0x53F4, 0};
        for (int x = 9; x <= 14; ++x) {
            EXPECT_EQ(At(x, 10), expected[x - 9]) << x;
        }
    }
    {
        // Row 10 from -10 to 30, step 0.025: column 0 is ten steps in
        // (0.25), column 20 thirty (0.75).
        std::fill(frame.begin(), frame.end(), 0);
        const ScreenPoint p[3] = {{-10, 10}, {30, 10}, {10, 20}};
        raster.FillGouraud(p, n);
        EXPECT_EQ(At(0, 10), 0x320C);
        EXPECT_EQ(At(20, 10), 0x53F4);
        EXPECT_EQ(At(30, 10), 0);
        EXPECT_EQ(At(319, 9), 0);  // where column -1 would land
    }
    {
        // Row 10 from 300 to 340: column 319 is 19 steps in (0.475,
        // (124.8, 185.1, 124.8)); nothing spills into row 11.
        std::fill(frame.begin(), frame.end(), 0);
        const ScreenPoint p[3] = {{300, 10}, {340, 10}, {320, 20}};
        raster.FillGouraud(p, n);
        EXPECT_EQ(At(300, 10), 0x2108);
        EXPECT_EQ(At(319, 10), 0x3EEF);
        EXPECT_EQ(At(0, 11), 0);
    }
}

TEST_F(RasterizerTest, MapPositionsComeFromTheNormalsXAndY) {
    struct Case {
        Vec3 normal;
        int u, v;  // the map column and row read
    };
    const Case cases[] = {
        {{0, 0, 1}, 127, 127},
        {{1, 0, 0}, 255, 127},
        {{-1, 0, 0}, 255, 127},  // U = -1 reads column 255
        {{1.0f / 256, 0, 1}, 127, 127},  // 0.5 goes to 0
        {{3.0f / 256, 0, 1}, 129, 127},  // 1.5 goes to 2
        {{-1.0f / 256, 0, 1}, 127, 127}, // -0.5 goes to 0
        {{-3.0f / 256, 0, 1}, 125, 127}, // -1.5 goes to -2
        {{0, 1, 0}, 127, 255},
        {{0, -1, 0}, 127, 255},
        {{0, -0.5f, 0.5f}, 127, 63},
    };
    const ScreenPoint p[3] = {{10, 10}, {100, 10}, {50, 60}};
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        const Vec3 n[3] = {c.normal, c.normal, c.normal};
        raster.FillMapped(p, n, map.data());
        EXPECT_EQ(At(50, 20), Texel(c.u, c.v)) << c.normal.x << "," << c.normal.y;
    }
}

TEST_F(RasterizerTest, MappedSpansDivideByOneMoreThanTheirPixels) {
    struct Case {
        int lo, hi, uLo, uHi;
        std::vector<int> columns;  // map columns read by x = max(lo, 0) ..
    };
    const Case cases[] = {
        {10, 14, 0, 50, {0, 10, 20, 30}},  // dU = (50 << 16) / 5
        {-3, 0, 0, 40, {20}},              // column 0 shows x = -1, not x = 0
        {-3, 5, 0, 90, {30, 40, 50, 60, 70}},
    };
    for (const Case& c : cases) {
        std::fill(frame.begin(), frame.end(), 0);
        const ScreenPoint p[3] = {{c.lo, 10}, {c.hi, 10}, {c.lo + 1, 20}};
        const Vec3 n[3] = {NormalForColumn(c.uLo), NormalForColumn(c.uHi), NormalForColumn(c.uLo)};
        raster.FillMapped(p, n, map.data());
        const int first = std::max(c.lo, 0);
        for (int x = 0; x < 320; ++x) {
            const int k = x - first;
            const uint16_t expected =
                k >= 0 && k < static_cast<int>(c.columns.size()) ? Texel(c.columns[k], 127) : 0;
            EXPECT_EQ(At(x, 10), expected) << c.lo << ".." << c.hi << " x " << x;
        }
    }
}

TEST_F(RasterizerTest, MappedTrianglesLeaveOutTheirLowestRow) {
    const Vec3 n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    {
        const ScreenPoint p[3] = {{50, 10}, {70, 30}, {30, 20}};
        raster.FillMapped(p, n, map.data());
        for (int y = 10; y <= 30; ++y) {
            EXPECT_EQ(raster.rowMin[y] != 32767, y <= 29) << y;
        }
        for (int x = 0; x < 320; ++x) {
            EXPECT_EQ(At(x, 30), 0);
        }
        EXPECT_EQ(At(50, 29), 0);
        EXPECT_EQ(At(66, 28), Texel(127, 127));
    }
    {
        // A horizontal lowest edge is recorded, and its row painted.
        std::fill(frame.begin(), frame.end(), 0);
        const ScreenPoint p[3] = {{50, 10}, {70, 30}, {30, 30}};
        raster.FillMapped(p, n, map.data());
        for (int x = 0; x < 320; ++x) {
            EXPECT_EQ(At(x, 30), x >= 30 && x < 70 ? Texel(127, 127) : 0) << x;
        }
    }
}

// Points far off every side: whatever each fill paints lies inside the
// frame, and the memory around it stays untouched.
TEST(RasterizerBounds, FarPointsWriteOnlyInsideTheFrame) {
    const size_t guard = 4096;
    const uint16_t mark = 0xA5A5;
    std::vector<uint16_t> memory(guard + 320 * 240 + guard, mark);
    uint16_t* frame = memory.data() + guard;
    std::fill(frame, frame + 320 * 240, 0);
    const std::vector<uint16_t> map = NamingMap();
    Rasterizer raster;
    raster.SetTarget(frame, map.data());
    const ScreenPoint cases[][3] = {
        {{-16000, -16000}, {16000, 300}, {5, 16000}},
        {{-16000, 120}, {16000, 121}, {160, -16000}},
        {{319, 0}, {16000, 239}, {-16000, 239}},
        {{400, -5}, {-80, 250}, {330, 100}},
    };
    const Vec3 n[3] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    for (const auto& p : cases) {
        raster.DrawWireframe(p);
        raster.FillFlat(p, n[0]);
        raster.FillGouraud(p, n);
        raster.FillMapped(p, n, map.data());
    }
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + guard, [&](uint16_t v) { return v == mark; }));
    EXPECT_TRUE(std::all_of(memory.end() - guard, memory.end(), [&](uint16_t v) { return v == mark; }));
    EXPECT_TRUE(std::any_of(frame, frame + 320 * 240, [](uint16_t v) { return v != 0; }));
}

}  // namespace
