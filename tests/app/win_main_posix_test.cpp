// The entry function and the driver's first steps, with the video device
// replaced by a script so that what is opened and reported is known.
#include "app_fixture.h"

#include "common/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// A device that opens whatever it is given and reports a fixed length; it
// notes every element name it was asked to open.
struct ScriptedDevice {
    std::vector<std::string> opened;
    int commands = 0;
    int length = 0;
    bool lengthFails = false;
    bool openFails = false;
    bool closeOnOpen = false;    // the user closes the window while the device opens
    bool closeOnLength = false;  // ... or once the length is asked for

    void Install() {
        posix_testing::ScriptMci([this](MCIDEVICEID, UINT message, DWORD_PTR, DWORD_PTR param) -> MCIERROR {
            ++commands;
            if (message == MCI_OPEN) {
                auto* open = reinterpret_cast<MCI_DGV_OPEN_PARMSA*>(param);
                opened.push_back(open->lpstrElementName ? open->lpstrElementName : "");
                if (closeOnOpen && opened.size() == 1) {
                    posix_testing::FeedClose();
                }
                if (openFails) {
                    return MCIERR_FILE_NOT_FOUND;
                }
                open->wDeviceID = 3;
                return 0;
            }
            if (message == MCI_STATUS) {
                if (closeOnLength) {
                    posix_testing::FeedClose();
                }
                if (lengthFails) {
                    return MCIERR_DEVICE_NOT_READY;
                }
                reinterpret_cast<MCI_STATUS_PARMS*>(param)->dwReturn = static_cast<DWORD_PTR>(length);
            }
            return 0;
        });
    }
};

void StartWith(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    PosixStartup(static_cast<int>(args.size()), argv.data());
}

// The entry function ends the process at once on some failures; a test that
// must not reach such an end says so here, and an exit then fails the run.
bool g_exitIsFailure = false;
void FailOnExit() {
    if (g_exitIsFailure) {
        std::fputs("the entry function ended the process\n", stderr);
        _exit(1);
    }
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        posix_testing::SetScreenSize(1024, 768);
    }
    void TearDown() override {
        posix_testing::ScriptMci(nullptr);
        posix_testing::Reset();
    }
    static int Enter() {
        return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    }
};

}  // namespace

TEST_F(AppWindowTest, RunOpensTheLastArgumentAndShowsTheFrameCount) {
    struct Case {
        std::vector<std::string> args;
        const char* path;  // nullptr: nothing is opened
        int length;
        bool lengthFails;
        const char* title;
    };
    const Case cases[] = {
        {{"orvale", "clip.avi"}, "clip.avi", 120, false, "分割数120"},
        // A name with blanks is taken whole.
        {{"orvale", "my clip.avi"}, "my clip.avi", 7, false, "分割数7"},
        {{"orvale", "a.avi", "b.avi"}, "b.avi", 1, false, "分割数1"},
        {{"orvale", "say \"hi\"\\ there.avi"}, "say \"hi\"\\ there.avi", 2, false, "分割数2"},
        // The program's name alone names no video.
        {{"/opt/orvale/bin/orvale"}, nullptr, 0, false, "Orvale"},
        // A device that cannot tell the length reports 0 frames.
        {{"orvale", "clip.avi"}, "clip.avi", 55, true, "分割数0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        ASSERT_NE(RegisterAppWindowClass(g_instance), 0);
        StartWith(c.args);
        const std::string line = GetCommandLineA();
        ScriptedDevice device;
        device.length = c.length;
        device.lengthFails = c.lengthFails;
        // The user closes the window once the title is set, so the run ends
        // before the capture.
        device.closeOnLength = true;
        device.Install();
        posix_testing::AnswerMessageBoxes(IDOK);

        AppWindow window("Orvale");
        window.progressCount = 77;
        ScanApp app(&window);
        EXPECT_EQ(app.window, &window);
        EXPECT_EQ(app.Run(), 0);
        if (c.path == nullptr) {
            EXPECT_TRUE(device.opened.empty());
        } else {
            ASSERT_EQ(device.opened.size(), 1u);
            EXPECT_EQ(device.opened[0], c.path);
        }
        EXPECT_EQ(window.progressCount, 0);
        EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), Cp932(c.title));
        EXPECT_EQ(GetCommandLineA(), line);  // the split works on a copy
        posix_testing::ScriptMci(nullptr);
    }
}

TEST_F(AppWindowTest, RunEndsWhenTheVideoCannotBeOpened) {
    StartWith({"orvale", "missing.avi"});
    ScriptedDevice device;
    device.openFails = true;
    device.Install();
    AppWindow window("Orvale");
    ScanApp app(&window);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_FALSE(device.opened.empty());
    EXPECT_EQ(device.opened[0], "missing.avi");
    EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), "Orvale");
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
    // The next tick of the timer shows the progress text with 0.
    posix_testing::AdvanceClock(1000);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), Cp932("処理中：0パーセント"));
    posix_testing::ScriptMci(nullptr);
}

TEST_F(AppWindowTest, ASecondStartReturnsAtOnceWithoutAWindow) {
    AppWindow first("Orvale");
    StartWith({"orvale", "clip.avi"});
    ScriptedDevice device;
    device.Install();
    // Were the class registered again, the start would end the process.
    std::atexit(FailOnExit);
    g_exitIsFailure = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(g_instance, nullptr, GetCommandLineA(), SW_SHOWNORMAL), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "orvale: Orvale is already running\n");
    g_exitIsFailure = false;
    EXPECT_EQ(device.commands, 0);
    EXPECT_EQ(FindWindowA("Quilm", nullptr), first.hwnd);
    EXPECT_EQ(posix_testing::WindowTextBytes(first.hwnd), "Orvale");
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
    EXPECT_EQ(first.quitRequested, 0);
    posix_testing::ScriptMci(nullptr);
}

TEST_F(EntryTest, HelpAndVersionAloneGoToTheTerminalAndOpenNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"orvale", "--help"}, "Usage: orvale VIDEO\n"},
        {{"/usr/bin/orvale", "--version"}, std::string("orvale ") + OrvaleVersion() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        posix_testing::Reset();
        StartWith(c.args);
        ScriptedDevice device;
        device.Install();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Enter(), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out.substr(0, c.firstLine.size()), c.firstLine);
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(device.commands, 0);
        EXPECT_EQ(FindWindowA("Quilm", nullptr), nullptr);
        posix_testing::ScriptMci(nullptr);
    }
    // The help names the window's controls and the frame files.
    StartWith({"orvale", "--help"});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Enter(), 0);
    const std::string help = ::testing::internal::GetCapturedStdout();
    for (const char* words : {"--version", "Alt+Enter", "0000.tmp", "upside down", "Exit status"}) {
        EXPECT_NE(help.find(words), std::string::npos) << words;
    }
}

TEST_F(EntryTest, HelpAfterOtherWordsIsAVideoName) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"orvale", "clip.avi", "--help"},
                                                  std::vector<std::string>{"orvale", "--version", "--help"},
                                                  std::vector<std::string>{"orvale", "--help", "--help"}}) {
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        StartWith(args);
        ScriptedDevice device;
        device.Install();
        PostQuitMessage(0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Enter(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        // It went on to make the window, as with any video.
        EXPECT_NE(FindWindowA("Quilm", nullptr), nullptr);
        posix_testing::ScriptMci(nullptr);
    }
}

TEST_F(EntryTest, AFailedScanIdlesUntilTheUserConfirmsClosing) {
    StartWith({"orvale", "missing.avi"});
    ScriptedDevice device;
    device.openFails = true;
    device.closeOnOpen = true;
    device.Install();
    // The first prompt is cancelled and the user closes again at once; the
    // second prompt is confirmed.
    std::vector<posix_testing::MessageBoxRecord> prompts;
    posix_testing::AnswerMessageBoxesWith([&prompts](const posix_testing::MessageBoxRecord& box) {
        prompts.push_back(box);
        if (prompts.size() == 1) {
            posix_testing::FeedClose();
            return IDCANCEL;
        }
        return IDOK;
    });
    EXPECT_EQ(Enter(), 0);
    ASSERT_EQ(prompts.size(), 2u);
    for (const auto& box : prompts) {
        EXPECT_EQ(box.text, Cp932("Orvaleを終了します。よろしいですか？"));
        EXPECT_EQ(box.caption, "Orvale");
    }
    EXPECT_EQ(device.opened[0], "missing.avi");
    // The window stays until the process ends; the class is the program's.
    HWND window = FindWindowA("Quilm", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(prompts[0].owner, window);
    EXPECT_TRUE(posix_testing::WindowIsVisible(window));
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), static_cast<LONG>(0x02CA0000 | WS_VISIBLE));
}

TEST_F(EntryTest, AQuitMessageAlreadyWaitingEndsBeforeTheScan) {
    StartWith({"orvale", "clip.avi"});
    ScriptedDevice device;
    device.Install();
    PostQuitMessage(0);
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(device.commands, 0);
    EXPECT_NE(FindWindowA("Quilm", nullptr), nullptr);
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
}
