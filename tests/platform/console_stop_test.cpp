// On Windows a console program hears Ctrl+C through a handler that the system
// runs on a thread of its own; the program's next pump must then take the
// quit message, as it does after SIGINT on POSIX (see
// tool_support_posix_test.cpp), so this file holds a test for Windows only.
#include "platform/tool_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32

#include "app/pump.h"

namespace {

TEST(ConsoleStop, CtrlCEndsTheNextPumpAndTheProgramLivesOnThroughASecondOne) {
    tool_support::StartConsoleProgram(0, nullptr);
    EXPECT_FALSE(tool_support::StopRequested());
    EXPECT_EQ(PumpMessages(), 1);
    // Ctrl+C goes to every process on a console: this one gets a console of
    // its own first, so that whatever started the test hears nothing. The
    // runtime keeps writing where it wrote before.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    bool own = AllocConsole() != 0;
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    if (!own) {
        GTEST_SKIP() << "no console of its own (error " << GetLastError() << ")";
    }
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    int pumped = 1;
    for (int wait = 0; wait < 500 && pumped != 0; ++wait) {
        Sleep(10);
        pumped = PumpMessages();
    }
    EXPECT_EQ(pumped, 0) << "no quit message within 5 s of Ctrl+C";
    EXPECT_TRUE(tool_support::StopRequested());
    // The message was one; the request stays known to the program.
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_TRUE(tool_support::StopRequested());
    // A second Ctrl+C while the program is ending leaves it to finish.
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << "error " << GetLastError();
    Sleep(500);
    EXPECT_TRUE(tool_support::StopRequested());
    EXPECT_EQ(PumpMessages(), 1);
}

}  // namespace

#endif  // _WIN32
