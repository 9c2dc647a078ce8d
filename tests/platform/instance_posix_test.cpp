// FindWindowA on a class name answers for windows of this process and of
// other processes of the same user.
#include "window_harness.h"

#include <sys/wait.h>

#include <vector>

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

TEST_F(InstanceTest, OfCopiesAskingTogetherExactlyOneIsToldNoneRuns) {
    // Copies of a program that asks before it makes its window, all let go
    // at the same moment, several times over.
    const int kCopies = 6;
    std::string className = className_ + "race";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int go[2], answers[2], finish[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(answers), 0);
        ASSERT_EQ(pipe(finish), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kCopies; ++i) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(go[1]);
                close(finish[1]);
                char c;
                (void)!read(go[0], &c, 1);  // ends when the parent closes it: all start at once
                c = FindWindowA(className.c_str(), nullptr) == nullptr ? 'f' : 'h';
                (void)!write(answers[1], &c, 1);
                (void)!read(finish[0], &c, 1);
                _exit(0);
            }
            children.push_back(child);
        }
        close(go[0]);
        close(go[1]);
        int free = 0, held = 0;
        for (int i = 0; i < kCopies; ++i) {
            char c = 0;
            ASSERT_EQ(read(answers[0], &c, 1), 1);
            free += c == 'f';
            held += c == 'h';
        }
        EXPECT_EQ(free, 1);
        EXPECT_EQ(held, kCopies - 1);
        close(finish[1]);
        for (pid_t child : children) waitpid(child, nullptr, 0);
        for (int fd : {answers[0], answers[1], finish[0]}) close(fd);
        // With them gone the class is free again, and asking takes it.
        EXPECT_EQ(FindWindowA(className.c_str(), nullptr), nullptr);
        posix_testing::Reset();
    }
}

TEST_F(InstanceTest, AskingTakesTheClassUntilTheLastWindowGoes) {
    // Other copies, forked before this process holds anything (a child would
    // share what its parent holds), each asking once when told to.
    struct Copy {
        pid_t pid;
        int ask, answer;
    };
    std::vector<Copy> copies;
    for (int i = 0; i < 4; ++i) {
        int ask[2], answer[2];
        ASSERT_EQ(pipe(ask), 0);
        ASSERT_EQ(pipe(answer), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c;
            (void)!read(ask[0], &c, 1);
            c = FindWindowA(className_.c_str(), nullptr) != nullptr ? 'h' : 'f';
            (void)!write(answer[1], &c, 1);
            _exit(0);
        }
        close(ask[0]);
        close(answer[1]);
        copies.push_back(Copy{child, ask[1], answer[0]});
    }
    size_t next = 0;
    auto askedElsewhere = [&] {
        Copy copy = copies.at(next++);
        char c = '?';
        (void)!write(copy.ask, &c, 1);
        (void)!read(copy.answer, &c, 1);
        waitpid(copy.pid, nullptr, 0);
        close(copy.ask);
        close(copy.answer);
        return c == 'h';
    };
    EXPECT_FALSE(askedElsewhere());
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);
    EXPECT_TRUE(askedElsewhere());
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), nullptr);  // its own claim is no other copy
    Register();
    HWND hwnd = Create();
    EXPECT_EQ(FindWindowA(className_.c_str(), nullptr), hwnd);
    EXPECT_TRUE(askedElsewhere());
    DestroyWindow(hwnd);
    EXPECT_FALSE(askedElsewhere());
}

}  // namespace
