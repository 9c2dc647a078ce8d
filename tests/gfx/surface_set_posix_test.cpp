// The surface set through the POSIX layer: slots, copies to a real (dummy
// driver) window read back pixel for pixel, the display switch, Release and
// the two wipes on the virtual clock.
#include "gfx/surface_set.h"
#include "platform/platform.h"
#include "platform/posix/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the window procedure does on each timer tick (the wipes pump messages
// while they wait, so ticks arrive in the middle of a wipe).
std::function<void()>& OnTick() {
    static std::function<void()> onTick;
    return onTick;
}

LRESULT CALLBACK TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        if (OnTick()) OnTick()();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A 16-bit picture that is nowhere black, different in every row and column.
uint16_t Pattern(int x, int y) { return static_cast<uint16_t>(((y * 7 + x * 3) % 0x7FFF) | 0x0401); }

uint32_t Widen(uint32_t c) { return (c << 3) | (c >> 2); }

// 0x00RRGGBB of a 5-5-5 pixel as the window shows it.
uint32_t Shown(uint16_t v) { return (Widen((v >> 10) & 31) << 16) | (Widen((v >> 5) & 31) << 8) | Widen(v & 31); }

class SurfaceSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        OnTick() = nullptr;
        className_ = "SurfaceSetTest" + std::to_string(getpid());
        WNDCLASSA wc = {};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = className_.c_str();
        ASSERT_NE(RegisterClassA(&wc), 0);
        hwnd_ = CreateWindowExA(0, className_.c_str(), "surfaces", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        ShowWindow(hwnd_, SW_SHOW);
        ValidateRect(hwnd_, nullptr);
        // Nothing from the window's start waits in the queue.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        int width = 0, height = 0;
        posix_testing::WindowPixels(hwnd_, &width, &height);
        ASSERT_EQ(width, 320);
        ASSERT_EQ(height, 240);
    }
    void TearDown() override {
        OnTick() = nullptr;
        posix_testing::Reset();
    }

    std::vector<uint32_t> Window() {
        int width = 0, height = 0;
        return posix_testing::WindowPixels(hwnd_, &width, &height);
    }

    static void FillPattern(SurfaceSet& set, int slot, int width, int height) {
        auto* bits = static_cast<uint16_t*>(set.SurfaceBits(slot));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bits[y * width + x] = Pattern(x, y);
    }

    std::string className_;
    HWND hwnd_ = nullptr;
};

// ---------------------------------------------------------------- slots

TEST_F(SurfaceSetTest, RefusesSlotNumbersOutsideTheTen) {
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    for (int slot : {-1, 10, 1000}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(set.CreateSurface(4, 4, slot, 16), 0);
        EXPECT_EQ(set.DeleteSurface(slot), 0);
        EXPECT_EQ(set.SurfaceDC(slot), nullptr);
        EXPECT_EQ(set.SurfaceBits(slot), nullptr);
        EXPECT_EQ(set.Present(slot), 0);
        EXPECT_EQ(set.Blit(slot, 0, 0, 0), 0);
        EXPECT_EQ(set.PresentInverted(slot, 0, 0, 1, 1), 0);
        EXPECT_EQ(set.WipeRows(slot), 0);
        EXPECT_EQ(set.WipeColumns(slot), 0);
    }
    EXPECT_EQ(set.SlotCount(), 0);
    for (int slot = 0; slot < SurfaceSet::kSlots; ++slot) {
        EXPECT_EQ(set.SurfaceDC(slot), nullptr);
        EXPECT_EQ(set.SurfaceBits(slot), nullptr);
    }
    EXPECT_EQ(set.Release(), 1);
}

TEST_F(SurfaceSetTest, NewSlotsReadAsZeroBytes) {
    struct Case {
        int width, height, bpp, bytes;
    };
    const Case cases[] = {{320, 240, 16, 153600}, {320, 240, 24, 230400}, {8, 2, 32, 64}};
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        ASSERT_EQ(set.CreateSurface(c.width, c.height, slot, c.bpp), 1);
        ASSERT_NE(set.SurfaceDC(slot), nullptr);
        const auto* bits = static_cast<const uint8_t*>(set.SurfaceBits(slot));
        ASSERT_NE(bits, nullptr);
        for (int i = 0; i < c.bytes; ++i) ASSERT_EQ(bits[i], 0) << i;
        // Rows from the top: pixel (0, 1) lies one row into the memory.
        PatBlt(set.SurfaceDC(slot), 0, 1, 1, 1, WHITENESS);
        EXPECT_NE(bits[c.bytes / c.height], 0);
        ++slot;
    }
    EXPECT_EQ(set.SlotCount(), 3);
    EXPECT_EQ(set.Release(), 1);
}

TEST_F(SurfaceSetTest, ASecondCreateLeavesTheFirstSurfaceAlone) {
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    ASSERT_EQ(set.CreateSurface(4, 2, 3, 16), 1);
    HDC dc = set.SurfaceDC(3);
    auto* bits = static_cast<uint16_t*>(set.SurfaceBits(3));
    bits[5] = 0x1234;
    EXPECT_EQ(set.CreateSurface(320, 240, 3, 24), 0);
    EXPECT_EQ(set.SurfaceDC(3), dc);
    EXPECT_EQ(set.SurfaceBits(3), bits);
    EXPECT_EQ(bits[5], 0x1234);
    EXPECT_EQ(set.SlotCount(), 1);
    // Still 4 x 2: presenting it touches only that corner of the window.
    ASSERT_EQ(set.Present(3), 1);
    std::vector<uint32_t> shown = Window();
    EXPECT_EQ(shown[1 * 320 + 1], Shown(0x1234));
    for (int i = 0; i < 320 * 240; ++i) {
        if (i == 321) continue;
        ASSERT_EQ(shown[i], 0u) << i;
    }
    EXPECT_EQ(set.Release(), 1);
}

TEST_F(SurfaceSetTest, DeleteThenCreateRestoresTheCount) {
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
    ASSERT_EQ(set.CreateSurface(320, 240, 1, 24), 1);
    ASSERT_EQ(set.SlotCount(), 2);
    std::memset(set.SurfaceBits(1), 0xAB, 230400);

    ASSERT_EQ(set.DeleteSurface(1), 1);
    EXPECT_EQ(set.SlotCount(), 1);
    EXPECT_EQ(set.SurfaceDC(1), nullptr);
    EXPECT_EQ(set.SurfaceBits(1), nullptr);
    EXPECT_EQ(set.DeleteSurface(1), 0);  // free now
    EXPECT_EQ(set.SlotCount(), 1);

    ASSERT_EQ(set.CreateSurface(16, 8, 1, 24), 1);
    EXPECT_EQ(set.SlotCount(), 2);
    const auto* bits = static_cast<const uint8_t*>(set.SurfaceBits(1));
    for (int i = 0; i < 16 * 8 * 3; ++i) ASSERT_EQ(bits[i], 0) << i;
    EXPECT_EQ(set.Release(), 1);
}

// ---------------------------------------------------------------- copies

TEST_F(SurfaceSetTest, PresentNeedsAWindowAndASlot) {
    SurfaceSet set;
    ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);  // works before the window too
    FillPattern(set, 0, 320, 240);
    EXPECT_EQ(set.Present(0), 0);  // no window yet
    EXPECT_EQ(set.WindowDC(), nullptr);
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    EXPECT_EQ(set.AttachWindow(hwnd_), 0);
    EXPECT_NE(set.WindowDC(), nullptr);
    EXPECT_EQ(set.Present(1), 0);  // free slot
    for (uint32_t p : Window()) ASSERT_EQ(p, 0u);

    ASSERT_EQ(set.Present(0), 1);
    std::vector<uint32_t> shown = Window();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(shown[y * 320 + x], Shown(Pattern(x, y))) << x << "," << y;
    EXPECT_EQ(set.Release(), 1);
}

TEST_F(SurfaceSetTest, PresentCopiesA24BitSlotAsItIs) {
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    ASSERT_EQ(set.CreateSurface(2, 1, 1, 24), 1);
    auto* bits = static_cast<uint8_t*>(set.SurfaceBits(1));
    const uint8_t bgr[] = {0x01, 0x02, 0x03, 0xFE, 0x80, 0x7F};
    std::memcpy(bits, bgr, sizeof bgr);
    ASSERT_EQ(set.Present(1), 1);
    std::vector<uint32_t> shown = Window();
    EXPECT_EQ(shown[0], 0x030201u);
    EXPECT_EQ(shown[1], 0x7F80FEu);
    EXPECT_EQ(shown[2], 0u);
    EXPECT_EQ(set.Release(), 1);
}

TEST_F(SurfaceSetTest, BlitCopiesTheWholeSourceToAPlace) {
    SurfaceSet set;
    ASSERT_EQ(set.CreateSurface(4, 4, 0, 16), 1);
    ASSERT_EQ(set.CreateSurface(2, 2, 5, 24), 1);
    auto* src = static_cast<uint8_t*>(set.SurfaceBits(5));  // stride 8
    const uint8_t rows[2][6] = {{0xF8, 0, 0, 0, 0xF8, 0}, {0, 0, 0xF8, 0xF8, 0xF8, 0xF8}};
    std::memcpy(src, rows[0], 6);
    std::memcpy(src + 8, rows[1], 6);
    EXPECT_EQ(set.Blit(0, 3, 2, 5), 1);  // only the left column fits
    EXPECT_EQ(set.Blit(0, 0, 0, 7), 0);
    EXPECT_EQ(set.Blit(7, 0, 0, 5), 0);
    const auto* dest = static_cast<const uint16_t*>(set.SurfaceBits(0));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint16_t expected = 0;
            if (x == 3 && y == 2) expected = 0x001F;  // blue 0xF8 -> 31
            if (x == 3 && y == 3) expected = 0x7C00;  // red 0xF8 -> 31
            EXPECT_EQ(dest[y * 4 + x], expected) << x << "," << y;
        }
    }
    EXPECT_EQ(set.Release(), 0);  // no window was attached
}

TEST_F(SurfaceSetTest, PresentInvertedShowsTheRectangleInverted) {
    SurfaceSet set;
    ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
    FillPattern(set, 0, 320, 240);
    EXPECT_EQ(set.PresentInverted(0, 10, 20, 3, 2), 0);  // no window yet
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    EXPECT_EQ(set.PresentInverted(2, 10, 20, 3, 2), 0);
    ASSERT_EQ(set.PresentInverted(0, 10, 20, 3, 2), 1);
    std::vector<uint32_t> shown = Window();
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool inside = x >= 10 && x < 13 && y >= 20 && y < 22;
            uint32_t expected = inside ? (~Shown(Pattern(x, y)) & 0xFFFFFFu) : 0u;
            ASSERT_EQ(shown[y * 320 + x], expected) << x << "," << y;
        }
    }
    // Past the window's corner it is clipped.
    ASSERT_EQ(set.PresentInverted(0, 318, 238, 10, 10), 1);
    shown = Window();
    EXPECT_EQ(shown[239 * 320 + 319], ~Shown(Pattern(319, 239)) & 0xFFFFFFu);
    EXPECT_EQ(set.Release(), 1);
}

// ---------------------------------------------------------------- display

TEST_F(SurfaceSetTest, FullScreenSwitchesOnceAndBackOnce) {
    SurfaceSet set;
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    EXPECT_EQ(set.IsFullScreen(), 0);
    EXPECT_EQ(set.LeaveFullScreen(), 0);
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());

    EXPECT_EQ(set.EnterFullScreen(), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(set.IsFullScreen(), 1);
    EXPECT_TRUE(posix_testing::DisplayIsSwitched());
    EXPECT_EQ(set.EnterFullScreen(), 1);  // already on: nothing asked of the display
    EXPECT_EQ(set.IsFullScreen(), 1);

    EXPECT_EQ(set.LeaveFullScreen(), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(set.IsFullScreen(), 0);
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());

    // Leaving when the set did not switch leaves the display as it is.
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = 320;
    mode.dmPelsHeight = 240;
    ASSERT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(set.LeaveFullScreen(), 0);
    EXPECT_TRUE(posix_testing::DisplayIsSwitched());
    ChangeDisplaySettingsA(nullptr, 0);
    EXPECT_EQ(set.Release(), 1);
}

// ---------------------------------------------------------------- release

TEST_F(SurfaceSetTest, AfterReleaseNothingTouchesTheSlots) {
    SurfaceSet set;
    EXPECT_EQ(set.Release(), 0);  // nothing attached
    ASSERT_EQ(set.AttachWindow(hwnd_), 1);
    ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
    ASSERT_EQ(set.CreateSurface(320, 240, 1, 24), 1);
    ASSERT_EQ(set.CreateSurface(8, 8, 9, 32), 1);
    HDC slotDC = set.SurfaceDC(0);
    FillPattern(set, 0, 320, 240);
    EXPECT_EQ(set.Release(), 1);

    // The slots' DCs are gone: GDI refuses them.
    EXPECT_FALSE(BitBlt(GetDC(hwnd_), 0, 0, 1, 1, slotDC, 0, 0, SRCCOPY));
    EXPECT_EQ(set.SlotCount(), 0);
    for (int slot = 0; slot < SurfaceSet::kSlots; ++slot) {
        EXPECT_EQ(set.SurfaceDC(slot), nullptr);
        EXPECT_EQ(set.SurfaceBits(slot), nullptr);
        EXPECT_EQ(set.DeleteSurface(slot), 0);
    }
    EXPECT_EQ(set.Present(0), 0);
    EXPECT_EQ(set.PresentInverted(0, 0, 0, 320, 240), 0);
    EXPECT_EQ(set.Blit(0, 0, 0, 1), 0);
    EXPECT_EQ(set.WipeRows(0), 0);
    EXPECT_EQ(set.WipeColumns(0), 0);
    EXPECT_EQ(set.Release(), 0);
    for (uint32_t p : Window()) ASSERT_EQ(p, 0u);
}

// ---------------------------------------------------------------- wipes

// Rows (or columns) of the 320 x 240 window that show the pattern; a line that
// is neither the pattern nor black fails the test.
std::vector<bool> Uncovered(const std::vector<uint32_t>& shown, bool rows) {
    std::vector<bool> out(rows ? 240 : 320, false);
    int n = rows ? 320 : 240;
    for (size_t i = 0; i < out.size(); ++i) {
        int same = 0, black = 0;
        for (int k = 0; k < n; ++k) {
            int x = rows ? k : static_cast<int>(i);
            int y = rows ? static_cast<int>(i) : k;
            uint32_t p = shown[y * 320 + x];
            if (p == Shown(Pattern(x, y))) ++same;
            if (p == 0) ++black;
        }
        EXPECT_TRUE(same == n || black == n) << (rows ? "row " : "column ") << i << " is half drawn";
        out[i] = same == n;
    }
    return out;
}

// The lines uncovered after `steps` steps. Rows: 4j and 4j + 1 from the top,
// 238 - 4j and 239 - 4j from the bottom. Columns: 8j to 8j + 3 from the
// left and 316 - 8j to 319 - 8j from the right.
std::vector<bool> AfterSteps(int steps, bool rows) {
    std::vector<bool> out(rows ? 240 : 320, false);
    for (int j = 0; j < steps; ++j) {
        if (rows) {
            for (int r : {4 * j, 4 * j + 1, 238 - 4 * j, 239 - 4 * j}) out[r] = true;
        } else {
            for (int c = 0; c < 4; ++c) {
                out[8 * j + c] = true;
                out[316 - 8 * j + c] = true;
            }
        }
    }
    return out;
}

// How many steps the window shows, or -1 when it shows no step's state.
int StepsShown(const std::vector<uint32_t>& shown, bool rows) {
    std::vector<bool> now = Uncovered(shown, rows);
    int most = rows ? 60 : 40;
    for (int k = 0; k <= most; ++k)
        if (now == AfterSteps(k, rows)) return k;
    return -1;
}

struct WipeKind {
    const char* name;
    bool rows;
    int steps;
    DWORD pause;  // milliseconds per step
};
const WipeKind kWipes[] = {{"rows", true, 60, 2}, {"columns", false, 40, 5}};

int Wipe(SurfaceSet& set, bool rows, int slot) { return rows ? set.WipeRows(slot) : set.WipeColumns(slot); }

TEST_F(SurfaceSetTest, WipesUncoverEveryLineOnceStepByStep) {
    for (const WipeKind& kind : kWipes) {
        SCOPED_TRACE(kind.name);
        SurfaceSet set;
        ASSERT_EQ(set.AttachWindow(hwnd_), 1);
        ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
        FillPattern(set, 0, 320, 240);
        PatBlt(set.WindowDC(), 0, 0, 320, 240, BLACKNESS);

        // A timer looks at the window whenever it fires in one of the wipe's pumps.
        std::vector<int> seen;
        std::vector<DWORD> when;
        OnTick() = [&] {
            seen.push_back(StepsShown(Window(), kind.rows));
            when.push_back(GetTickCount());
        };
        ASSERT_NE(SetTimer(hwnd_, 7, 10, nullptr), 0u);
        DWORD start = GetTickCount();
        EXPECT_EQ(Wipe(set, kind.rows, 0), 1);
        EXPECT_EQ(GetTickCount() - start, kind.steps * kind.pause);
        KillTimer(hwnd_, 7);
        OnTick() = nullptr;

        EXPECT_EQ(StepsShown(Window(), kind.rows), kind.steps);
        ASSERT_FALSE(seen.empty());
        // Step k starts (k - 1) pauses after the first, and the window never
        // shows anything but a whole number of steps.
        for (size_t i = 0; i < seen.size(); ++i) {
            ASSERT_GE(seen[i], 1) << "tick " << i;
            DWORD elapsed = when[i] - start;
            EXPECT_EQ(seen[i], static_cast<int>(elapsed / kind.pause) + 1) << "tick " << i << " at " << elapsed;
        }
        EXPECT_EQ(set.Release(), 1);
        PatBlt(GetDC(hwnd_), 0, 0, 320, 240, BLACKNESS);
    }
}

TEST_F(SurfaceSetTest, WipesOfSmallSlotsFollowTheirStepCount) {
    struct Case {
        bool rows;
        int size;                // height for rows, width for columns
        std::vector<int> lines;  // lines uncovered afterwards
    };
    const Case cases[] = {
        {true, 3, {}},
        {true, 4, {0, 1, 2, 3}},
        {true, 6, {0, 1, 4, 5}},  // one step; rows 2 and 3 are never copied
        {true, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {false, 7, {}},
        {false, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
        {false, 12, {0, 1, 2, 3, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rows ? "rows, height " : "columns, width ") << c.size);
        SurfaceSet set;
        ASSERT_EQ(set.AttachWindow(hwnd_), 1);
        int width = c.rows ? 320 : c.size, height = c.rows ? c.size : 240;
        ASSERT_EQ(set.CreateSurface(width, height, 4, 16), 1);
        FillPattern(set, 4, width, height);
        PatBlt(set.WindowDC(), 0, 0, 320, 240, BLACKNESS);
        DWORD start = GetTickCount();
        EXPECT_EQ(Wipe(set, c.rows, 4), 1);
        EXPECT_EQ(GetTickCount() - start, (c.size / (c.rows ? 4 : 8)) * (c.rows ? 2u : 5u));
        std::vector<uint32_t> shown = Window();
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                int line = c.rows ? y : x;
                bool inSlot = x < width && y < height;
                bool uncovered = inSlot && std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
                ASSERT_EQ(shown[y * 320 + x], uncovered ? Shown(Pattern(x, y)) : 0u) << x << "," << y;
            }
        }
        EXPECT_EQ(set.Release(), 1);
    }
}

TEST_F(SurfaceSetTest, WipesRefuseAFreeSlotOrNoWindow) {
    for (const WipeKind& kind : kWipes) {
        SCOPED_TRACE(kind.name);
        SurfaceSet set;
        ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
        FillPattern(set, 0, 320, 240);
        EXPECT_EQ(Wipe(set, kind.rows, 0), 0);  // no window
        ASSERT_EQ(set.AttachWindow(hwnd_), 1);
        EXPECT_EQ(Wipe(set, kind.rows, 1), 0);  // free slot
        for (uint32_t p : Window()) ASSERT_EQ(p, 0u);
        EXPECT_EQ(set.Release(), 1);
    }
}

TEST_F(SurfaceSetTest, WipesStopAtOnceOnTheQuitMessage) {
    for (const WipeKind& kind : kWipes) {
        for (int quitTick : {0, 1, 9}) {  // 0: the quit message waits before the wipe starts
            SCOPED_TRACE(testing::Message() << kind.name << ", quit at tick " << quitTick);
            SurfaceSet set;
            ASSERT_EQ(set.AttachWindow(hwnd_), 1);
            ASSERT_EQ(set.CreateSurface(320, 240, 0, 16), 1);
            FillPattern(set, 0, 320, 240);
            PatBlt(set.WindowDC(), 0, 0, 320, 240, BLACKNESS);

            int ticks = 0, stepsAtQuit = -1;
            DWORD quitTime = 0;
            OnTick() = [&] {
                if (++ticks == quitTick) {
                    stepsAtQuit = StepsShown(Window(), kind.rows);
                    quitTime = GetTickCount();
                    PostQuitMessage(0);
                }
            };
            ASSERT_NE(SetTimer(hwnd_, 7, 10, nullptr), 0u);
            DWORD start = GetTickCount();
            if (quitTick == 0) {
                PostQuitMessage(0);
                stepsAtQuit = 1;  // the first step is drawn before the first pump
                quitTime = start;
            }
            EXPECT_EQ(Wipe(set, kind.rows, 0), 0);
            KillTimer(hwnd_, 7);
            OnTick() = nullptr;
            // Nothing drawn and no time slept after the pump that took the quit message.
            EXPECT_EQ(GetTickCount(), quitTime);
            EXPECT_GE(stepsAtQuit, 1);
            EXPECT_LT(stepsAtQuit, kind.steps);
            EXPECT_EQ(StepsShown(Window(), kind.rows), stepsAtQuit);
            EXPECT_EQ(set.Release(), 1);
            PatBlt(GetDC(hwnd_), 0, 0, 320, 240, BLACKNESS);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
    }
}

// The close handler releases and deletes the set in the middle of a wipe.
TEST_F(SurfaceSetTest, AWipeLeavesAReleasedSetAlone) {
    for (const WipeKind& kind : kWipes) {
        for (bool quit : {true, false}) {
            SCOPED_TRACE(testing::Message() << kind.name << (quit ? ", with the quit message" : ", without"));
            SurfaceSet* set = new SurfaceSet;
            ASSERT_EQ(set->AttachWindow(hwnd_), 1);
            ASSERT_EQ(set->CreateSurface(320, 240, 0, 16), 1);
            FillPattern(*set, 0, 320, 240);
            PatBlt(set->WindowDC(), 0, 0, 320, 240, BLACKNESS);
            int ticks = 0, stepsAtRelease = -1;
            OnTick() = [&] {
                if (++ticks != 3) return;
                stepsAtRelease = StepsShown(Window(), kind.rows);
                EXPECT_EQ(set->Release(), 1);
                if (quit) {
                    delete set;  // as the owner does right after
                    set = nullptr;
                    PostQuitMessage(0);
                }
            };
            ASSERT_NE(SetTimer(hwnd_, 7, 10, nullptr), 0u);
            SurfaceSet* running = set;
            EXPECT_EQ(Wipe(*running, kind.rows, 0), 0);
            KillTimer(hwnd_, 7);
            OnTick() = nullptr;
            EXPECT_GE(stepsAtRelease, 1);
            EXPECT_EQ(StepsShown(Window(), kind.rows), stepsAtRelease);
            delete set;
            PatBlt(GetDC(hwnd_), 0, 0, 320, 240, BLACKNESS);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
    }
}

}  // namespace
