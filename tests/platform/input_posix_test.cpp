// Input events become the Windows key and mouse messages, with the virtual
// keys and lParam bits worked out by hand from the Windows packing:
// repeat count 0-15, scan code 16-23, extended 24, Alt 29, previous 30, up 31.
#include "window_harness.h"

#include <SDL.h>

namespace {

using window_harness::LayerTest;

struct KeyStep {
    int keycode;
    bool down;
    bool repeat;
    int mod;
    UINT message;
    WPARAM virtualKey;
    DWORD lParam;
};

class InputTest : public LayerTest {
protected:
    void Run(const char* name, const std::vector<KeyStep>& steps) {
        HWND hwnd = ReadyWindow();
        for (const KeyStep& step : steps) {
            posix_testing::FeedKey(step.keycode, step.down, step.repeat, step.mod);
        }
        std::vector<MSG> got = Drain();
        ASSERT_EQ(got.size(), steps.size()) << name;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(got[i].hwnd, hwnd) << name << " step " << i;
            EXPECT_EQ(got[i].message, steps[i].message) << name << " step " << i;
            EXPECT_EQ(got[i].wParam, steps[i].virtualKey) << name << " step " << i;
            EXPECT_EQ(static_cast<DWORD>(got[i].lParam), steps[i].lParam) << name << " step " << i;
        }
    }
};

TEST_F(InputTest, PlainKeysRepeatAndRelease) {
    Run("Enter", {{SDLK_RETURN, true, false, 0, WM_KEYDOWN, VK_RETURN, 0x001C0001},
                  {SDLK_RETURN, true, true, 0, WM_KEYDOWN, VK_RETURN, 0x401C0001},
                  {SDLK_RETURN, true, true, 0, WM_KEYDOWN, VK_RETURN, 0x401C0001},
                  {SDLK_RETURN, false, false, 0, WM_KEYUP, VK_RETURN, 0xC01C0001}});
}

TEST_F(InputTest, KeyCodesAndScanCodes) {
    Run("keys", {{SDLK_SPACE, true, false, 0, WM_KEYDOWN, VK_SPACE, 0x00390001},
                 {SDLK_ESCAPE, true, false, 0, WM_KEYDOWN, VK_ESCAPE, 0x00010001},
                 {SDLK_a, true, false, 0, WM_KEYDOWN, 'A', 0x001E0001},
                 {SDLK_0, true, false, 0, WM_KEYDOWN, '0', 0x000B0001},
                 {SDLK_F1, true, false, 0, WM_KEYDOWN, VK_F1, 0x003B0001},
                 {SDLK_DOWN, true, false, 0, WM_KEYDOWN, VK_DOWN, 0x01500001},
                 {SDLK_UP, true, false, 0, WM_KEYDOWN, VK_UP, 0x01480001},
                 {SDLK_KP_ENTER, true, false, 0, WM_KEYDOWN, VK_RETURN, 0x011C0001},
                 {SDLK_LCTRL, true, false, 0, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
                 {SDLK_RCTRL, true, false, 0, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
                 {SDLK_RSHIFT, true, false, 0, WM_KEYDOWN, VK_SHIFT, 0x00360001}});
}

TEST_F(InputTest, AltMakesSystemKeys) {
    // Alt+Enter held with repeats, then both released: Alt's release is an
    // ordinary key-up because a key was pressed while it was held.
    Run("Alt+Enter", {{SDLK_LALT, true, false, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
                      {SDLK_RETURN, true, false, KMOD_LALT, WM_SYSKEYDOWN, VK_RETURN, 0x201C0001},
                      {SDLK_RETURN, true, true, KMOD_LALT, WM_SYSKEYDOWN, VK_RETURN, 0x601C0001},
                      {SDLK_RETURN, false, false, KMOD_LALT, WM_SYSKEYUP, VK_RETURN, 0xE01C0001},
                      {SDLK_LALT, false, false, 0, WM_KEYUP, VK_MENU, 0xC0380001}});
}

TEST_F(InputTest, AltAloneAndWithControl) {
    Run("Alt alone", {{SDLK_LALT, true, false, KMOD_LALT, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
                      {SDLK_LALT, false, false, 0, WM_SYSKEYUP, VK_MENU, 0xC0380001}});
    posix_testing::Reset();
    window_harness::Log().clear();
    // Ctrl+Alt+key is an ordinary key that still carries the Alt bit.
    Run("Ctrl+Alt+A", {{SDLK_LCTRL, true, false, KMOD_LCTRL, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
                       {SDLK_a, true, false, KMOD_LCTRL | KMOD_LALT, WM_KEYDOWN, 'A', 0x201E0001}});
}

TEST_F(InputTest, AltKeyWithoutItsOwnEventStillCounts) {
    // The modifier flags alone say Alt is held (the Alt press went elsewhere).
    Run("Alt+F4", {{SDLK_F4, true, false, KMOD_RALT, WM_SYSKEYDOWN, VK_F4, 0x203E0001}});
}

TEST_F(InputTest, MouseMessagesPackButtonsAndPosition) {
    HWND hwnd = ReadyWindow();
    posix_testing::FeedMouseMove(10, 20);
    posix_testing::FeedMouseButton(1, true, 10, 20);
    posix_testing::FeedKey(SDLK_LSHIFT, true, false, KMOD_LSHIFT);
    posix_testing::FeedMouseButton(3, true, 319, 239);
    posix_testing::FeedMouseButton(1, false, 319, 239);
    posix_testing::FeedMouseMove(-5, 300);  // outside, to the left and below
    posix_testing::FeedMouseButton(3, false, 0, 0);
    posix_testing::FeedMouseButton(2, true, 1, 2);

    struct Expected {
        UINT message;
        WPARAM keys;
        DWORD lParam;
    } expected[] = {
        {WM_MOUSEMOVE, 0, 0x0014000A},
        {WM_LBUTTONDOWN, MK_LBUTTON, 0x0014000A},
        {WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_SHIFT, 0x00EF013F},
        {WM_LBUTTONUP, MK_RBUTTON | MK_SHIFT, 0x00EF013F},
        {WM_MOUSEMOVE, MK_RBUTTON | MK_SHIFT, 0x012CFFFB},
        {WM_RBUTTONUP, MK_SHIFT, 0x00000000},
        {WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT, 0x00020001},
    };
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].hwnd, hwnd) << i;
        EXPECT_EQ(got[i].message, expected[i].message) << i;
        EXPECT_EQ(got[i].wParam, expected[i].keys) << i;
        EXPECT_EQ(static_cast<DWORD>(got[i].lParam), expected[i].lParam) << i;
    }
    EXPECT_EQ(GET_X_LPARAM(got[5].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(got[5].lParam), 300);
}

TEST_F(InputTest, MouseMovesInARowLeaveOnlyTheLatest) {
    ReadyWindow();
    posix_testing::FeedMouseMove(1, 1);
    posix_testing::FeedMouseMove(2, 2);
    posix_testing::FeedMouseMove(3, 4);
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(static_cast<DWORD>(got[0].lParam), 0x00040003u);
}

TEST_F(InputTest, KeyStateFollowsTakenMessages) {
    ReadyWindow();
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
    posix_testing::FeedKey(SDLK_ESCAPE, true);
    // Not yet taken from the queue: the program has not seen it.
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));

    struct Step {
        int keycode;
        bool down;
        bool repeat;
        SHORT expected;  // held: 0xFF80 with the toggle in bit 0
    } steps[] = {
        {0, true, false, static_cast<SHORT>(0xFF81)},  // the press taken above
        {SDLK_ESCAPE, true, true, static_cast<SHORT>(0xFF81)},
        {SDLK_ESCAPE, false, false, 0x0001},
        {SDLK_ESCAPE, true, false, static_cast<SHORT>(0xFF80)},
        {SDLK_ESCAPE, false, false, 0x0000},
    };
    for (const Step& step : steps) {
        if (step.keycode) {
            posix_testing::FeedKey(step.keycode, step.down, step.repeat);
            ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
        }
        SHORT state = GetKeyState(VK_ESCAPE);
        EXPECT_EQ(state, step.expected);
        EXPECT_EQ((state & 0x8000) != 0, step.down);
        EXPECT_EQ((state & 0x100) != 0, step.down);
        EXPECT_EQ(state < 0, step.down);
    }
}

TEST_F(InputTest, ButtonsAndSidedModifiersInKeyState) {
    ReadyWindow();
    posix_testing::FeedMouseButton(1, true, 5, 5);
    posix_testing::FeedKey(SDLK_RSHIFT, true);
    Drain();
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    EXPECT_EQ(GetKeyState(VK_RBUTTON), 0);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(0xA1), 0);  // right Shift
    EXPECT_EQ(GetKeyState(0xA0), 0);  // left Shift
    posix_testing::FeedKey(SDLK_LSHIFT, true);
    posix_testing::FeedKey(SDLK_RSHIFT, false);
    posix_testing::FeedMouseButton(1, false, 5, 5);
    Drain();
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // the left one is still down
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    posix_testing::FeedKey(SDLK_LSHIFT, false);
    Drain();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(InputTest, CloseBoxAndExposure) {
    HWND hwnd = ReadyWindow();
    posix_testing::FeedClose();
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(got[0].hwnd, hwnd);

    posix_testing::FeedExpose();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);  // the default procedure validates
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(InputTest, AltF4ClosesThroughTheDefaultProcedure) {
    HWND hwnd = ReadyWindow();
    posix_testing::FeedKey(SDLK_F4, true, false, KMOD_LALT);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_SYSKEYDOWN));
    DispatchMessageA(&msg);
    // The default procedure turned it into a close, which destroyed the window.
    std::vector<UINT> seen;
    for (const auto& r : window_harness::Log()) seen.push_back(r.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
    RECT rect;
    EXPECT_FALSE(GetWindowRect(hwnd, &rect));
}

}  // namespace
