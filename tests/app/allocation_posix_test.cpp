// When the surface set or the archive cannot be had, the user is told, the
// run ends cleanly, and nothing half-made is kept or touched.
#include "app_fixture.h"

#include <cstddef>
#include <new>

namespace {
// The how-many-th nothrow allocation from now fails (0: none does).
int g_failAt = 0;
}  // namespace

// The program asks for its two owned objects without exceptions; this stand-in
// lets a test refuse one of them and otherwise allocates as usual.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failAt > 0 && --g_failAt == 0) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

TEST_F(AppWindowTest, AMissingSurfaceSetOrArchiveEndsTheRunWithAMessage) {
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing == 1 ? "surface set" : "archive");
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        ASSERT_NE(RegisterAppWindowClass(g_instance), 0);
        posix_testing::AnswerMessageBoxes(IDOK);

        g_failAt = failing;
        AppWindow window("Orvale");
        g_failAt = 0;
        ASSERT_NE(window.hwnd, nullptr);
        EXPECT_EQ(window.surfaces, nullptr);
        EXPECT_EQ(window.archive, nullptr);
        EXPECT_EQ(window.quitRequested, 1);
        const auto& boxes = posix_testing::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, Cp932("メモリが足りません。"));
        EXPECT_EQ(boxes[0].caption, "Orvale");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));

        // Paint, keys and a close do nothing with what is not there; no timer runs.
        posix_testing::FeedExpose();
        posix_testing::FeedKey(SDLK_LALT, true);
        posix_testing::FeedKey(SDLK_RETURN, true, false, KMOD_LALT);
        posix_testing::FeedClose();
        posix_testing::AdvanceClock(3000);
        EXPECT_FALSE(Pump());  // the quit message ends the run
        EXPECT_TRUE(Pump());
        EXPECT_FALSE(posix_testing::DisplayIsSwitched());
        EXPECT_EQ(posix_testing::WindowTextBytes(window.hwnd), "Orvale");
        EXPECT_EQ(posix_testing::MessageBoxes().size(), 1u);
    }
}

TEST_F(AppWindowTest, TheEntryFunctionEndsBeforeTheScanWhenMemoryIsShort) {
    posix_testing::Reset();
    posix_testing::UseVirtualClock(true);
    posix_testing::AnswerMessageBoxes(IDOK);
    int commands = 0;
    posix_testing::ScriptMci([&commands](MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) -> MCIERROR {
        ++commands;
        return 0;
    });
    g_failAt = 1;
    EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL), 0);
    g_failAt = 0;
    EXPECT_EQ(commands, 0);
    ASSERT_EQ(posix_testing::MessageBoxes().size(), 1u);
    EXPECT_EQ(posix_testing::MessageBoxes()[0].text, Cp932("メモリが足りません。"));
    posix_testing::ScriptMci(nullptr);
}
