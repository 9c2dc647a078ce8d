// Playback on the virtual clock: the device paints the frame due into the
// owner's client area and notifies the owner at the end; the player closes or
// loops on that notification.
#include "platform/posix/testing.h"
#include "platform/platform.h"
#include "support/sample_video.h"
#include "video/avi_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const int kWidth = 320;
const int kHeight = 240;
const int kFrames = 12;  // at 15 frames a second: 800 ms

struct Notice {
    WPARAM kind;
    LPARAM device;
    DWORD tick;
};

AviPlayer* g_player = nullptr;
std::vector<Notice> g_notices;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MM_MCINOTIFY) {
        g_notices.push_back(Notice{wParam, lParam, GetTickCount()});
        if (g_player != nullptr) {
            g_player->HandleNotify(hwnd, static_cast<MCIDEVICEID>(lParam));
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        if (!sample_video::ToolsAvailable()) {
            GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
        }
        posix_testing::UseVirtualClock(true);
        g_notices.clear();
        path = dir.File("clip.avi");
        ASSERT_TRUE(sample_video::Make(path, "mjpeg", kFrames));
        reference = sample_video::DecodeBgr(path);
        ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight * 3 * kFrames);
        WNDCLASSA windowClass;
        std::memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.lpszClassName = "PlaybackTest";
        RegisterClassA(&windowClass);
        owner = CreateWindowExA(0, "PlaybackTest", "Orvale", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        RECT client;
        GetClientRect(owner, &client);
        ASSERT_EQ(client.right, kWidth);
        ASSERT_EQ(client.bottom, kHeight);
    }
    void TearDown() override {
        g_player = nullptr;
        posix_testing::Reset();
    }

    // Runs the queue until `count` notices have come or the time is up.
    void RunUntilNotices(size_t count, DWORD limit) {
        DWORD start = GetTickCount();
        MSG msg;
        while (g_notices.size() < count && GetTickCount() - start < limit) {
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // Whether the window's client area shows frame `index` at (x, y), w x h
    // pixels of the video's own size.
    bool Shows(int index) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        int width = 0, height = 0;
        std::vector<uint32_t> shown = posix_testing::WindowPixels(owner, &width, &height);
        if (width != kWidth || height != kHeight || shown.size() != size_t(width) * height) {
            return false;
        }
        const uint8_t* bgr = reference.data() + size_t(index) * kWidth * kHeight * 3;
        for (size_t i = 0; i < shown.size(); ++i, bgr += 3) {
            uint32_t expected = (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | bgr[0];
            if (shown[i] != expected) {
                return false;
            }
        }
        return true;
    }

    sample_video::TempDir dir;
    std::string path;
    std::vector<uint8_t> reference;
    HWND owner = nullptr;
};

TEST_F(Playback, ShowsTheFrameDueAndClosesAtTheEnd) {
    AviPlayer player(owner, "Orvale");
    g_player = &player;
    DWORD start = GetTickCount();
    ASSERT_EQ(player.Play(path.c_str(), 0, 0, 0, kWidth, kHeight), 1);
    MCIDEVICEID id = player.deviceId;
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(Shows(0));
    // 400 ms at 15 frames a second: frame 6.
    posix_testing::AdvanceClock(400 - (GetTickCount() - start));
    EXPECT_TRUE(Shows(6));

    RunUntilNotices(1, 5000);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].kind, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(g_notices[0].device, LPARAM(id));
    DWORD ended = g_notices[0].tick - start;
    EXPECT_GE(ended, 800u);
    EXPECT_LE(ended, 850u);
    EXPECT_TRUE(Shows(kFrames - 1));
    // notifyMode 0: the notice closed the device.
    EXPECT_EQ(player.deviceId, 0u);
    EXPECT_EQ(player.playing, 0);
    MCI_STATUS_PARMS status;
    std::memset(&status, 0, sizeof status);
    status.dwItem = MCI_STATUS_LENGTH;
    EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)),
              MCIERR_INVALID_DEVICE_ID);
}

TEST_F(Playback, UpdateIntoTheWindowsOwnDeviceContext) {
    AviPlayer player(owner, "Orvale");
    ASSERT_EQ(player.Open(path.c_str(), 0), 1);
    HDC dc = GetDC(owner);
    ASSERT_EQ(player.RenderFrame(dc, 3), 1);
    EXPECT_TRUE(Shows(3));
    ASSERT_EQ(player.RenderFrame(dc, 0), 1);
    EXPECT_TRUE(Shows(0));
    ReleaseDC(owner, dc);
}

TEST_F(Playback, PlayFromBeyondTheEndIsRefused) {
    AviPlayer player(owner, "Orvale");
    ASSERT_EQ(player.Open(path.c_str(), 0), 1);
    MCI_PLAY_PARMS play;
    std::memset(&play, 0, sizeof play);
    play.dwCallback = reinterpret_cast<DWORD_PTR>(owner);
    play.dwFrom = kFrames;
    EXPECT_EQ(mciSendCommandA(player.deviceId, MCI_PLAY, MCI_FROM | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)),
              MCIERR_OUTOFRANGE);
    play.dwFrom = kFrames - 1;
    EXPECT_EQ(mciSendCommandA(player.deviceId, MCI_PLAY, MCI_FROM | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)),
              0u);
    EXPECT_TRUE(Shows(kFrames - 1));
    RunUntilNotices(1, 5000);
    ASSERT_EQ(g_notices.size(), 1u);  // one frame: 67 ms
    EXPECT_EQ(g_notices[0].kind, WPARAM(MCI_NOTIFY_SUCCESSFUL));
}

TEST_F(Playback, LoopsFromTheFirstFrame) {
    AviPlayer player(owner, "Orvale");
    g_player = &player;
    DWORD start = GetTickCount();
    ASSERT_EQ(player.Play(path.c_str(), 1, 0, 0, kWidth, kHeight), 1);
    RunUntilNotices(1, 5000);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(player.playing, 1);
    EXPECT_TRUE(Shows(0));  // the replay started at frame 0
    RunUntilNotices(3, 5000);
    ASSERT_EQ(g_notices.size(), 3u);
    for (size_t i = 0; i < g_notices.size(); ++i) {
        EXPECT_EQ(g_notices[i].kind, WPARAM(MCI_NOTIFY_SUCCESSFUL));
        EXPECT_EQ(g_notices[i].device, LPARAM(player.deviceId));
        EXPECT_GE(g_notices[i].tick - start, 800u * (i + 1));
        EXPECT_LE(g_notices[i].tick - start, 850u * (i + 1));
    }
}

TEST_F(Playback, OtherModesLeaveTheDeviceOpenAtTheEnd) {
    AviPlayer player(owner, "Orvale");
    g_player = &player;
    ASSERT_EQ(player.Play(path.c_str(), 2, 0, 0, kWidth, kHeight), 1);
    RunUntilNotices(1, 5000);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(player.playing, 1);
    EXPECT_NE(player.deviceId, 0u);
    EXPECT_EQ(player.FrameCount(), kFrames);
    EXPECT_TRUE(Shows(kFrames - 1));
}

TEST_F(Playback, ClosingWhilePlayingAbortsAndOldNoticesNameNoNewDevice) {
    AviPlayer player(owner, "Orvale");
    g_player = &player;
    ASSERT_EQ(player.Play(path.c_str(), 0, 0, 0, kWidth, kHeight), 1);
    MCIDEVICEID first = player.deviceId;
    // Playing again closes the first device; its notice says aborted and
    // names the closed device, which the player no longer holds.
    ASSERT_EQ(player.Play(path.c_str(), 0, 0, 0, kWidth, kHeight), 1);
    MCIDEVICEID second = player.deviceId;
    EXPECT_NE(first, second);
    RunUntilNotices(2, 5000);
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].kind, WPARAM(MCI_NOTIFY_ABORTED));
    EXPECT_EQ(g_notices[0].device, LPARAM(first));
    EXPECT_EQ(g_notices[1].kind, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(g_notices[1].device, LPARAM(second));
    EXPECT_EQ(player.deviceId, 0u);
}

}  // namespace
