// A window class that records what its procedure receives, for the tests of
// the POSIX window layer.
#pragma once

#include "platform/platform.h"
#include "platform/posix/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace window_harness {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LPVOID createParam;  // lpCreateParams for WM_NCCREATE and WM_CREATE
};

inline std::vector<Received>& Log() {
    static std::vector<Received> log;
    return log;
}

// What the procedure answers for WM_NCCREATE and WM_CREATE, and whether the
// rest goes to the default procedure.
inline LRESULT& NcCreateAnswer() { static LRESULT answer = TRUE; return answer; }
inline LRESULT& CreateAnswer() { static LRESULT answer = 0; return answer; }

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LPVOID param = nullptr;
    if (message == WM_NCCREATE || message == WM_CREATE) {
        param = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
    }
    Log().push_back(Received{hwnd, message, wParam, lParam, param});
    if (message == WM_NCCREATE) return NcCreateAnswer();
    if (message == WM_CREATE) return CreateAnswer();
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A class name no other test process uses at the same time.
inline std::string UniqueClass(const char* stem) { return std::string(stem) + std::to_string(getpid()); }

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        posix_testing::Reset();
        Log().clear();
        NcCreateAnswer() = TRUE;
        CreateAnswer() = 0;
        className_ = UniqueClass("LayerTest");
    }
    void TearDown() override { posix_testing::Reset(); }

    void Register(UINT style = 0, int extra = 4) {
        WNDCLASSA wc = {};
        wc.style = style;
        wc.lpfnWndProc = RecordingProc;
        wc.cbWndExtra = extra;
        wc.lpszClassName = className_.c_str();
        ASSERT_NE(RegisterClassA(&wc), 0);
    }

    HWND Create(DWORD style = WS_POPUP | WS_SYSMENU, int width = 320, int height = 240, LPVOID param = nullptr) {
        return CreateWindowExA(0, className_.c_str(), "test", style, 0, 0, width, height, nullptr, nullptr, nullptr,
                               param);
    }

    // A registered class and a visible, painted window with an empty log.
    HWND ReadyWindow() {
        Register();
        HWND hwnd = Create();
        EXPECT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        ValidateRect(hwnd, nullptr);
        Log().clear();
        return hwnd;
    }

    // Every message waiting now, taken off the queue in order.
    static std::vector<MSG> Drain() {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            out.push_back(msg);
            if (msg.message == WM_QUIT) break;
        }
        return out;
    }

    std::string className_;
};

}  // namespace window_harness
