// The formats the program uses, worked out by hand; the same table holds for
// the system's own formatter.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[256];
    int length = wsprintfA(buffer, format, args...);
    EXPECT_EQ(length, static_cast<int>(std::string(buffer).size())) << format;
    return buffer;
}

// No 'h' prefix here: the program never uses it, and formatters differ on it.
TEST(WsprintfTest, IntegerFormats) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    } cases[] = {
        {"%d", 42, "42"},
        {"%d", -42, "-42"},
        {"%d", 0, "0"},
        {"%d", INT_MIN, "-2147483648"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", 42, "00042"},
        {"%05d", -42, "-0042"},
        {"%.3d", 7, "007"},
        {"%i", 12, "12"},
        {"%ld", -7, "-7"},
        {"%u", -1, "4294967295"},
        {"%x", 255, "ff"},
        {"%X", 0xBEEF, "BEEF"},
        {"%08X", 0x1A, "0000001A"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0x0"},
        {"[%04d]", 17, "[0017]"},
        {"%d%%", 50, "50%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format << " " << c.value;
    }
}

TEST(WsprintfTest, TextFormats) {
    EXPECT_EQ(Format("%s", "abc"), "abc");
    EXPECT_EQ(Format("%5s", "abc"), "  abc");
    EXPECT_EQ(Format("%-5s|", "abc"), "abc  |");
    EXPECT_EQ(Format("%.2s", "abc"), "ab");
    EXPECT_EQ(Format("%05s", "ab"), "   ab");  // texts pad with blanks only
    EXPECT_EQ(Format("%c", 'Z'), "Z");
    EXPECT_EQ(Format("%3c", 'Z'), "  Z");
    EXPECT_EQ(Format("%s %s", "left", "right"), "left right");
    // Code-page-932 bytes pass through untouched ("frame count" and a number).
    EXPECT_EQ(Format("\x95\xaa\x8a\x84\x90\x94%d", 24), "\x95\xaa\x8a\x84\x90\x94" "24");
    EXPECT_EQ(Format("%s%s", "Orvale", "\x82\xf0"), "Orvale\x82\xf0");
}

}  // namespace
