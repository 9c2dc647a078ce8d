// The window as a person meets it: placed on screens of several sizes, driven
// by keys and buttons through the platform's own input translation, switched
// to full screen and back, asked to close.
#include "app_fixture.h"

#include "assets/data_archive.h"
#include "gfx/surface_set.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const LONG kFramed = 0x02CA0000 | WS_VISIBLE;
const LONG kPopup = static_cast<LONG>(0x80080000u | WS_VISIBLE);
const LONG kFullScreen = static_cast<LONG>(0x92000000u);

LONG Style(HWND hwnd) { return GetWindowLongA(hwnd, GWL_STYLE); }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void PressAltEnter(bool repeat) {
    if (!repeat) {
        posix_testing::FeedKey(SDLK_LALT, true);
    }
    posix_testing::FeedKey(SDLK_RETURN, true, repeat, KMOD_LALT);
}

void ReleaseAltEnter() {
    posix_testing::FeedKey(SDLK_RETURN, false, false, KMOD_LALT);
    posix_testing::FeedKey(SDLK_LALT, false);
}

}  // namespace

TEST_F(AppWindowTest, StyleAndPlaceFollowTheScreenSize) {
    struct Case {
        int width, height;
        bool framed;
        RECT popupRect;  // exact outer rectangle of a frameless window
    };
    const Case cases[] = {
        {1024, 768, true, {}},
        {641, 481, true, {}},
        {1025, 769, true, {}},
        {640, 768, false, {160, 264, 480, 504}},
        {1024, 480, false, {352, 120, 672, 360}},
        {640, 480, false, {160, 120, 480, 360}},
        {639, 479, false, {159, 119, 479, 359}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        posix_testing::SetScreenSize(c.width, c.height);
        ASSERT_NE(RegisterAppWindowClass(g_instance), 0);

        AppWindow window("Orvale");
        ASSERT_NE(window.hwnd, nullptr);
        EXPECT_EQ(FindWindowA("Quilm", nullptr), window.hwnd);
        EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), "Orvale");
        EXPECT_TRUE(posix_testing::WindowIsVisible(window.hwnd));
        EXPECT_FALSE(posix_testing::WindowIsTopmost(window.hwnd));

        RECT client;
        GetClientRect(window.hwnd, &client);
        EXPECT_EQ(client.right - client.left, 320);
        EXPECT_EQ(client.bottom - client.top, 240);

        RECT outer = posix_testing::WindowRectangle(window.hwnd);
        if (c.framed) {
            EXPECT_EQ(Style(window.hwnd), kFramed);
            EXPECT_GT(outer.right - outer.left, 320);
            EXPECT_GT(outer.bottom - outer.top, 240);
            // Centred: the margins differ by at most the pixel that the
            // halving drops, and that one goes to the right and bottom.
            int leftMargin = outer.left, rightMargin = c.width - outer.right;
            int topMargin = outer.top, bottomMargin = c.height - outer.bottom;
            EXPECT_GE(rightMargin - leftMargin, 0);
            EXPECT_LE(rightMargin - leftMargin, 1);
            EXPECT_GE(bottomMargin - topMargin, 0);
            EXPECT_LE(bottomMargin - topMargin, 1);
        } else {
            EXPECT_EQ(Style(window.hwnd), kPopup);
            EXPECT_TRUE(SameRect(outer, c.popupRect))
                << outer.left << "," << outer.top << "," << outer.right << "," << outer.bottom;
        }
    }
}

TEST_F(AppWindowTest, KeysAndButtonsShareTheirFlags) {
    AppWindow window("Orvale");
    enum Kind { Key, Button };
    struct Step {
        Kind kind;
        int code;  // SDL keycode or button number
        bool down;
        bool repeat;
        int roll, turn, up, down_;
    };
    const Step steps[] = {
        {Button, 1, true, false, 1, 0, 0, 0},
        {Key, SDLK_RETURN, true, false, 1, 0, 0, 0},
        {Key, SDLK_RETURN, true, true, 1, 0, 0, 0},
        // The button is still held, but the latest release decides.
        {Key, SDLK_RETURN, false, false, 0, 0, 0, 0},
        {Button, 1, false, false, 0, 0, 0, 0},
        {Key, SDLK_RETURN, true, false, 1, 0, 0, 0},
        {Button, 1, true, false, 1, 0, 0, 0},
        {Button, 1, false, false, 0, 0, 0, 0},
        {Key, SDLK_RETURN, false, false, 0, 0, 0, 0},

        {Key, SDLK_SPACE, true, false, 0, 1, 0, 0},
        {Button, 3, true, false, 0, 1, 0, 0},
        {Key, SDLK_SPACE, false, false, 0, 0, 0, 0},
        {Button, 3, false, false, 0, 0, 0, 0},
        {Button, 3, true, false, 0, 1, 0, 0},
        {Key, SDLK_SPACE, true, false, 0, 1, 0, 0},
        {Button, 3, false, false, 0, 0, 0, 0},
        {Key, SDLK_SPACE, false, false, 0, 0, 0, 0},

        {Key, SDLK_DOWN, true, false, 0, 0, 0, 1},
        {Key, SDLK_DOWN, true, true, 0, 0, 0, 1},
        {Key, SDLK_UP, true, false, 0, 0, 1, 1},
        {Key, SDLK_DOWN, false, false, 0, 0, 1, 0},
        {Key, SDLK_UP, false, false, 0, 0, 0, 0},
        // Keys without a meaning change nothing; the middle button neither.
        {Key, SDLK_a, true, false, 0, 0, 0, 0},
        {Key, SDLK_LEFT, true, false, 0, 0, 0, 0},
        {Button, 2, true, false, 0, 0, 0, 0},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        if (s.kind == Key) {
            posix_testing::FeedKey(s.code, s.down, s.repeat);
        } else {
            posix_testing::FeedMouseButton(s.code, s.down, 100, 100);
        }
        ASSERT_TRUE(Pump());
        EXPECT_EQ(window.rollHeld, s.roll);
        EXPECT_EQ(window.turnHeld, s.turn);
        EXPECT_EQ(window.keyUp, s.up);
        EXPECT_EQ(window.keyDown, s.down_);
    }
}

TEST_F(AppWindowTest, CtrlSwapsItsValueOnEveryPressAndRestoresOnRelease) {
    AppWindow window("Orvale");
    struct Step {
        bool down, repeat;
        int ctrlDown, value, saved;
    };
    const Step steps[] = {
        {true, false, 1, 0, 5},
        {true, true, 1, 5, 5},
        {true, true, 1, 0, 5},
        {false, false, 0, 5, 5},
        {true, false, 1, 0, 5},
        {true, true, 1, 5, 5},
        {false, false, 0, 5, 5},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        posix_testing::FeedKey(SDLK_LCTRL, s.down, s.repeat);
        ASSERT_TRUE(Pump());
        EXPECT_EQ(window.ctrlDown, s.ctrlDown);
        EXPECT_EQ(window.ctrlValue, s.value);
        EXPECT_EQ(window.ctrlSavedValue, s.saved);
    }

    // Whatever value stands is the one saved.
    window.ctrlValue = 7;
    posix_testing::FeedKey(SDLK_LCTRL, true);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(window.ctrlValue, 0);
    EXPECT_EQ(window.ctrlSavedValue, 7);
    posix_testing::FeedKey(SDLK_LCTRL, false);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(window.ctrlValue, 7);

    // A value of 0 is never saved: the press restores the saved one instead.
    window.ctrlValue = 0;
    window.ctrlSavedValue = 9;
    posix_testing::FeedKey(SDLK_RCTRL, true);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(window.ctrlValue, 9);
    EXPECT_EQ(window.ctrlSavedValue, 9);
}

TEST_F(AppWindowTest, MouseMovesAreSignExtended) {
    AppWindow window("Orvale");
    posix_testing::FeedMouseMove(17, 230);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(window.mouseX, 17);
    EXPECT_EQ(window.mouseY, 230);
    // Positions left of or above the client area arrive as negative words.
    SendMessageA(window.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFB, 0x8000));
    EXPECT_EQ(window.mouseX, -5);
    EXPECT_EQ(window.mouseY, -32768);
}

TEST_F(AppWindowTest, AltEnterTogglesFullScreenOnEveryRepeat) {
    AppWindow window("Orvale");
    const RECT placed = posix_testing::WindowRectangle(window.hwnd);
    const LONG style = Style(window.hwnd);
    ASSERT_EQ(style, kFramed);

    for (int press = 0; press < 5; ++press) {
        SCOPED_TRACE(testing::Message() << "key message " << press);
        PressAltEnter(press > 0);
        ASSERT_TRUE(Pump());
        bool full = press % 2 == 0;
        EXPECT_EQ(posix_testing::DisplayIsSwitched(), full);
        EXPECT_EQ(window.surfaces->IsFullScreen(), full ? 1 : 0);
        EXPECT_EQ(posix_testing::WindowIsTopmost(window.hwnd), full);
        EXPECT_TRUE(posix_testing::WindowIsVisible(window.hwnd));
        RECT now = posix_testing::WindowRectangle(window.hwnd);
        if (full) {
            EXPECT_EQ(Style(window.hwnd), kFullScreen);
            EXPECT_TRUE(SameRect(now, RECT{0, 0, 640, 480}));
        } else {
            EXPECT_EQ(Style(window.hwnd), style);
            EXPECT_TRUE(SameRect(now, placed));
            RECT client;
            GetClientRect(window.hwnd, &client);
            EXPECT_EQ(client.right, 320);
            EXPECT_EQ(client.bottom, 240);
        }
        // A system key is no spin input.
        EXPECT_EQ(window.rollHeld, 0);
    }
    ReleaseAltEnter();
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(posix_testing::DisplayIsSwitched());
    EXPECT_EQ(window.rollHeld, 0);
}

TEST_F(AppWindowTest, LeavingFullScreenOnASmallScreenGoesToTheCorner) {
    posix_testing::SetScreenSize(640, 480);
    AppWindow window("Orvale");
    EXPECT_TRUE(SameRect(posix_testing::WindowRectangle(window.hwnd), RECT{160, 120, 480, 360}));

    PressAltEnter(false);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(posix_testing::DisplayIsSwitched());
    PressAltEnter(true);
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
    EXPECT_EQ(Style(window.hwnd), kPopup);
    EXPECT_TRUE(SameRect(posix_testing::WindowRectangle(window.hwnd), RECT{0, 0, 320, 240}));
    EXPECT_FALSE(posix_testing::WindowIsTopmost(window.hwnd));
}

TEST_F(AppWindowTest, AltF4AndOtherSystemKeysDoNothing) {
    posix_testing::AnswerMessageBoxes(IDOK);
    AppWindow window("Orvale");
    const RECT placed = posix_testing::WindowRectangle(window.hwnd);
    posix_testing::FeedKey(SDLK_LALT, true);
    posix_testing::FeedKey(SDLK_F4, true, false, KMOD_LALT);
    posix_testing::FeedKey(SDLK_F4, false, false, KMOD_LALT);
    posix_testing::FeedKey(SDLK_SPACE, true, false, KMOD_LALT);
    posix_testing::FeedKey(SDLK_SPACE, false, false, KMOD_LALT);
    posix_testing::FeedKey(SDLK_LALT, false);
    posix_testing::FeedKey(SDLK_F10, true);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
    EXPECT_EQ(FindWindowA("Quilm", nullptr), window.hwnd);
    EXPECT_TRUE(posix_testing::WindowIsVisible(window.hwnd));
    EXPECT_EQ(window.quitRequested, 0);
    EXPECT_EQ(window.turnHeld, 0);
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
    EXPECT_TRUE(SameRect(posix_testing::WindowRectangle(window.hwnd), placed));
}

TEST_F(AppWindowTest, CancelInTheClosePromptLeavesEverythingRunning) {
    posix_testing::AnswerMessageBoxes(IDCANCEL);
    AppWindow window("Orvale");
    SurfaceSet* surfaces = window.surfaces;
    DataArchive* archive = window.archive;

    posix_testing::FeedClose();
    ASSERT_TRUE(Pump());
    const auto& boxes = posix_testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, window.hwnd);
    EXPECT_EQ(boxes[0].text, Cp932("Orvaleを終了します。よろしいですか？"));
    EXPECT_EQ(boxes[0].caption, "Orvale");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_OKCANCEL));

    EXPECT_EQ(window.quitRequested, 0);
    EXPECT_EQ(window.surfaces, surfaces);
    EXPECT_EQ(window.archive, archive);
    EXPECT_EQ(FindWindowA("Quilm", nullptr), window.hwnd);

    // The timer still ticks and the window still paints.
    window.progressCount = 9216;
    posix_testing::AdvanceClock(1000);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), Cp932("処理中：50パーセント"));
    static_cast<uint16_t*>(window.surfaces->SurfaceBits(0))[0] = 0x7C00;
    posix_testing::FeedExpose();
    ASSERT_TRUE(Pump());
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = posix_testing::WindowPixels(window.hwnd, &width, &height);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels[0], 0xFF0000u);

    // Asked again, it asks again.
    posix_testing::FeedClose();
    ASSERT_TRUE(Pump());
    EXPECT_EQ(posix_testing::MessageBoxes().size(), 2u);
}

TEST_F(AppWindowTest, OkInTheClosePromptEndsTheRun) {
    posix_testing::AnswerMessageBoxes(IDOK);
    AppWindow window("Orvale");
    PressAltEnter(false);
    ReleaseAltEnter();
    ASSERT_TRUE(Pump());
    ASSERT_TRUE(posix_testing::DisplayIsSwitched());
    window.progressCount = 18432;
    posix_testing::AdvanceClock(1000);
    ASSERT_TRUE(Pump());
    const std::string lastTitle = posix_testing::WindowTextBytes(window.hwnd);
    EXPECT_EQ(lastTitle, Cp932("処理中：100パーセント"));

    posix_testing::FeedClose();
    EXPECT_FALSE(Pump());  // the quit message was posted and taken
    ASSERT_EQ(posix_testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(window.quitRequested, 1);
    EXPECT_EQ(window.surfaces, nullptr);
    EXPECT_EQ(window.archive, nullptr);
    // The display mode is back; the window keeps its full-screen style and place.
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
    EXPECT_EQ(Style(window.hwnd), kFullScreen);
    EXPECT_TRUE(SameRect(posix_testing::WindowRectangle(window.hwnd), RECT{0, 0, 640, 480}));
    // The window is not destroyed; it goes with the process.
    EXPECT_EQ(FindWindowA("Quilm", nullptr), window.hwnd);

    // What comes later touches nothing that was released: no tick, no paint of
    // a freed surface, no display switch, no second prompt.
    window.progressCount = 0;
    posix_testing::AdvanceClock(5000);
    posix_testing::FeedExpose();
    PressAltEnter(false);
    ReleaseAltEnter();
    posix_testing::FeedClose();
    posix_testing::FeedKey(SDLK_DOWN, true);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), lastTitle);
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
    EXPECT_EQ(posix_testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(window.keyDown, 1);
    EXPECT_EQ(window.surfaces, nullptr);
}

TEST_F(AppWindowTest, TitleShowsTheProgressEverySecond) {
    AppWindow window("Orvale");
    struct Case {
        int count;
        const char* title;
    };
    const Case cases[] = {
        {0, "処理中：0パーセント"},
        {9216, "処理中：50パーセント"},
        {18431, "処理中：99パーセント"},
        {18432, "処理中：100パーセント"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        window.progressCount = c.count;
        // Nothing before the second is up.
        SetWindowTextA(window.hwnd, "Orvale");
        posix_testing::AdvanceClock(999);
        ASSERT_TRUE(Pump());
        EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), "Orvale");
        posix_testing::AdvanceClock(1);
        ASSERT_TRUE(Pump());
        EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), Cp932(c.title));
    }
}

TEST_F(AppWindowTest, ProgressIsTheWholePercentRoundedDown) {
    AppWindow window("Orvale");
    for (int count = 0; count <= 18432; ++count) {
        window.progressCount = count;
        SendMessageA(window.hwnd, WM_TIMER, window.timerId, 0);
        ASSERT_EQ(window.percent, count * 100 / 18432) << count;
    }
}

TEST_F(AppWindowTest, PaintShowsSlotZeroAtTheClientOrigin) {
    AppWindow window("Orvale");
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = posix_testing::WindowPixels(window.hwnd, &width, &height);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 240);
    for (uint32_t p : pixels) {
        ASSERT_EQ(p, 0u);  // slot 0 starts black
    }

    uint16_t* bits = static_cast<uint16_t*>(window.surfaces->SurfaceBits(0));
    bits[0] = 0x7C00;                // red
    bits[1] = 0x03E0;                // green
    bits[239 * 320 + 319] = 0x001F;  // blue, last pixel
    bits[120 * 320 + 7] = 0x4210;    // grey 16 of 31 in each channel
    posix_testing::FeedExpose();
    ASSERT_TRUE(Pump());
    pixels = posix_testing::WindowPixels(window.hwnd, &width, &height);
    EXPECT_EQ(pixels[0], 0xFF0000u);
    EXPECT_EQ(pixels[1], 0x00FF00u);
    EXPECT_EQ(pixels[2], 0u);
    EXPECT_EQ(pixels[239 * 320 + 319], 0x0000FFu);
    EXPECT_EQ(pixels[120 * 320 + 7], 0x848484u);
}

TEST_F(AppWindowTest, MessageBoxHelpers) {
    AppWindow window("Orvale");
    struct Case {
        int answer;
        int errorResult;
        int okCancelResult;
    };
    const Case cases[] = {{IDOK, IDOK, 1}, {IDCANCEL, IDCANCEL, 0}};
    for (const Case& c : cases) {
        posix_testing::ClearMessageBoxes();
        posix_testing::AnswerMessageBoxes(c.answer);
        EXPECT_EQ(AppWindow::ShowError(window.hwnd, "caption", "text"), c.errorResult);
        EXPECT_EQ(AppWindow::AskOkCancel(window.hwnd, "caption", "question"), c.okCancelResult);
        const auto& boxes = posix_testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "text");
        EXPECT_EQ(boxes[0].caption, "caption");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[0].owner, window.hwnd);
        EXPECT_EQ(boxes[1].text, "question");
        EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_ICONQUESTION | MB_OKCANCEL));
    }
}

TEST_F(AppWindowTest, RunMessageLoopReturnsTheQuitCode) {
    AppWindow window("Orvale");
    PostMessageA(window.hwnd, WM_KEYDOWN, VK_DOWN, 0);
    PostQuitMessage(42);
    EXPECT_EQ(AppWindow::RunMessageLoop(), 42);
    EXPECT_EQ(window.keyDown, 1);  // what came before the quit was dispatched
}

TEST(ModuleDirectoryTest, KeepsThePathUpToItsLastSeparator) {
    char path[260];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string whole = path;
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(AppWindow::ModuleDirectory(buffer), 0);
    std::string directory = buffer;
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_EQ(whole.compare(0, directory.size(), directory), 0);
    EXPECT_EQ(whole.find('/', directory.size()), std::string::npos);
}

TEST_F(AppWindowTest, CloseFromTheSystemMenuAsksToo) {
    posix_testing::AnswerMessageBoxes(IDCANCEL);
    AppWindow window("Orvale");
    SendMessageA(window.hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_EQ(posix_testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(posix_testing::MessageBoxes()[0].text, Cp932("Orvaleを終了します。よろしいですか？"));
    EXPECT_EQ(FindWindowA("Quilm", nullptr), window.hwnd);
}

TEST_F(AppWindowTest, TheWindowObjectKnowsItsWindowFromCreationOn) {
    // A window object without a window of its own is hooked to a window made
    // here: from WM_CREATE on, what it passes to the default procedure goes to
    // that window, before CreateWindowExA has returned anything.
    posix_testing::AnswerMessageBoxes(IDCANCEL);
    AppWindow object("Orvale", AppWindow::Headless{});
    ASSERT_EQ(object.hwnd, nullptr);
    HWND made = CreateWindowExA(0, "Quilm", "Orvale", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, g_instance,
                                &object);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(object.hwnd, made);
    SendMessageA(made, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(posix_testing::MessageBoxes().size(), 1u);
}

TEST_F(AppWindowTest, AWindowOutlivingItsObjectGoesToTheDefaultProcedure) {
    posix_testing::AnswerMessageBoxes(IDOK);
    HWND hwnd;
    {
        AppWindow window("Orvale");
        hwnd = window.hwnd;
        // A run that ends without a confirmed close, in full screen.
        PressAltEnter(false);
        ReleaseAltEnter();
        ASSERT_TRUE(Pump());
        ASSERT_TRUE(posix_testing::DisplayIsSwitched());
    }
    EXPECT_FALSE(posix_testing::DisplayIsSwitched());
    posix_testing::FeedKey(SDLK_RETURN, true);
    posix_testing::FeedExpose();
    posix_testing::AdvanceClock(1000);
    EXPECT_TRUE(Pump());
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
    EXPECT_EQ(posix_testing::WindowTextBytes(hwnd), "Orvale");
}

TEST_F(AppWindowTest, TheWindowlessFormHasItsSurfaceAndArchiveButNoWindow) {
    AppWindow window("Orvale", AppWindow::Headless{});
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_EQ(FindWindowA("Quilm", nullptr), nullptr);
    ASSERT_NE(window.surfaces, nullptr);
    ASSERT_NE(window.archive, nullptr);
    const unsigned char* bits = static_cast<const unsigned char*>(window.surfaces->SurfaceBits(0));
    ASSERT_NE(bits, nullptr);
    for (int i = 0; i < 320 * 240 * 2; ++i) {
        ASSERT_EQ(bits[i], 0) << i;
    }
    EXPECT_EQ(window.surfaces->Present(0), 0);  // nothing to show it in
    EXPECT_EQ(window.quitRequested, 0);
    EXPECT_EQ(window.ctrlValue, 5);
    EXPECT_EQ(window.font.lfWeight, 500);
    posix_testing::AdvanceClock(5000);
    EXPECT_TRUE(Pump());
    EXPECT_EQ(window.percent, 0);
}
