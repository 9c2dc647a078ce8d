// The message queue: order, quit, timers on the virtual clock, termination.
#include "window_harness.h"

#include <csignal>
#include <thread>

namespace {

using window_harness::LayerTest;
using window_harness::Log;

class QueueTest : public LayerTest {};

LRESULT CALLBACK Answer42(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_USER ? static_cast<LRESULT>(wParam) + 42 : DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(QueueTest, PostedMessagesComeInOrderThenQuit) {
    HWND hwnd = ReadyWindow();
    PostMessageA(hwnd, WM_USER, 1, 0);
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER, 2, 0);
    MSG msg;
    // Looking does not take.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 2u);
    // The quit message comes after what was posted, and GetMessageA says 0.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, DispatchAndSendReachTheProcedure) {
    HWND hwnd = ReadyWindow();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 5, 6), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].wParam, 5u);
    EXPECT_EQ(Log()[0].lParam, 6);
    PostMessageA(hwnd, WM_USER + 1, 7, 8);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(TranslateMessage(&msg), FALSE);
    DispatchMessageA(&msg);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(&msg), WM_USER, 0, 0));  // not a window

    WNDCLASSA wc = {};
    wc.lpfnWndProc = Answer42;
    wc.lpszClassName = "QueueTestAnswer";
    RegisterClassA(&wc);
    HWND other = CreateWindowExA(0, "QueueTestAnswer", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageA(other, WM_USER, 1, 0), 43);
}

TEST_F(QueueTest, FiltersByWindowAndRange) {
    HWND hwnd = ReadyWindow();
    PostMessageA(nullptr, WM_USER, 1, 0);  // a thread message
    PostMessageA(hwnd, WM_USER + 5, 2, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 1, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.hwnd, nullptr);
}

TEST_F(QueueTest, TimerTicksOnTheVirtualClock) {
    posix_testing::UseVirtualClock(true);
    HWND hwnd = ReadyWindow();
    DWORD start = GetTickCount();
    UINT_PTR id = SetTimer(hwnd, 7, 1000, nullptr);
    EXPECT_EQ(id, 7u);
    MSG msg;
    posix_testing::AdvanceClock(999);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    posix_testing::AdvanceClock(1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.wParam, 7u);
    // Looking twice still finds one; taking it leaves none.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // Missed ticks add up to one message.
    posix_testing::AdvanceClock(3500);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // A posted message goes before a due tick.
    posix_testing::AdvanceClock(500);  // 5000: the tick due at 5000 is here
    PostMessageA(hwnd, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));

    // Waiting for the next tick moves the virtual clock to it.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(GetTickCount() - start, 6000u);

    EXPECT_TRUE(KillTimer(hwnd, 7));
    EXPECT_FALSE(KillTimer(hwnd, 7));
    posix_testing::AdvanceClock(5000);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, TimerIdZeroAndTimerCallbacks) {
    posix_testing::UseVirtualClock(true);
    HWND hwnd = ReadyWindow();
    UINT_PTR handle = SetTimer(hwnd, 0, 1000, nullptr);
    EXPECT_NE(handle, 0u);
    posix_testing::AdvanceClock(1000);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(KillTimer(hwnd, handle));  // what SetTimer answered stops it
    posix_testing::AdvanceClock(2000);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    static int calls;
    calls = 0;
    UINT_PTR thread = SetTimer(nullptr, 0, 50, [](HWND, UINT message, UINT_PTR, DWORD) {
        if (message == WM_TIMER) ++calls;
    });
    EXPECT_NE(thread, 0u);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, thread);
    DispatchMessageA(&msg);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(KillTimer(nullptr, thread));
}

TEST_F(QueueTest, TimersOfADestroyedWindowStop) {
    posix_testing::UseVirtualClock(true);
    HWND hwnd = ReadyWindow();
    SetTimer(hwnd, 1, 100, nullptr);
    PostMessageA(hwnd, WM_USER, 0, 0);
    DestroyWindow(hwnd);
    posix_testing::AdvanceClock(1000);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(QueueTest, TerminationEndsEveryLaterPump) {
    HWND hwnd = ReadyWindow();
    PostMessageA(hwnd, WM_USER, 0, 0);
    posix_testing::RaiseTerminate();
    MSG msg;
    for (int pump = 0; pump < 3; ++pump) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    }
}

TEST_F(QueueTest, SignalsSetTheFlagAndWakeABlockedWait) {
    const char* args[] = {"prog"};
    PosixStartup(1, const_cast<char**>(args));
    ReadyWindow();
    for (int signalNumber : {SIGINT, SIGTERM}) {
        posix_testing::Reset();
        ReadyWindow();
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        std::thread sender([signalNumber] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(getpid(), signalNumber);
        });
        // Blocks with nothing to wait for until the signal comes.
        EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        sender.join();
    }
}

}  // namespace
