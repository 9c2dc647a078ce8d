// Window creation, geometry, painting, extra bytes, text and the display mode.
#include "window_harness.h"

#include "platform/posix/internal.h"

#include <cstring>

namespace {

using window_harness::LayerTest;
using window_harness::Log;

std::vector<UINT> Messages() {
    std::vector<UINT> out;
    for (const auto& r : Log()) out.push_back(r.message);
    return out;
}

class WindowTest : public LayerTest {};

TEST_F(WindowTest, CreationSendsNcCreateThenCreateWithTheParameter) {
    Register();
    int marker = 0;
    HWND hwnd = CreateWindowExA(0, className_.c_str(), "t", WS_POPUP, 10, 20, 320, 240, nullptr, nullptr, nullptr,
                                &marker);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    for (const auto& r : Log()) {
        EXPECT_EQ(r.hwnd, hwnd);
        EXPECT_EQ(r.createParam, &marker);
    }
    // Nothing was queued during creation, and a hidden window asks for no paint.
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, CreationFailsWhenTheProcedureRefuses) {
    Register();
    window_harness::NcCreateAnswer() = FALSE;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));

    Log().clear();
    window_harness::NcCreateAnswer() = TRUE;
    window_harness::CreateAnswer() = -1;
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
}

TEST_F(WindowTest, UnknownClassOrDuplicateRegistrationFails) {
    EXPECT_EQ(Create(), nullptr);
    Register();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_harness::RecordingProc;
    wc.lpszClassName = className_.c_str();
    EXPECT_EQ(RegisterClassA(&wc), 0);
}

TEST_F(WindowTest, AdjustedRectangleGivesTheClientAreaBack) {
    Register();
    struct Case {
        DWORD style;
        RECT adjusted;  // from 0, 0, 320, 240
    } cases[] = {
        {WS_POPUP | WS_SYSMENU, {0, 0, 320, 240}},  // no frame at all
        {WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 320, 240}},
        {WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, {-3, -26, 323, 243}},
        {WS_OVERLAPPEDWINDOW, {-8, -31, 328, 248}},
        {WS_POPUP | WS_BORDER, {-1, -1, 321, 241}},
    };
    for (const Case& c : cases) {
        RECT rect;
        SetRect(&rect, 0, 0, 320, 240);
        ASSERT_TRUE(AdjustWindowRect(&rect, c.style, FALSE));
        EXPECT_EQ(rect.left, c.adjusted.left) << std::hex << c.style;
        EXPECT_EQ(rect.top, c.adjusted.top) << std::hex << c.style;
        EXPECT_EQ(rect.right, c.adjusted.right) << std::hex << c.style;
        EXPECT_EQ(rect.bottom, c.adjusted.bottom) << std::hex << c.style;

        // A window of the adjusted size has exactly the client area asked for.
        HWND hwnd = Create(c.style & ~static_cast<DWORD>(WS_VISIBLE), rect.right - rect.left, rect.bottom - rect.top);
        ASSERT_NE(hwnd, nullptr);
        RECT client;
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 240);
        int width = 0, height = 0;
        posix_testing::WindowPixels(hwnd, &width, &height);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        DestroyWindow(hwnd);
    }
    RECT withMenu;
    SetRect(&withMenu, 0, 0, 320, 240);
    AdjustWindowRect(&withMenu, WS_POPUP, TRUE);
    EXPECT_LT(withMenu.top, 0);  // a menu bar takes room above the client area
}

TEST_F(WindowTest, PlacementTopmostAndVisibility) {
    Register();
    HWND hwnd = Create(WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 326, 269);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(posix_testing::WindowIsVisible(hwnd));
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(posix_testing::WindowIsTopmost(hwnd));
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(posix_testing::WindowIsTopmost(hwnd));

    SetWindowPos(hwnd, HWND_TOP, 349, 249, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT rect = posix_testing::WindowRectangle(hwnd);
    EXPECT_EQ(rect.left, 349);
    EXPECT_EQ(rect.top, 249);
    EXPECT_EQ(rect.right, 349 + 326);
    EXPECT_EQ(rect.bottom, 249 + 269);

    // The style change takes effect with the next placement.
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0x92000000u);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 640, 480, SWP_SHOWWINDOW);
    EXPECT_TRUE(posix_testing::WindowIsVisible(hwnd));
    EXPECT_TRUE(posix_testing::WindowIsTopmost(hwnd));
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(posix_testing::WindowIsVisible(hwnd));
}

TEST_F(WindowTest, UpdateWindowPaintsAtOnceOnlyWhenNeeded) {
    Register();
    HWND hwnd = Create();
    Log().clear();
    UpdateWindow(hwnd);  // hidden: nothing to paint
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL));
    UpdateWindow(hwnd);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_PAINT}));  // sent, not queued
    UpdateWindow(hwnd);  // the default procedure validated it
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW));

    InvalidateRect(hwnd, nullptr, FALSE);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    // Taking it off the queue does not validate: it comes until someone does.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, ExtraBytesStyleAndPointers) {
    Register(CS_OWNDC, 4);
    HWND hwnd = Create();
    EXPECT_EQ(GetWindowLongA(hwnd, 0), 0);
    EXPECT_EQ(SetWindowLongA(hwnd, 0, 0x12345678), 0);
    EXPECT_EQ(GetWindowLongA(hwnd, 0), 0x12345678);
    EXPECT_EQ(GetWindowLongA(hwnd, 4), 0);  // past the extra bytes
    int object = 0;
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(&object));
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrA(hwnd, 0)), &object);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_SYSMENU));

    // The window's own device context stays the same.
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    EXPECT_EQ(GetDC(hwnd), dc);
}

TEST_F(WindowTest, WindowTextKeepsBytesAndShowsUtf8) {
    Register();
    HWND hwnd = Create();
    // "number of divisions" and a count
    const char* title = "\x95\xaa\x8a\x84\x90\x94" "36";
    SetWindowTextA(hwnd, title);
    EXPECT_EQ(posix_testing::WindowTextBytes(hwnd), title);
    EXPECT_EQ(posix_testing::WindowTextShown(hwnd), "\xe5\x88\x86\xe5\x89\xb2\xe6\x95\xb0" "36");
    char buffer[256];
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, title);
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, 3), 2);
    EXPECT_EQ(std::string(buffer), std::string(title, 2));
}

TEST_F(WindowTest, PresentedPixelsAreWhatWasShown) {
    Register();
    HWND hwnd = Create();
    posix::ClientPixels* client = posix::WindowClientPixels(hwnd);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->width, 320);
    ASSERT_EQ(client->height, 240);
    for (int i = 0; i < 320 * 240; ++i) client->pixels[i] = 0x00102030u + static_cast<uint32_t>(i);
    posix::WindowShowRect(hwnd, 300, 230, 100, 100);  // cut to the client area
    int width, height;
    std::vector<uint32_t> shown = posix_testing::WindowPixels(hwnd, &width, &height);
    ASSERT_EQ(shown.size(), 320u * 240u);
    EXPECT_EQ(shown[0], 0u);  // outside the rectangle: not yet shown
    EXPECT_EQ(shown[229 * 320 + 319], 0u);
    EXPECT_EQ(shown[230 * 320 + 300], client->pixels[230 * 320 + 300]);
    EXPECT_EQ(shown[239 * 320 + 319], client->pixels[239 * 320 + 319]);
    posix::WindowShowRect(hwnd, 0, 0, 320, 240);
    EXPECT_EQ(posix_testing::WindowPixels(hwnd, nullptr, nullptr), client->pixels);
}

TEST_F(WindowTest, ScreenSizeAndDisplayModeSwitch) {
    // The dummy display reports its own size; the testing interface can set one.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    posix_testing::SetScreenSize(640, 480);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);

    Register();
    HWND hwnd = Create();
    ShowWindow(hwnd, SW_SHOW);
    for (int hasMode : {1, 0}) {
        posix_testing::SetHasLowResolutionMode(hasMode);
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        mode.dmPelsWidth = 320;
        mode.dmPelsHeight = 240;
        EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
        EXPECT_TRUE(posix_testing::DisplayIsSwitched());
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 640, 480, SWP_SHOWWINDOW);
        EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
        EXPECT_FALSE(posix_testing::DisplayIsSwitched());
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    }
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);  // already back
    DEVMODEA bad;
    std::memset(&bad, 0, sizeof bad);
    bad.dmSize = sizeof bad;
    bad.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(ChangeDisplaySettingsA(&bad, 0), DISP_CHANGE_BADMODE);
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
}

}  // namespace
