// The command-line tools' services where POSIX has its own rules: modes,
// TMPDIR, links inside the scratch folder, a backslash as a plain character,
// and SIGINT turned into the quit message.
#include "platform/tool_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/pump.h"
#include "platform/posix/testing.h"

namespace {

std::string Scratch() {
    char name[] = "/tmp/orvale-support-posix-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ToolSupportPosix : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = Scratch();
        ASSERT_FALSE(scratch_.empty());
        const char* tmp = std::getenv("TMPDIR");
        hadTmp_ = tmp != nullptr;
        oldTmp_ = tmp != nullptr ? tmp : "";
    }
    void TearDown() override {
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::system(("rm -rf '" + scratch_ + "'").c_str());
        posix_testing::Reset();
    }
    std::string scratch_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

TEST_F(ToolSupportPosix, TemporaryDirectoryIsTheUsersAloneUnderTmpdir) {
    setenv("TMPDIR", scratch_.c_str(), 1);
    std::string made, why;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory("orvale-scan-", &made, &why)) << why;
    EXPECT_EQ(made.rfind(scratch_ + "/orvale-scan-", 0), 0u) << made;
    EXPECT_EQ(ModeOf(made), 0700u);
    tool_support::RemoveTemporaryDirectory(made);
    EXPECT_EQ(ModeOf(made), 0u);

    setenv("TMPDIR", (scratch_ + "/missing").c_str(), 1);
    EXPECT_FALSE(tool_support::MakePrivateTemporaryDirectory("orvale-scan-", &made, &why));
    EXPECT_FALSE(why.empty());
}

TEST_F(ToolSupportPosix, RemovingTheTemporaryDirectoryRemovesLinksNotWhatTheyName) {
    setenv("TMPDIR", scratch_.c_str(), 1);
    std::string made, why;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory("orvale-scan-", &made, &why)) << why;
    std::string outside = scratch_ + "/precious";
    std::ofstream(outside) << "keep";
    ASSERT_EQ(symlink(outside.c_str(), (made + "/0000.tmp").c_str()), 0);
    tool_support::RemoveTemporaryDirectory(made);
    EXPECT_EQ(ModeOf(made), 0u);
    std::ifstream in(outside);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(ToolSupportPosix, ReplacedFilesGetTheModeOfANewFile) {
    mode_t old = umask(027);
    std::string why;
    EXPECT_TRUE(tool_support::WriteFileReplacing(scratch_ + "/mesh.ply", "ply", &why)) << why;
    umask(old);
    EXPECT_EQ(ModeOf(scratch_ + "/mesh.ply"), 0640u);
}

TEST(ToolSupportPosixPaths, BackslashIsPartOfAName) {
    EXPECT_EQ(tool_support::DirectoryOf("a\\b.ply"), ".");
    EXPECT_EQ(tool_support::DirectoryOf("d/a\\b.ply"), "d");
}

TEST(ToolSupportPosixStop, SigintEndsTheNextPumpAndIsRemembered) {
    posix_testing::Reset();
    char name[] = "orvale-scan";
    char* argv[] = {name, nullptr};
    tool_support::StartConsoleProgram(1, argv);
    EXPECT_FALSE(tool_support::StopRequested());
    EXPECT_EQ(PumpMessages(), 1);
    raise(SIGINT);
    EXPECT_TRUE(tool_support::StopRequested());
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    posix_testing::Reset();
    EXPECT_FALSE(tool_support::StopRequested());
}

TEST(ToolSupportPosixStop, EverySignalThatEndsAProcessStopsTheRunAndASecondOneWaits) {
    char name[] = "orvale-scan";
    char* argv[] = {name, nullptr};
    for (int signalNumber : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        posix_testing::Reset();
        tool_support::StartConsoleProgram(1, argv);
        EXPECT_EQ(PumpMessages(), 1);
        raise(signalNumber);
        EXPECT_TRUE(tool_support::StopRequested());
        // The clean-up is under way: more of them, of any kind, leave it be.
        raise(signalNumber);
        raise(SIGINT);
        EXPECT_TRUE(tool_support::StopRequested());
        EXPECT_EQ(PumpMessages(), 0);
    }
    posix_testing::Reset();
}

TEST(ToolSupportPosixStop, AClosedPipeFailsTheWriteInsteadOfEndingTheProgram) {
    posix_testing::Reset();
    char name[] = "orvale-scan";
    char* argv[] = {name, nullptr};
    tool_support::StartConsoleProgram(1, argv);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    raise(SIGPIPE);
    EXPECT_FALSE(tool_support::StopRequested());
    EXPECT_EQ(PumpMessages(), 1);
}

}  // namespace
