// The driver's whole run, from the command line to the viewer, with a video
// device whose frames are drawn here: how each way out of it ends, and that no
// frame file outlives it.
#include "app_fixture.h"

#include "gfx/surface_set.h"
#include "support/sample_video.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void StartWith(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    PosixStartup(static_cast<int>(args.size()), argv.data());
}

// Frame files in the current directory.
int FrameFiles() {
    int count = 0;
    DIR* dir = opendir(".");
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            ++count;
        }
    }
    if (dir) {
        closedir(dir);
    }
    return count;
}

// A device of `length` frames that paints a bright box right of the middle
// column; it can press keys or close the window when a given frame is sought.
struct BoxDevice {
    int length = 8;
    int closeAtFrame = -1;
    int escapeAtFrame = -1;
    int framesSought = 0;

    void Install() {
        posix_testing::ScriptMci([this](MCIDEVICEID, UINT message, DWORD_PTR, DWORD_PTR param) -> MCIERROR {
            switch (message) {
            case MCI_OPEN:
                reinterpret_cast<MCI_DGV_OPEN_PARMSA*>(param)->wDeviceID = 5;
                return 0;
            case MCI_STATUS:
                reinterpret_cast<MCI_STATUS_PARMS*>(param)->dwReturn = static_cast<DWORD_PTR>(length);
                return 0;
            case MCI_SEEK: {
                int frame = static_cast<int>(reinterpret_cast<MCI_SEEK_PARMS*>(param)->dwTo);
                ++framesSought;
                if (frame == closeAtFrame) {
                    posix_testing::FeedClose();
                }
                if (frame == escapeAtFrame) {
                    posix_testing::FeedKey(SDLK_ESCAPE, true);
                }
                return frame < length ? 0 : MCIERR_OUTOFRANGE;
            }
            case MCI_UPDATE: {
                HDC dc = reinterpret_cast<MCI_DGV_UPDATE_PARMS*>(param)->hDC;
                PatBlt(dc, 175, 40, 50, 160, WHITENESS);
                return 0;
            }
            default:
                return 0;
            }
        });
    }
};

// Closing the window from a timer callback once the run has gone on a while
// (and, where a test asks for it, once sampling is done), noting the frame
// files that exist at that moment.
int g_framesWhenClosed = -1;
const AppWindow* g_closeAfterSampling = nullptr;
void CALLBACK CloseLater(HWND, UINT, UINT_PTR, DWORD) {
    if (g_closeAfterSampling != nullptr && g_closeAfterSampling->progressCount < 18432) {
        return;
    }
    if (g_framesWhenClosed < 0) {
        g_framesWhenClosed = FrameFiles();
    }
    posix_testing::FeedClose();
}

class RunTest : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        char pattern[] = "/tmp/orvale-run-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(getcwd(home, sizeof home), home);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        StartWith({"orvale", "turntable.avi"});
        posix_testing::AnswerMessageBoxes(IDOK);
    }
    void TearDown() override {
        posix_testing::ScriptMci(nullptr);
        EXPECT_EQ(chdir(home), 0);
        rmdir(dir.c_str());
        AppWindowTest::TearDown();
    }
    std::string dir;
    char home[4096];
};

TEST_F(RunTest, AConfirmedCloseDuringCaptureEndsTheRunAndTakesTheFramesAlong) {
    BoxDevice device;
    device.closeAtFrame = 3;
    device.Install();
    AppWindow window("Orvale");
    {
        ScanApp app(&window);
        EXPECT_EQ(app.Run(), 0);
    }
    EXPECT_EQ(window.quitRequested, 1);
    EXPECT_EQ(window.surfaces, nullptr);
    // The close came in the pump after frame 3 was drawn: no frame was sought
    // after it, and the files of frames 0 to 2 went with the scan.
    EXPECT_EQ(device.framesSought, 4);
    EXPECT_EQ(FrameFiles(), 0);
}

TEST_F(RunTest, TheViewerRunsUntilTheUserConfirmsClosing) {
    posix_testing::UseVirtualClock(false);
    BoxDevice device;
    device.Install();
    AppWindow window("Orvale");
    g_framesWhenClosed = -1;
    g_closeAfterSampling = &window;
    SetTimer(window.hwnd, 77, 300, CloseLater);
    {
        ScanApp app(&window);
        // The confirmed close posts the quit message, which the same pump
        // takes: the viewer ends through it.
        EXPECT_EQ(app.Run(), 0);
    }
    g_closeAfterSampling = nullptr;
    EXPECT_EQ(window.quitRequested, 1);
    EXPECT_EQ(device.framesSought, device.length + 1);  // frames 0 to N
    EXPECT_EQ(g_framesWhenClosed, device.length + 1);  // kept while the model is shown
    EXPECT_EQ(window.progressCount, 18432);
    EXPECT_EQ(FrameFiles(), 0);
    // The model was drawn: the window shows more than black.
    int width = 0, height = 0;
    std::vector<uint32_t> shown = posix_testing::WindowPixels(window.hwnd, &width, &height);
    int lit = 0;
    for (uint32_t pixel : shown) {
        lit += pixel != 0;
    }
    EXPECT_GT(lit, 1000);
}

TEST_F(RunTest, EscDuringCaptureGoesOnWithTheFramesGathered) {
    posix_testing::UseVirtualClock(false);
    BoxDevice device;
    device.escapeAtFrame = 2;
    device.Install();
    AppWindow window("Orvale");
    g_framesWhenClosed = -1;
    SetTimer(window.hwnd, 77, 300, CloseLater);
    {
        ScanApp app(&window);
        // Esc stops capture after frames 0 and 1, and sampling at once (the
        // key is still held); the viewer still runs until the close.
        EXPECT_EQ(app.Run(), 0);
    }
    EXPECT_EQ(window.quitRequested, 1);
    EXPECT_EQ(device.framesSought, 3);
    EXPECT_EQ(g_framesWhenClosed, 2);
    EXPECT_EQ(window.progressCount, 0);
    EXPECT_EQ(FrameFiles(), 0);
}

}  // namespace

namespace {

// The real video device on a video made here: a damaged one is told by the
// player's own warning when the device is closed after the capture, and the
// run goes on to the viewer; a whole one shows no box.
TEST_F(RunTest, ADamagedVideoShowsThePlayersWarningAtTheClose) {
    if (!sample_video::ToolsAvailable()) GTEST_SKIP() << "ffmpeg, ffprobe or python3 missing";
    posix_testing::UseVirtualClock(false);
    sample_video::TempDir videos;
    std::string whole = videos.File("whole.avi");
    ASSERT_TRUE(sample_video::Make(whole, "mjpeg", 12));
    ASSERT_TRUE(sample_video::Damage(whole, videos.File("damaged.avi"), "noise 4 6"));
    // "Orvale", a blank and the word of the release step.
    const std::string releaseCaption = "Orvale \x82\x60\x82\x75\x82\x68\x8a\x4a\x95\xfa";
    char invalid[256] = "";
    mciGetErrorStringA(MCIERR_INVALID_FILE, invalid, 255);
    for (const char* name : {"whole.avi", "damaged.avi"}) {
        SCOPED_TRACE(name);
        StartWith({"orvale", videos.File(name)});
        posix_testing::AnswerMessageBoxes(IDOK);
        posix_testing::ClearMessageBoxes();
        AppWindow window("Orvale");
        g_framesWhenClosed = -1;
        g_closeAfterSampling = &window;
        SetTimer(window.hwnd, 77, 300, CloseLater);
        {
            ScanApp app(&window);
            EXPECT_EQ(app.Run(), 0);
        }
        g_closeAfterSampling = nullptr;
        EXPECT_EQ(window.progressCount, 18432);  // sampled all the same
        int warnings = 0;
        for (const posix_testing::MessageBoxRecord& box : posix_testing::MessageBoxes()) {
            if (box.caption == releaseCaption) {
                ++warnings;
                EXPECT_EQ(box.text, invalid);
                EXPECT_EQ(box.type, UINT(MB_ICONWARNING));
            }
        }
        EXPECT_EQ(warnings, std::string(name) == "damaged.avi" ? 1 : 0);
        EXPECT_EQ(FrameFiles(), 0);
    }
}

}  // namespace
