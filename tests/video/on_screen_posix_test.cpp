// Playback in a real window, for tests/display/video_play.sh: runs only when
// ORVALE_ON_SCREEN names a file to write the video's path into (the script
// takes a screenshot while it plays).
#include "platform/posix/testing.h"
#include "platform/platform.h"
#include "support/sample_video.h"
#include "video/avi_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

AviPlayer* g_player = nullptr;
int g_notices = 0;
WPARAM g_kind = 0;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        ++g_notices;
        g_kind = wParam;
        g_player->HandleNotify(hwnd, static_cast<MCIDEVICEID>(lParam));
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(OnScreen, PlaysAndNotifiesAtTheEnd) {
    const char* marker = std::getenv("ORVALE_ON_SCREEN");
    if (marker == nullptr || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "for the display script only";
    }
    posix_testing::Reset();
    sample_video::TempDir dir;
    std::string path = dir.File("turn.avi");
    const int frames = 45;  // three seconds
    ASSERT_TRUE(sample_video::Make(path, "h264", frames));
    std::vector<uint8_t> reference = sample_video::DecodeBgr(path);
    ASSERT_EQ(reference.size(), size_t(320) * 240 * 3 * frames);

    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.lpszClassName = "OnScreenPlay";
    RegisterClassA(&windowClass);
    HWND owner = CreateWindowExA(0, "OnScreenPlay", "Orvale", WS_POPUP | WS_VISIBLE, 100, 100, 320, 240, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    UpdateWindow(owner);

    AviPlayer player(owner, "Orvale");
    g_player = &player;
    DWORD start = GetTickCount();
    ASSERT_EQ(player.Play(path.c_str(), 0, 0, 0, 320, 240), 1);
    std::ofstream(marker) << "playing\n";

    MSG msg;
    while (g_notices == 0 && GetTickCount() - start < 20000 && GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(g_notices, 1);
    EXPECT_EQ(g_kind, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 6000u);
    EXPECT_EQ(player.deviceId, 0u);  // closed by the notice

    // The last frame stays in the window.
    int width = 0, height = 0;
    std::vector<uint32_t> shown = posix_testing::WindowPixels(owner, &width, &height);
    ASSERT_EQ(shown.size(), size_t(320) * 240);
    const uint8_t* bgr = reference.data() + size_t(frames - 1) * 320 * 240 * 3;
    for (size_t i = 0; i < shown.size(); ++i, bgr += 3) {
        ASSERT_EQ(shown[i], (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | bgr[0]) << i;
    }
    g_player = nullptr;
    DestroyWindow(owner);
    posix_testing::Reset();
}

}  // namespace
