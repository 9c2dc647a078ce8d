// Texts written in UTF-8 in the tests, turned into the code-page-932 bytes the
// program holds (POSIX tests only: iconv does the conversion, not our code).
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

inline std::string Cp932(const std::string& utf8) {
    iconv_t convert = iconv_open("CP932", "UTF-8");
    EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = &out[0];
    size_t outLeft = out.size();
    size_t done = iconv(convert, &in, &inLeft, &outPtr, &outLeft);
    EXPECT_NE(done, static_cast<size_t>(-1));
    iconv_close(convert);
    out.resize(out.size() - outLeft);
    return out;
}
