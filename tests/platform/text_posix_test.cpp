// Code-page-932 bytes to the UTF-8 that SDL shows.
#include "platform/posix/internal.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, Cp932BytesBecomeTheirUtf8) {
    struct Case {
        const char* bytes;
        const char* utf8;
        const char* what;
    } cases[] = {
        {"Orvale 1.0", "Orvale 1.0", "ASCII stays"},
        // "processing: percent" with a full-width colon
        {"\x8f\x88\x97\x9d\x92\x86\x81\x46", "\xe5\x87\xa6\xe7\x90\x86\xe4\xb8\xad\xef\xbc\x9a", "kanji and colon"},
        {"\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67", "\xe3\x83\x91\xe3\x83\xbc\xe3\x82\xbb\xe3\x83\xb3\xe3\x83\x88",
         "katakana with long vowel mark"},
        {"\xb1", "\xef\xbd\xb1", "half-width katakana"},
        {"\x87\x40", "\xe2\x91\xa0", "circled one, only in the Windows code page"},
        {"\x81\x60", "\xef\xbd\x9e", "wave dash as the Windows code page maps it"},
        {"", "", "empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix::Cp932ToUtf8(c.bytes), c.utf8) << c.what;
    }
}

TEST(TextTest, BytesWithoutACharacterAreReplacedNotDropped) {
    // A lead byte with nothing after it, then text that must survive.
    EXPECT_EQ(posix::Cp932ToUtf8("a\x82"), "a\xef\xbf\xbd");
    EXPECT_EQ(posix::Cp932ToUtf8("\xa0z"), "\xef\xbf\xbdz");
    EXPECT_EQ(posix::Cp932ToUtf8(nullptr), "");
}

TEST(TextTest, LongTextsConvertWhole) {
    std::string bytes;
    std::string utf8;
    for (int i = 0; i < 400; ++i) {
        bytes += "\x92\x86";  // the kanji for "middle"
        utf8 += "\xe4\xb8\xad";
    }
    EXPECT_EQ(posix::Cp932ToUtf8(bytes.c_str()), utf8);
}

}  // namespace
