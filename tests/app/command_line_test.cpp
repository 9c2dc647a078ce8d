#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, TakesTheLastArgumentAsWindowsSplitsThem) {
    struct Case {
        const char* line;
        bool found;
        const char* argument;
    } cases[] = {
        {"orvale", false, ""},
        {"orvale   ", false, ""},
        {"orvale clip.avi", true, "clip.avi"},
        {"orvale a.avi   b.avi  ", true, "b.avi"},
        {"orvale\tclip.avi", true, "clip.avi"},
        // The program's own name is taken as it stands, backslashes and all.
        {"\"C:\\Program Files\\orvale.exe\" \"my clip.avi\"", true, "my clip.avi"},
        {"\"C:\\Program Files\\orvale.exe\"", false, ""},
        {"orvale \"a b\"c", true, "a bc"},
        {"orvale \\\\server\\share\\x.avi", true, "\\\\server\\share\\x.avi"},
        {"orvale \"C:\\dir\\\\\"", true, "C:\\dir\\"},
        {"orvale a\\\"b", true, "a\"b"},
        {"orvale \"a\"\"b\"", true, "a\"b"},
        {"orvale \"\"", true, ""},
        {"orvale \"unclosed name", true, "unclosed name"},
    };
    for (const Case& c : cases) {
        std::string argument = "untouched";
        EXPECT_EQ(LastCommandLineArgument(c.line, argument), c.found) << c.line;
        if (c.found) {
            EXPECT_EQ(argument, c.argument) << c.line;
        } else {
            EXPECT_EQ(argument, "untouched") << c.line;
        }
    }
}

TEST(CommandLineTest, SplitsEveryArgumentAfterTheProgram) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"orvale", {}},
        {"orvale --help", {"--help"}},
        {"orvale clip.avi --help", {"clip.avi", "--help"}},
        {"\"C:\\Program Files\\orvale.exe\" --version", {"--version"}},
        {"orvale \"a b\"  c\t\"\"", {"a b", "c", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineArguments(c.line), c.arguments) << c.line;
    }
}

}  // namespace
