// The command-line tools' file services, checked through the C++ library's
// own view of the file system: the private scratch folder, files replaced
// whole, and the path checks that come before a long scan.
#include "platform/tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> Names(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of its own for each test, made and removed with the library.
class ToolSupport : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && scratch_.empty(); ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("orvale-support-test-" + std::to_string(seed()));
            if (fs::create_directory(candidate)) {
                scratch_ = candidate;
            }
        }
        ASSERT_FALSE(scratch_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }
    std::string At(const std::string& name) const { return (scratch_ / name).string(); }
    fs::path scratch_;
};

TEST_F(ToolSupport, PrivateTemporaryDirectoriesAreNewAndGoWithTheirFiles) {
    std::string first, second, why;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory("orvale-test-", &first, &why)) << why;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory("orvale-test-", &second, &why)) << why;
    EXPECT_NE(first, second);
    for (const std::string& made : {first, second}) {
        EXPECT_TRUE(fs::is_directory(made));
        // At most the note of the process that made it.
        for (const fs::directory_entry& entry : fs::directory_iterator(made)) {
            EXPECT_EQ(entry.path().filename().string(), ".owner");
        }
        EXPECT_EQ(fs::path(made).filename().string().rfind("orvale-test-", 0), 0u) << made;
        EXPECT_EQ(fs::path(made).lexically_normal().parent_path(),
                  (fs::temp_directory_path() / "x").lexically_normal().parent_path());
    }
    // The scan's frame files, as a stopped scan leaves them.
    WriteAll(fs::path(first) / "0000.tmp", std::string(320 * 240 * 3, '\x7f'));
    WriteAll(fs::path(first) / "0001.tmp", "");
    tool_support::RemoveTemporaryDirectory(first);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_directory(second));
    tool_support::RemoveTemporaryDirectory(second);
    EXPECT_FALSE(fs::exists(second));
    // Nothing to remove: no harm done.
    tool_support::RemoveTemporaryDirectory("");
    tool_support::RemoveTemporaryDirectory(second);
}

TEST_F(ToolSupport, ReplacingWritesLeaveExactlyTheBytesAndNoOtherFile) {
    // Line ends, a NUL and the old end-of-file byte: all must pass unchanged.
    const std::string binary = std::string("ply\nformat\r\n\0\x1a\xff", 16) + std::string(70000, 'v');
    struct Case {
        const char* name;
        bool existed;
        std::string before;
        std::string bytes;
    } cases[] = {
        {"new file", false, "", binary},
        {"longer file replaced by a shorter one", true, std::string(100000, 'x'), "solid\n"},
        {"file emptied", true, "old", ""},
        {"empty file filled", true, "", binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = At("mesh.ply");
        std::error_code ignored;
        fs::remove(target, ignored);
        if (c.existed) {
            WriteAll(target, c.before);
        }
        std::string why;
        ASSERT_TRUE(tool_support::WriteFileReplacing(target, c.bytes, &why)) << why;
        EXPECT_EQ(ReadAll(target), c.bytes);
        EXPECT_EQ(Names(scratch_), std::vector<std::string>{"mesh.ply"});
    }
}

TEST_F(ToolSupport, ReplacingWritesThatCannotBeDoneLeaveEverythingAsItWas) {
    fs::create_directory(At("mesh.ply"));
    WriteAll(At("keep.obj"), "kept");
    std::string why;
    EXPECT_FALSE(tool_support::WriteFileReplacing(At("mesh.ply"), "bytes", &why));
    EXPECT_NE(why.find("it is a directory"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_directory(At("mesh.ply")));
    EXPECT_TRUE(fs::is_empty(At("mesh.ply")));

    why.clear();
    EXPECT_FALSE(tool_support::WriteFileReplacing((scratch_ / "nowhere" / "mesh.ply").string(), "bytes", &why));
    EXPECT_NE(why.find("nowhere"), std::string::npos) << why;
    EXPECT_EQ(Names(scratch_), (std::vector<std::string>{"keep.obj", "mesh.ply"}));
    EXPECT_EQ(ReadAll(At("keep.obj")), "kept");
}

TEST_F(ToolSupport, LookAtTellsFilesAndTheirSizesFromDirectories) {
    WriteAll(At("empty.avi"), "");
    WriteAll(At("five.avi"), "RIFF!");
    fs::create_directory(At("folder"));
    struct Case {
        std::string name;
        tool_support::PathKind kind;
        uint64_t size;
    } cases[] = {
        {"empty.avi", tool_support::PathKind::File, 0},
        {"five.avi", tool_support::PathKind::File, 5},
        {"folder", tool_support::PathKind::Directory, 0},
        {"missing.avi", tool_support::PathKind::Missing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool_support::PathInfo info = tool_support::LookAt(At(c.name));
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.why.empty(), c.kind != tool_support::PathKind::Missing) << info.why;
    }
}

TEST_F(ToolSupport, AccessChecksLeaveNothingBehind) {
    WriteAll(At("clip.avi"), "RIFF");
    std::string why;
    EXPECT_TRUE(tool_support::CanRead(At("clip.avi"), &why)) << why;
    EXPECT_FALSE(tool_support::CanRead(At("missing.avi"), &why));
    EXPECT_FALSE(why.empty());

    why.clear();
    EXPECT_TRUE(tool_support::CanCreateFilesIn(scratch_.string(), &why)) << why;
    EXPECT_EQ(Names(scratch_), std::vector<std::string>{"clip.avi"});
    EXPECT_FALSE(tool_support::CanCreateFilesIn(At("missing"), &why));
    EXPECT_FALSE(why.empty());
}

TEST(ToolSupportPaths, DirectoryOfAPath) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {
        {"mesh.ply", "."},
        {"out/mesh.ply", "out"},
        {"a/b/c.stl", "a/b"},
        {"./m.obj", "."},
        {"/mesh.ply", "/"},
        {"/tmp/x/mesh.ply", "/tmp/x"},
#ifdef _WIN32
        // Either slash; a drive's root keeps its separator, a bare drive
        // means that drive's current folder.
        {"out\\mesh.ply", "out"},
        {"C:\\mesh.ply", "C:\\"},
        {"C:/mesh.ply", "C:/"},
        {"C:mesh.ply", "C:"},
        {"C:\\a\\b\\mesh.ply", "C:\\a\\b"},
        {"a\\b/c.stl", "a\\b"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tool_support::DirectoryOf(c.path), c.directory) << c.path;
    }
}

#ifdef _WIN32
// A run killed outright leaves its folder; the next one removes it, and
// nothing that only looks like it. A process of this test program that has
// ended stands in for the killed run: a folder made as usual is renamed for
// it, and its note names it.
TEST_F(ToolSupport, AKilledRunsFolderGoesAndNothingElseDoes) {
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    std::string command = std::string("\"") + program + "\" --gtest_filter=-*";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &child));
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(child.hProcess, &created, &exited, &kernel, &user));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const unsigned long dead = child.dwProcessId;
    const std::string deadStart =
        std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", dead);

    const std::string prefix = "orvale-stale-test-";
    const fs::path base = fs::temp_directory_path();
    auto note = [](unsigned long pid, const std::string& start) {
        return "orvale private scratch directory\npid " + std::to_string(pid) + "\nstart " + start + "\n";
    };
    // A folder made as the scan makes one, renamed, with the note given (none
    // when empty) and a frame file in it.
    auto make = [&](const std::string& name, const std::string& text) {
        std::string made, why;
        EXPECT_TRUE(tool_support::MakePrivateTemporaryDirectory(prefix, &made, &why)) << why;
        const fs::path to = base / name;
        EXPECT_TRUE(MoveFileA(made.c_str(), to.string().c_str())) << name;
        fs::remove(to / ".owner");
        if (!text.empty()) WriteAll(to / ".owner", text);
        WriteAll(to / "0000.tmp", "frame");
        return to;
    };
    const std::string deadName = prefix + hex + "-1a2b-3";
    const std::vector<fs::path> stale = {
        make(deadName, note(dead, deadStart)),
        make(prefix + hex + "-1a2b-5", note(dead, "1")),  // whichever process it names, none has that id now
    };
    const std::vector<fs::path> kept = {
        make(prefix + hex + "-1a2b-4", ""),                                   // no note
        make(prefix + hex + "-1a2b-6", note(dead + 4, deadStart)),            // the name says another process
        make(prefix + "keep", note(dead, deadStart)),                         // not a name the scan makes
        make(prefix + hex + "-1a2b-7", "a note of someone else's\n"),         // not our note
    };
    // One alive: this process's own, as made.
    std::string alive, why;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory(prefix, &alive, &why)) << why;
    // Not private: a plain folder, and a plain file, of the right name.
    const fs::path plain = base / (prefix + hex + "-1a2b-8");
    ASSERT_TRUE(fs::create_directory(plain));
    WriteAll(plain / ".owner", note(dead, deadStart));
    const fs::path file = base / (prefix + hex + "-1a2b-9");
    WriteAll(file, note(dead, deadStart));

    tool_support::RemoveStaleTemporaryDirectories(prefix);
    for (const fs::path& folder : stale) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    for (const fs::path& folder : kept) {
        EXPECT_TRUE(fs::exists(folder / "0000.tmp")) << folder;
    }
    EXPECT_TRUE(fs::exists(fs::path(alive) / ".owner"));
    EXPECT_TRUE(fs::exists(plain / ".owner"));
    EXPECT_EQ(ReadAll(file), note(dead, deadStart));

    // Making a folder clears a stale one as well.
    const fs::path again = make(deadName, note(dead, deadStart));
    std::string another;
    ASSERT_TRUE(tool_support::MakePrivateTemporaryDirectory(prefix, &another, &why)) << why;
    EXPECT_FALSE(fs::exists(again));
    for (const fs::path& folder : kept) fs::remove_all(folder);
    tool_support::RemoveTemporaryDirectory(alive);
    tool_support::RemoveTemporaryDirectory(another);
    fs::remove_all(plain);
    fs::remove(file);
}
#endif

}  // namespace
