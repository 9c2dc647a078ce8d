// FindWindowA on a class name answers for windows of this process and of
// other processes of the same user.
#include "window_harness.h"

#include <sys/wait.h>

namespace {

using window_harness::LayerTest;

class InstanceTest : public LayerTest {};

TEST_F(InstanceTest, OwnWindowsAreFoundUntilDestroyed) {
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
    Register();
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);  // a class alone is no window
    HWND hwnd = Create();
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), hwnd);
    EXPECT_EQ(FindWindowA(className_.c_str(), "test"), hwnd);
    EXPECT_EQ(FindWindowA(className_.c_str(), "other title"), nullptr);
    DestroyWindow(hwnd);
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
}

TEST_F(InstanceTest, AWindowOfAnotherProcessIsFound) {
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    std::string className = className_;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other copy: opens a window of the class and keeps it until told.
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = className.c_str();
        RegisterClassA(&wc);
        HWND hwnd = CreateWindowExA(0, className.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                    nullptr);
        char c = hwnd ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(finish[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_NE(FindWindowA(className_.c_str(), nullptr), nullptr);
    EXPECT_EQ(FindWindowA((className_ + "x").c_str(), nullptr), nullptr);  // another class
    (void)!write(finish[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // The other process has ended: its window is gone with it.
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
    // And this process can now be the one that answers for the class.
    Register();
    HWND hwnd = Create();
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), hwnd);
    DestroyWindow(hwnd);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

}  // namespace
