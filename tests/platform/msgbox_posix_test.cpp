// Message boxes: answered by tests, or printed when there is no display.
#include "window_harness.h"

#include <cstdlib>

namespace {

using window_harness::LayerTest;

class MessageBoxTest : public LayerTest {};

TEST_F(MessageBoxTest, AnsweredBoxesAreRecorded) {
    HWND hwnd = ReadyWindow();
    posix_testing::AnswerMessageBoxes(IDCANCEL);
    // The title, then "quits." in code page 932.
    const char* text = "Orvale\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42";
    EXPECT_EQ(MessageBoxA(hwnd, text, "Orvale", MB_ICONQUESTION | MB_OKCANCEL), IDCANCEL);
    posix_testing::AnswerMessageBoxesWith(
        [](const posix_testing::MessageBoxRecord& box) { return box.type == MB_ICONWARNING ? IDOK : IDCANCEL; });
    EXPECT_EQ(MessageBoxA(nullptr, "w", "c", MB_ICONWARNING), IDOK);
    ASSERT_EQ(posix_testing::MessageBoxes().size(), 2u);
    const auto& first = posix_testing::MessageBoxes()[0];
    EXPECT_EQ(first.owner, hwnd);
    EXPECT_EQ(first.text, text);
    EXPECT_EQ(first.caption, "Orvale");
    EXPECT_EQ(first.type, static_cast<UINT>(MB_ICONQUESTION | MB_OKCANCEL));
    posix_testing::ClearMessageBoxes();
    EXPECT_TRUE(posix_testing::MessageBoxes().empty());
}

TEST_F(MessageBoxTest, WithoutADisplayTheBoxIsALineOnStandardError) {
    const char* driver = getenv("SDL_VIDEODRIVER");
    bool noDisplay = (driver && (std::string(driver) == "dummy" || std::string(driver) == "offscreen")) ||
                     (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"));
    if (!noDisplay) {
        GTEST_SKIP() << "a real display would show the boxes";
    }
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_ICONWARNING, IDOK},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // Caption "title" and the text "processing".
        int answer = MessageBoxA(nullptr, "\x8f\x88\x97\x9d", "Orvale open", c.type);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(printed, "Orvale open: \xe5\x87\xa6\xe7\x90\x86\n");
    }
    // A text of two lines still makes one.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "cannot read\nC:/a.qvr", "Orvale", MB_ICONERROR), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Orvale: cannot read C:/a.qvr\n");
}

}  // namespace
