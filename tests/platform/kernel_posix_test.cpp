// Kernel services of the POSIX layer: the 256-byte formatter limit, the
// command line, the module path, memory blocks and the clock.
#include "platform/platform.h"
#include "platform/posix/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { posix_testing::Reset(); }
    void TearDown() override { posix_testing::Reset(); }
};

TEST_F(KernelTest, FormatterCutsAt255Characters) {
    std::string longText(300, 'a');
    struct Case {
        const char* format;
        const char* argument;
    } cases[] = {
        {"%s", longText.c_str()},      // a long argument
        {"xy%s", longText.c_str()},    // cut inside the argument
        {"%300s", "b"},                // a long padding
        {longText.c_str(), nullptr},   // a long literal
    };
    for (const Case& c : cases) {
        char buffer[260];
        std::memset(buffer, '#', sizeof buffer);
        int length = c.argument ? wsprintfA(buffer, c.format, c.argument) : wsprintfA(buffer, c.format);
        EXPECT_EQ(length, 255) << c.format;
        EXPECT_EQ(std::strlen(buffer), 255u);
        for (size_t i = 256; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << "wrote past the 256-byte buffer at " << i;
        }
    }
    // Exactly 255 characters fit whole.
    char buffer[256];
    EXPECT_EQ(wsprintfA(buffer, "%s", std::string(255, 'c').c_str()), 255);
    EXPECT_EQ(std::string(buffer), std::string(255, 'c'));
}

TEST_F(KernelTest, FormatterSpecialCases) {
    char buffer[256];
    wsprintfA(buffer, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(buffer, "(null)");
    wsprintfA(buffer, "%.0d|", 0);
    EXPECT_STREQ(buffer, "0|");  // unlike C, zero keeps its digit
    wsprintfA(buffer, "%q");
    EXPECT_STREQ(buffer, "q");
    wsprintfA(buffer, "end%");
    EXPECT_STREQ(buffer, "end");
}

TEST_F(KernelTest, CommandLineQuotesArgumentsAsWindowsReadsThem) {
    const char* args[] = {"prog", "plain", "a b", "", "say \"hi\"", "tail\\", "x\\ y\\", "c:\\dir\\v.avi"};
    PosixStartup(8, const_cast<char**>(args));
    EXPECT_STREQ(GetCommandLineA(), "prog plain \"a b\" \"\" \"say \\\"hi\\\"\" tail\\ \"x\\ y\\\\\" c:\\dir\\v.avi");

    const char* one[] = {"/usr/bin/my prog"};
    PosixStartup(1, const_cast<char**>(one));
    EXPECT_STREQ(GetCommandLineA(), "\"/usr/bin/my prog\"");

    // Callers split the line in place.
    const char* two[] = {"prog", "video.avi"};
    PosixStartup(2, const_cast<char**>(two));
    char* last = nullptr;
    for (char* token = std::strtok(GetCommandLineA(), "\" "); token; token = std::strtok(nullptr, "\" ")) {
        last = token;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, "video.avi");
}

TEST_F(KernelTest, ModuleFileNameIsTheRunningProgram) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(path));
    EXPECT_EQ(path[0], '/');
    struct stat mine, running;
    ASSERT_EQ(stat(path, &mine), 0);
    ASSERT_EQ(stat("/proc/self/exe", &running), 0);
    EXPECT_EQ(mine.st_ino, running.st_ino);
    EXPECT_EQ(mine.st_dev, running.st_dev);
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), path, MAX_PATH), length);

    // A short buffer gets the start of the path, terminated, and its size back.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(std::string(small), std::string(path, 4));
}

TEST_F(KernelTest, FixedMemoryBlocks) {
    auto* block = static_cast<unsigned char*>(GlobalAlloc(GPTR, 1000));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    block[999] = 1;
    EXPECT_EQ(GlobalFree(block), nullptr);
    void* empty = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST_F(KernelTest, VirtualClockMovesOnlyWhenTold) {
    posix_testing::UseVirtualClock(true);
    DWORD start = GetTickCount();
    Sleep(250);
    EXPECT_EQ(GetTickCount() - start, 250u);
    posix_testing::AdvanceClock(7);
    EXPECT_EQ(GetTickCount() - start, 257u);
    EXPECT_EQ(GetTickCount() - start, 257u);
}

TEST_F(KernelTest, RealSleepWaitsAtLeastItsTime) {
    DWORD start = GetTickCount();
    Sleep(30);
    EXPECT_GE(GetTickCount() - start, 30u);
}

}  // namespace
