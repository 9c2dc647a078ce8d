// Copies into a window's device context, read back as the window shows them.
#include "platform/platform.h"
#include "platform/posix/testing.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using window_harness::LayerTest;

uint32_t Widen(uint32_t c) { return (c << 3) | (c >> 2); }

struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    Dib(int width, int height, int bpp) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint8_t*>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~Dib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

class GdiWindowTest : public LayerTest {
protected:
    std::vector<uint32_t> Shown(HWND hwnd) {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = posix_testing::WindowPixels(hwnd, &width, &height);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        return pixels;
    }
};

TEST_F(GdiWindowTest, SixteenBitPixelsReachTheWindowWidened) {
    HWND hwnd = ReadyWindow();
    HDC windowDC = GetDC(hwnd);
    ASSERT_NE(windowDC, nullptr);
    Dib src(2, 2, 16);
    // Little-endian words: 0x415F (red 16, green 10, blue 31), 0x7FFF, 0x0001, 0x8000 (top bit only).
    const uint8_t words[] = {0x5F, 0x41, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80};
    std::memcpy(src.bits, words, 4);      // row 0 (stride 4)
    std::memcpy(src.bits + 4, words + 4, 4);  // row 1
    ASSERT_TRUE(BitBlt(windowDC, 318, 238, 2, 2, src.dc, 0, 0, SRCCOPY));
    std::vector<uint32_t> shown = Shown(hwnd);
    EXPECT_EQ(shown[238 * 320 + 318], 0x8452FFu);
    EXPECT_EQ(shown[238 * 320 + 319], 0xFFFFFFu);
    EXPECT_EQ(shown[239 * 320 + 318], 0x000008u);
    EXPECT_EQ(shown[239 * 320 + 319], 0x000000u);
    EXPECT_EQ(shown[0], 0u);

    // Inverted, and cut at the window's right and bottom edges.
    ASSERT_TRUE(BitBlt(windowDC, 319, 239, 2, 2, src.dc, 0, 0, NOTSRCCOPY));
    shown = Shown(hwnd);
    EXPECT_EQ(shown[239 * 320 + 319], 0x7BAD00u);
    EXPECT_EQ(shown[239 * 320 + 318], 0x000008u);  // untouched
    ReleaseDC(hwnd, windowDC);
}

TEST_F(GdiWindowTest, EachChannelOfEveryDepthArrivesExactly) {
    HWND hwnd = ReadyWindow();
    HDC windowDC = GetDC(hwnd);
    for (int c = 0; c < 32; ++c) {
        Dib src(3, 1, 16);
        uint16_t words[3] = {static_cast<uint16_t>(c << 10), static_cast<uint16_t>(c << 5), static_cast<uint16_t>(c)};
        std::memcpy(src.bits, words, sizeof words);
        ASSERT_TRUE(BitBlt(windowDC, 0, c, 3, 1, src.dc, 0, 0, SRCCOPY));
    }
    Dib wide(2, 1, 24);
    const uint8_t bgr[] = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80};
    std::memcpy(wide.bits, bgr, sizeof bgr);
    ASSERT_TRUE(BitBlt(windowDC, 10, 0, 2, 1, wide.dc, 0, 0, SRCCOPY));
    Dib wider(1, 1, 32);
    const uint8_t bgrx[] = {0x01, 0x02, 0x03, 0xFF};
    std::memcpy(wider.bits, bgrx, sizeof bgrx);
    ASSERT_TRUE(BitBlt(windowDC, 12, 0, 1, 1, wider.dc, 0, 0, SRCCOPY));

    std::vector<uint32_t> shown = Shown(hwnd);
    for (uint32_t c = 0; c < 32; ++c) {
        EXPECT_EQ(shown[c * 320 + 0], Widen(c) << 16) << c;
        EXPECT_EQ(shown[c * 320 + 1], Widen(c) << 8) << c;
        EXPECT_EQ(shown[c * 320 + 2], Widen(c)) << c;
    }
    EXPECT_EQ(shown[10], 0x563412u);
    EXPECT_EQ(shown[11], 0x8000FFu);
    EXPECT_EQ(shown[12], 0x030201u);

    // And back from the window into a 16-bit DIB: the same words.
    Dib back(3, 32, 16);
    ASSERT_TRUE(BitBlt(back.dc, 0, 0, 3, 32, windowDC, 0, 0, SRCCOPY));
    for (int c = 0; c < 32; ++c) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(back.bits + c * 8);
        EXPECT_EQ(row[0], c << 10);
        EXPECT_EQ(row[1], c << 5);
        EXPECT_EQ(row[2], c);
    }
    ReleaseDC(hwnd, windowDC);
}

TEST_F(GdiWindowTest, BottomUpPicturesShowUprightThroughStretchDIBits) {
    HWND hwnd = ReadyWindow();
    HDC windowDC = GetDC(hwnd);
    // 1 x 3 bottom-up, 24 bits: memory rows hold red 1, 2, 3 (stride 4).
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 3;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    const uint8_t bits[12] = {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    EXPECT_EQ(StretchDIBits(windowDC, 5, 7, 1, 3, 0, 0, 1, 3, bits, &info, DIB_RGB_COLORS, SRCCOPY), 3);
    // A part copied still gives the picture's height.
    EXPECT_EQ(StretchDIBits(windowDC, 6, 7, 1, 2, 0, 1, 1, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 3);
    std::vector<uint32_t> shown = Shown(hwnd);
    EXPECT_EQ(shown[7 * 320 + 5], 0x030000u);
    EXPECT_EQ(shown[8 * 320 + 5], 0x020000u);
    EXPECT_EQ(shown[9 * 320 + 5], 0x010000u);
    EXPECT_EQ(shown[7 * 320 + 6], 0x030000u);  // ySrc 1 from the bottom: memory rows 1 and 2
    EXPECT_EQ(shown[8 * 320 + 6], 0x020000u);
    EXPECT_EQ(shown[9 * 320 + 6], 0u);
    ReleaseDC(hwnd, windowDC);
}

TEST_F(GdiWindowTest, PatBltOnTheWindowAndNoBitmapIntoIt) {
    HWND hwnd = ReadyWindow();
    HDC windowDC = GetDC(hwnd);
    ASSERT_TRUE(PatBlt(windowDC, 316, -2, 10, 4, WHITENESS));
    std::vector<uint32_t> shown = Shown(hwnd);
    for (int y = 0; y < 3; ++y)
        for (int x = 310; x < 320; ++x)
            EXPECT_EQ(shown[y * 320 + x], (y < 2 && x >= 316) ? 0xFFFFFFu : 0u) << x << "," << y;
    ASSERT_TRUE(PatBlt(windowDC, 0, 0, 320, 240, BLACKNESS));
    for (uint32_t p : Shown(hwnd)) ASSERT_EQ(p, 0u);

    // A bitmap goes into memory DCs only; DeleteDC does not take a window's DC.
    Dib dib(1, 1, 16);
    SelectObject(dib.dc, dib.old);
    EXPECT_EQ(SelectObject(windowDC, dib.bitmap), nullptr);
    SelectObject(dib.dc, dib.bitmap);
    EXPECT_FALSE(DeleteDC(windowDC));
    EXPECT_TRUE(PatBlt(windowDC, 0, 0, 1, 1, WHITENESS));
    EXPECT_EQ(Shown(hwnd)[0], 0xFFFFFFu);
    ReleaseDC(hwnd, windowDC);
}

// The layer's reset frees what a test left behind; the stale handles are refused.
TEST(GdiReset, LeftOverObjectsAreFreedAndTheirHandlesRefused) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(SelectObject(dc, bitmap), nullptr);
    posix_testing::Reset();

    EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, BLACKNESS));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteObject(bitmap));
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(other));
}

}  // namespace
