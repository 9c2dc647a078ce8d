// What the POSIX layer's GDI does where the system's does more: it makes only
// the pictures and copies the program uses and refuses the rest, and it keeps
// no pixels for the 1 x 1 bitmap a new DC holds.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "support/dib_surface.h"

#include <cstdint>
#include <vector>

namespace {

using test_support::Header;
using test_support::LooseDib;
using test_support::Surface;

// The system makes these too (palettes, one and eight bits).
TEST(DibSection, RefusesDepthsAndPalettesTheProgramDoesNotUse) {
    struct Case {
        const char* what;
        BITMAPINFO info;
        UINT usage;
    };
    Case cases[] = {
        {"8 bits", Header(4, 4, 8), DIB_RGB_COLORS},
        {"1 bit", Header(4, 4, 1), DIB_RGB_COLORS},
        {"palette colours", Header(4, 4, 24), 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        static char somewhere;
        void* bits = &somewhere;
        EXPECT_EQ(CreateDIBSection(nullptr, &c.info, c.usage, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
    }
}

// The layer refuses as the system's documentation says; Wine accepts and
// deletes the bitmap once it is let go.
TEST(GdiObjects, SelectedBitmapsAreNotDeleted) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = Header(2, 2, 24);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ stock = SelectObject(dc, bitmap);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(dc, stock), bitmap);  // still alive
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
}

// The system paints the stock bitmap's one black pixel.
TEST(GdiObjects, CopiesFromTheStockBitmapLeaveTheTargetAlone) {
    HDC dc = CreateCompatibleDC(nullptr);
    Surface target(2, 1, 24);
    ASSERT_TRUE(PatBlt(target.dc, 0, 0, 2, 1, WHITENESS));
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 2, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.Get(0, 0), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(DeleteDC(dc));
}

// The system does every raster operation and mirrors on negative sizes.
TEST(BitBlt, RefusesOtherOperationsAndNegativeSizes) {
    Surface a(2, 2, 24);
    Surface b(2, 2, 24);
    a.Set(0, 0, {1, 2, 3});
    const DWORD kSrcPaint = 0x00EE0086;
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, 2, 2, a.dc, 0, 0, kSrcPaint));
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, -2, 2, a.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(b.dc, 0, 0, 2, -2, a.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(b.Get(0, 0), (std::vector<uint8_t>{0, 0, 0}));
}

// The system stretches, mirrors and reads palettes.
TEST(StretchDIBits, RefusesWhatIsNotAOneToOneCopy) {
    LooseDib src(false);
    Surface dest(2, 3, 24);
    struct Case {
        const char* what;
        int destWidth, destHeight, srcWidth, srcHeight;
    };
    const Case cases[] = {{"wider", 4, 3, 2, 3}, {"taller", 2, 6, 2, 3}, {"mirrored", -2, 3, -2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, c.destWidth, c.destHeight, 0, 0, c.srcWidth, c.srcHeight,
                                src.bytes.data(), &src.info, DIB_RGB_COLORS, SRCCOPY),
                  0);
    }
    BITMAPINFO eight = Header(2, 3, 8);
    EXPECT_EQ(StretchDIBits(dest.dc, 0, 0, 2, 3, 0, 0, 2, 3, src.bytes.data(), &eight, DIB_RGB_COLORS, SRCCOPY), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(dest.Get(x, y), (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
