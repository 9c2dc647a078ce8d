// What the window tests share: a fresh POSIX layer on a virtual clock, the
// program's window class, and texts written in UTF-8 turned into the
// code-page-932 bytes the program uses.
#pragma once

#include "app/app_window.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "platform/posix/testing.h"
#include "support/cp932.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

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
