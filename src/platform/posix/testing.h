// Testing interface of the POSIX layer: tests feed input, answer message boxes,
// run a virtual clock, record and script the video device, and read back what
// reached the window. Only tests include this.
#pragma once

#include "winapi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace posix_testing {

// Puts the layer back into its start state: no windows, no classes, no queued
// messages or timers, real clock, message boxes shown for real, nothing
// recorded, the screen size as the display reports it.
void Reset();

// ---- clock
// With the virtual clock on, Sleep(n) returns at once and advances the time by
// n; GetTickCount reads the virtual time; GetMessageA waiting for a timer
// advances the time to it instead of blocking.
void UseVirtualClock(bool on);
void AdvanceClock(DWORD milliseconds);

// ---- screen
// The screen size that GetSystemMetrics reports (0, 0: the display's own).
void SetScreenSize(int width, int height);
// Whether a real 320 x 240 display mode exists (default: ask the display).
void SetHasLowResolutionMode(int hasMode);  // 1 yes, 0 no, -1 ask the display

// ---- input, delivered through the same translation as real SDL events
// key: an SDL keycode (SDLK_*); mod: SDL key modifiers (KMOD_*).
void FeedKey(int sdlKeycode, bool down, bool repeat = false, int sdlMod = 0);
// button: 1 left, 2 middle, 3 right (SDL numbering); x, y in client pixels.
void FeedMouseButton(int button, bool down, int x, int y);
void FeedMouseMove(int x, int y);
void FeedClose();  // the close box
void FeedExpose(); // the window was uncovered

// ---- message boxes
struct MessageBoxRecord {
    HWND owner;
    std::string text;     // bytes as the program passed them (code page 932)
    std::string caption;  // likewise
    UINT type;
};
// Every later MessageBoxA returns `answer` at once without showing anything
// (0: show them for real again). AnswerMessageBoxesWith lets a test decide per box.
void AnswerMessageBoxes(int answer);
void AnswerMessageBoxesWith(std::function<int(const MessageBoxRecord&)> answer);
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();

// ---- video device
struct MciRecord {
    MCIDEVICEID device;
    UINT message;
    DWORD_PTR flags;
    std::vector<uint8_t> block;  // copy of the parameter block as sent (empty for null)
    DWORD tick;                  // GetTickCount when it was sent
    MCIERROR result;
};
void RecordMci(bool on);
const std::vector<MciRecord>& MciCommands();
void ClearMciCommands();
// Replaces the device: every mciSendCommandA goes to the handler, which may
// write into the block and returns the error code. An empty function puts the
// real device back.
using MciHandler = std::function<MCIERROR(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR)>;
void ScriptMci(MciHandler handler);

// ---- what the window shows
// The client area of the window as 0x00RRGGBB pixels, rows from the top, as
// last presented; each 5-bit channel widened as (c << 3) | (c >> 2).
std::vector<uint32_t> WindowPixels(HWND hwnd, int* width, int* height);
// The window text as the program set it (code page 932) and as shown (UTF-8).
std::string WindowTextBytes(HWND hwnd);
std::string WindowTextShown(HWND hwnd);
// Window geometry as the program placed it: outer rectangle and style.
RECT WindowRectangle(HWND hwnd);
bool WindowIsTopmost(HWND hwnd);
bool WindowIsVisible(HWND hwnd);
bool DisplayIsSwitched();  // ChangeDisplaySettingsA to 320 x 240 in force

// ---- signals
// What SIGINT and SIGTERM do, for a test without a real signal.
void RaiseTerminate();

}  // namespace posix_testing
