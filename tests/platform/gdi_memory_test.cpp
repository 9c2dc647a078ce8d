// Memory device contexts and DIB sections: formats, object rules and every copy,
// checked byte for byte against values worked out by hand. They hold for the
// system's GDI as for the POSIX layer; what only the layer does is in
// gdi_memory_posix_test.cpp.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/dib_surface.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using test_support::Header;
using test_support::LooseDib;
using test_support::Surface;

// ---------------------------------------------------------------- formats

TEST(DibSection, StridesRowOrderAndZeroedMemory) {
    struct Case {
        int width, height, bpp;
        int stride;
    };
    const Case cases[] = {
        {1, 1, 16, 4},   {2, 3, 16, 4},    {3, 2, 16, 8},   {1, 2, 24, 4},     {4, 1, 24, 12},
        {5, 3, 24, 16},  {3, 2, 32, 12},   {320, 240, 16, 640}, {320, 240, 24, 960},
    };
    for (const Case& c : cases) {
        for (bool topDown : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bpp << (topDown ? " top-down" : " bottom-up"));
            Surface s(c.width, c.height, c.bpp, topDown);
            ASSERT_NE(s.bitmap, nullptr);
            ASSERT_NE(s.bits, nullptr);
            ASSERT_EQ(s.stride, c.stride);  // the helper's own stride agrees with the table
            for (int i = 0; i < c.stride * c.height; ++i) ASSERT_EQ(s.bits[i], 0) << "byte " << i;

            // The picture's top-left pixel lies in the first row in memory for
            // a top-down bitmap and in the last one for a bottom-up bitmap.
            ASSERT_TRUE(PatBlt(s.dc, 0, 0, 1, 1, WHITENESS));
            int row = topDown ? 0 : c.height - 1;
            for (int i = 0; i < c.stride * c.height; ++i) {
                bool inPixel = i >= row * c.stride && i < row * c.stride + c.bpp / 8;
                if (!inPixel) {
                    ASSERT_EQ(s.bits[i], 0) << "byte " << i;
                }
            }
            EXPECT_NE(s.bits[row * c.stride], 0);
        }
    }
}

TEST(DibSection, RefusesMalformedRequests) {
    struct Case {
        const char* what;
        BITMAPINFO info;
        UINT usage;
        HANDLE section;
    };
    static char mapping;
    Case cases[] = {
        {"15 bits", Header(4, 4, 15), DIB_RGB_COLORS, nullptr},
        {"bit fields", Header(4, 4, 16, BI_BITFIELDS), DIB_RGB_COLORS, nullptr},
        {"zero width", Header(0, 4, 24), DIB_RGB_COLORS, nullptr},
        {"negative width", Header(-4, 4, 24), DIB_RGB_COLORS, nullptr},
        {"zero height", Header(4, 0, 24), DIB_RGB_COLORS, nullptr},
        {"file mapping", Header(4, 4, 24), DIB_RGB_COLORS, &mapping},
        {"huge", Header(1 << 20, 1 << 12, 32), DIB_RGB_COLORS, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* bits = &mapping;
        EXPECT_EQ(CreateDIBSection(nullptr, &c.info, c.usage, &bits, c.section, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    BITMAPINFO twoPlanes = Header(4, 4, 24);
    twoPlanes.bmiHeader.biPlanes = 2;
    EXPECT_EQ(CreateDIBSection(nullptr, &twoPlanes, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

// ---------------------------------------------------------------- object rules

TEST(GdiObjects, SelectReturnsThePreviousAndHoldsABitmapInOneDcOnly) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    BITMAPINFO info = Header(2, 2, 24);
    HBITMAP a = CreateDIBSection(first, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HBITMAP b = CreateDIBSection(first, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    HGDIOBJ stockOfFirst = SelectObject(first, a);
    ASSERT_NE(stockOfFirst, nullptr);  // the 1 x 1 bitmap every new DC holds
    EXPECT_NE(stockOfFirst, a);
    EXPECT_EQ(SelectObject(first, a), a);  // already there

    // a is taken: the second DC keeps what it had.
    EXPECT_EQ(SelectObject(second, a), nullptr);
    HGDIOBJ stockOfSecond = SelectObject(second, b);
    EXPECT_EQ(stockOfSecond, stockOfFirst);  // one stock bitmap for all

    // Swapping: selecting b into first fails while second holds it.
    EXPECT_EQ(SelectObject(first, b), nullptr);
    EXPECT_EQ(SelectObject(second, stockOfSecond), b);
    EXPECT_EQ(SelectObject(first, b), a);  // now free; first gives a back
    EXPECT_EQ(SelectObject(second, a), stockOfSecond);

    // A bitmap let go of can be deleted, once.
    EXPECT_EQ(SelectObject(second, stockOfSecond), a);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(DeleteObject(a));

    // Deleting a DC lets go of its bitmap.
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_FALSE(DeleteDC(first));
    EXPECT_EQ(SelectObject(second, b), stockOfSecond);
    EXPECT_EQ(SelectObject(second, stockOfSecond), b);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(second));

    EXPECT_EQ(SelectObject(nullptr, stockOfFirst), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteDC(nullptr));
}

TEST(GdiObjects, StockObjectsStay) {
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    ASSERT_NE(black, nullptr);
    ASSERT_NE(white, nullptr);
    EXPECT_NE(black, white);
    EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
    EXPECT_NE(GetStockObject(NULL_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(1000), nullptr);

    EXPECT_TRUE(DeleteObject(black));  // harmless, and it stays usable
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, black), white);  // a new DC holds the white brush
    EXPECT_EQ(SelectObject(dc, white), black);
    EXPECT_TRUE(DeleteDC(dc));
}

// ---------------------------------------------------------------- copies

TEST(BitBlt, ConvertsOnePixelBetweenDepths) {
    struct Case {
        const char* what;
        int srcBpp;
        std::vector<uint8_t> src;
        int destBpp;
        DWORD rop;
        std::vector<uint8_t> expected;
    };
    // 16-bit pixels are little-endian words: red in bits 10-14, green 5-9, blue 0-4.
    // 0x415F: red 16, green 10, blue 31; widened 132 (0x84), 82 (0x52), 255.
    // Copies within one format move the stored bits, the unused ones too;
    // inverting turns every stored bit of the converted pixel.
    const Case cases[] = {
        {"16 to 24, red", 16, {0x00, 0x7C}, 24, SRCCOPY, {0x00, 0x00, 0xFF}},
        {"16 to 24, ones", 16, {0x21, 0x04}, 24, SRCCOPY, {0x08, 0x08, 0x08}},
        {"16 to 24, mixed", 16, {0x5F, 0x41}, 24, SRCCOPY, {0xFF, 0x52, 0x84}},
        {"16 to 32", 16, {0x5F, 0x41}, 32, SRCCOPY, {0xFF, 0x52, 0x84, 0x00}},
        {"16 to 16 keeps the top bit", 16, {0x5F, 0xC1}, 16, SRCCOPY, {0x5F, 0xC1}},
        {"24 to 16 truncates", 24, {0x07, 0x08, 0xFF}, 16, SRCCOPY, {0x20, 0x7C}},
        {"24 to 16, all 7s", 24, {0x07, 0x07, 0x07}, 16, SRCCOPY, {0x00, 0x00}},
        {"24 to 24", 24, {0x11, 0x22, 0x33}, 24, SRCCOPY, {0x11, 0x22, 0x33}},
        {"24 to 32", 24, {0x11, 0x22, 0x33}, 32, SRCCOPY, {0x11, 0x22, 0x33, 0x00}},
        {"32 to 32 keeps the fourth byte", 32, {0x11, 0x22, 0x33, 0x44}, 32, SRCCOPY, {0x11, 0x22, 0x33, 0x44}},
        {"32 to 24 ignores the fourth byte", 32, {0x11, 0x22, 0x33, 0x44}, 24, SRCCOPY, {0x11, 0x22, 0x33}},
        {"32 to 16", 32, {0xFF, 0x00, 0x80, 0x99}, 16, SRCCOPY, {0x1F, 0x40}},
        {"not, 24 to 24", 24, {0x11, 0x22, 0x33}, 24, NOTSRCCOPY, {0xEE, 0xDD, 0xCC}},
        {"not, 16 to 16", 16, {0x5F, 0x41}, 16, NOTSRCCOPY, {0xA0, 0xBE}},
        {"not, 16 to 24", 16, {0x5F, 0x41}, 24, NOTSRCCOPY, {0x00, 0xAD, 0x7B}},
        {"not, 24 to 16", 24, {0x07, 0x08, 0xFF}, 16, NOTSRCCOPY, {0xDF, 0x83}},
        {"not, 24 to 32", 24, {0x11, 0x22, 0x33}, 32, NOTSRCCOPY, {0xEE, 0xDD, 0xCC, 0xFF}},
        {"not, 32 to 24", 32, {0x11, 0x22, 0x33, 0x44}, 24, NOTSRCCOPY, {0xEE, 0xDD, 0xCC}},
        {"not, 32 to 32", 32, {0x00, 0x0F, 0xF0, 0x00}, 32, NOTSRCCOPY, {0xFF, 0xF0, 0x0F, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool srcTopDown : {true, false}) {
            for (bool destTopDown : {true, false}) {
                Surface src(1, 1, c.srcBpp, srcTopDown);
                Surface dest(1, 1, c.destBpp, destTopDown);
                src.Set(0, 0, c.src);
                ASSERT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
                EXPECT_EQ(dest.Get(0, 0), c.expected);
                EXPECT_EQ(src.Get(0, 0), c.src);
            }
        }
    }
}

// Every 15-bit colour survives a trip through 24 and 32 bits, in both row orders.
TEST(BitBlt, SixteenBitPicturesSurviveTheRoundTrip) {
    const int width = 256, height = 128;  // 32768 pixels: every colour once
    for (int wide : {24, 32}) {
        SCOPED_TRACE(wide);
        Surface original(width, height, 16, true);
        Surface middle(width, height, wide, false);
        Surface back(width, height, 16, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int v = y * width + x;
                original.Set(x, y, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
            }
        }
        ASSERT_TRUE(BitBlt(middle.dc, 0, 0, width, height, original.dc, 0, 0, SRCCOPY));
        ASSERT_TRUE(BitBlt(back.dc, 0, 0, width, height, middle.dc, 0, 0, SRCCOPY));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(back.Get(x, y), original.Get(x, y)) << x << "," << y;
                // The wide copy holds each channel as (c << 3) | (c >> 2).
                int v = y * width + x;
                auto widen = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
                std::vector<uint8_t> expected = {widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31)};
                if (wide == 32) expected.push_back(0);
                ASSERT_EQ(middle.Get(x, y), expected) << x << "," << y;
            }
        }
    }
}

// Source pixels numbered 1..9 (row by row, in the blue byte); the destination
// starts black. Each grid is what the destination holds afterwards.
TEST(BitBlt, ClipsToBothSurfaces) {
    struct Case {
        const char* what;
        int x, y, width, height, xSrc, ySrc;
        uint8_t expected[3][3];
    };
    const Case cases[] = {
        {"whole", 0, 0, 3, 3, 0, 0, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"larger than both", 0, 0, 10, 10, 0, 0, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"right of and above the destination", 1, -1, 3, 3, 0, 0, {{0, 4, 5}, {0, 7, 8}, {0, 0, 0}}},
        {"left of and above the source", 0, 0, 3, 3, -1, -1, {{0, 0, 0}, {0, 1, 2}, {0, 4, 5}}},
        {"past the source's right edge", 0, 0, 3, 1, 2, 0, {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"past the destination's bottom", 1, 2, 2, 2, 1, 1, {{0, 0, 0}, {0, 0, 0}, {0, 5, 6}}},
        {"outside the destination", 3, 0, 3, 3, 0, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"outside the source", 0, 0, 3, 3, 0, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"empty", 0, 0, 0, 3, 0, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"one pixel inside", 2, 0, 1, 1, 0, 2, {{0, 0, 7}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool srcTopDown : {true, false}) {
            for (bool destTopDown : {true, false}) {
                Surface src(3, 3, 24, srcTopDown);
                Surface dest(3, 3, 24, destTopDown);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x) src.Set(x, y, {static_cast<uint8_t>(y * 3 + x + 1), 0, 0});
                ASSERT_TRUE(BitBlt(dest.dc, c.x, c.y, c.width, c.height, src.dc, c.xSrc, c.ySrc, SRCCOPY));
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                        EXPECT_EQ(dest.Get(x, y), (std::vector<uint8_t>{c.expected[y][x], 0, 0})) << x << "," << y;
            }
        }
    }
}

TEST(BitBlt, RefusesMissingAndDeadHandles) {
    Surface a(2, 2, 24);
    Surface b(2, 2, 24);
    a.Set(0, 0, {1, 2, 3});
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, a.dc, 0, 0, SRCCOPY));
    HDC gone = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(gone));
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, 2, 2, gone, 0, 0, SRCCOPY));
    EXPECT_EQ(b.Get(0, 0), (std::vector<uint8_t>{0, 0, 0}));
    // Fills need no source.
    EXPECT_TRUE(BitBlt(b.dc, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(b.Get(0, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST(BitBlt, OverlappingCopyWithinOneSurface) {
    Surface s(1, 4, 24);
    for (int y = 0; y < 4; ++y) s.Set(0, y, {static_cast<uint8_t>(y + 1), 0, 0});
    ASSERT_TRUE(BitBlt(s.dc, 0, 1, 1, 3, s.dc, 0, 0, SRCCOPY));  // down by one row
    const uint8_t expected[] = {1, 1, 2, 3};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(s.Get(0, y)[0], expected[y]) << y;
    ASSERT_TRUE(BitBlt(s.dc, 0, 0, 1, 3, s.dc, 0, 1, SRCCOPY));  // back up
    const uint8_t up[] = {1, 2, 3, 3};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(s.Get(0, y)[0], up[y]) << y;
}

TEST(PatBlt, FillsTheClippedRectangle) {
    struct Case {
        int bpp;
        std::vector<uint8_t> white;
    };
    // White sets every stored bit, the unused ones too.
    const Case cases[] = {{16, {0xFF, 0xFF}}, {24, {0xFF, 0xFF, 0xFF}}, {32, {0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const Case& c : cases) {
        for (bool topDown : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.bpp << (topDown ? " top-down" : " bottom-up"));
            Surface s(3, 3, c.bpp, topDown);
            ASSERT_TRUE(PatBlt(s.dc, 0, 0, 3, 3, WHITENESS));
            ASSERT_TRUE(PatBlt(s.dc, -1, 1, 2, 5, BLACKNESS));  // column 0, rows 1 and 2
            std::vector<uint8_t> black(c.bpp / 8, 0);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(s.Get(x, y), (x == 0 && y > 0) ? black : c.white) << x << "," << y;
        }
    }
    Surface s(1, 1, 24);
    EXPECT_FALSE(PatBlt(s.dc, 0, 0, 1, 1, SRCCOPY));
    EXPECT_FALSE(PatBlt(nullptr, 0, 0, 1, 1, BLACKNESS));
}

// ---------------------------------------------------------------- StretchDIBits

TEST(StretchDIBits, OneToOneCopiesReadRowsAsWindowsDoes) {
    struct Case {
        const char* what;
        bool topDown;
        int xDest, yDest, width, height, xSrc, ySrc;
        uint8_t expected[3][2];  // destination picture rows from the top (blue bytes)
    };
    // A bottom-up picture shows its memory rows 2, 1, 0 from the top. ySrc
    // counts from the picture's bottom row in both orders, but a top-down
    // picture read from ySrc 0 is read from its top. A success gives the
    // picture's height, however much of it was copied.
    const Case cases[] = {
        {"bottom-up whole", false, 0, 0, 2, 3, 0, 0, {{21, 22}, {11, 12}, {1, 2}}},
        {"bottom-up bottom row", false, 0, 0, 2, 1, 0, 0, {{1, 2}, {0, 0}, {0, 0}}},
        {"bottom-up upper two rows", false, 0, 0, 2, 2, 0, 1, {{21, 22}, {11, 12}, {0, 0}}},
        {"bottom-up top row, right pixel", false, 1, 2, 1, 1, 1, 2, {{0, 0}, {0, 0}, {0, 22}}},
        {"top-down whole", true, 0, 0, 2, 3, 0, 0, {{1, 2}, {11, 12}, {21, 22}}},
        {"top-down, ySrc 1 from the bottom", true, 0, 1, 2, 2, 0, 1, {{0, 0}, {1, 2}, {11, 12}}},
        {"top-down, one row at ySrc 1", true, 0, 0, 2, 1, 0, 1, {{11, 12}, {0, 0}, {0, 0}}},
        {"top-down, one row at ySrc 2", true, 0, 0, 2, 1, 0, 2, {{1, 2}, {0, 0}, {0, 0}}},
        {"top-down, ySrc 0 from the top", true, 0, 2, 2, 1, 0, 0, {{0, 0}, {0, 0}, {1, 2}}},
        {"top-down clipped at the destination", true, -1, -1, 2, 3, 0, 0, {{12, 0}, {22, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            for (bool destTopDown : {true, false}) {
                LooseDib src(c.topDown);
                Surface dest(2, 3, 24, destTopDown);
                EXPECT_EQ(StretchDIBits(dest.dc, c.xDest, c.yDest, c.width, c.height, c.xSrc, c.ySrc, c.width, c.height,
                                        src.bytes.data(), &src.info, DIB_RGB_COLORS, SRCCOPY),
                          3);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 2; ++x)
                        EXPECT_EQ(dest.Get(x, y), (std::vector<uint8_t>{c.expected[y][x], 0, 0})) << x << "," << y;
            }
        }
    }
}

TEST(StretchDIBits, ConvertsAndInverts) {
    // One 16-bit pixel, 0x415F, into 24 bits; bottom-up source, stride 4.
    BITMAPINFO info = Header(1, 1, 16);
    const uint8_t bits[4] = {0x5F, 0x41, 0xAA, 0xAA};
    Surface dest(1, 1, 24);
    EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(dest.Get(0, 0), (std::vector<uint8_t>{0xFF, 0x52, 0x84}));
    EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, NOTSRCCOPY), 1);
    EXPECT_EQ(dest.Get(0, 0), (std::vector<uint8_t>{0x00, 0xAD, 0x7B}));
}

TEST(StretchDIBits, RefusesEmptyAndFlippedCopiesAndMissingBits) {
    LooseDib src(false);
    Surface dest(2, 3, 24);
    struct Case {
        const char* what;
        int destWidth, destHeight, srcWidth, srcHeight;
    };
    const Case cases[] = {{"flipped", 2, -3, 2, -3}, {"empty", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, c.destWidth, c.destHeight, 0, 0, c.srcWidth, c.srcHeight,
                                src.bytes.data(), &src.info, DIB_RGB_COLORS, SRCCOPY),
                  0);
    }
    EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 3, 0, 0, 2, 3, nullptr, &src.info, DIB_RGB_COLORS, SRCCOPY), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(dest.Get(x, y), (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
