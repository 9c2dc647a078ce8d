// What the window tests share: a fresh POSIX layer on a virtual clock, the
// program's window class, and texts written in UTF-8 turned into the
// code-page-932 bytes the program uses.
#pragma once

#include "app/app_window.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "platform/posix/testing.h"

#include <SDL.h>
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

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        posix_testing::UseVirtualClock(true);
        posix_testing::SetScreenSize(1024, 768);
        g_instance = GetModuleHandleA(nullptr);
        g_showCommand = SW_SHOWNORMAL;
        ASSERT_NE(RegisterAppWindowClass(g_instance), 0);
    }
    void TearDown() override { posix_testing::Reset(); }

    // Dispatches what waits; false when the quit message was taken.
    static bool Pump() { return PumpMessages() != 0; }
};
