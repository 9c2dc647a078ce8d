// What the pieces of the POSIX layer share among themselves: the objects behind
// the handles, the clock, termination, the resets, and the window pieces'
// common state. Nothing outside src/platform/posix includes this.
//
// The window pieces: window.cpp holds the windows and every call into SDL's
// windows and events; window_class.cpp the classes and what a window holds
// beside its SDL window; queue.cpp the message queue, timers and key state;
// display.cpp the display mode and full screen; msgbox.cpp the message boxes;
// instance.cpp the single-instance lock.
#pragma once

#include "winapi.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// A GDI object: a DIB section, or a stock object (brush, the 1 x 1 bitmap that a
// new memory device context holds).
struct HGDIOBJ__ {
    enum Kind { DibSection, StockBitmap, StockBrush } kind = DibSection;
    int width = 0;
    int height = 0;         // always positive here
    int bitsPerPixel = 0;   // 16, 24 or 32 for a DIB section
    bool topDown = false;   // rows from the top in memory (negative biHeight)
    int stride = 0;         // bytes per row, padded to 4
    uint8_t* pixels = nullptr;
    HDC__* selectedInto = nullptr;
    bool stock = false;     // never freed
};

// A device context: a memory one holding a selected bitmap, or a window's own.
struct HDC__ {
    enum Kind { Memory, Window } kind = Memory;
    HGDIOBJ__* bitmap = nullptr;  // memory DC: the selected bitmap
    HWND__* window = nullptr;     // window DC: its window
};

namespace posix {

// The client area of a window as 0x00RRGGBB pixels, rows from the top. GDI
// writes into it and then asks the window layer to show the changed rectangle.
struct ClientPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
};

}  // namespace posix

struct HWND__ {
    posix::WindowClass* windowClass = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;  // code page 932, as the program set it
    RECT rect = {0, 0, 0, 0};  // outer rectangle in screen coordinates
    std::vector<uint8_t> extra;
    bool topmost = false;
    bool needsPaint = false;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool fullScreen = false;  // the SDL window is in a full-screen state
    int fullScreenWay = 0;    // how: see display.cpp
    bool placePending = false;  // back from full screen; the window's own place is still to be set
    posix::ClientPixels client;   // what GDI draws into
    std::vector<uint32_t> shown;  // what was last presented
    HDC__ dc;
};

namespace posix {

// ---- pixels and text for GDI and the video device
ClientPixels* WindowClientPixels(HWND__* window);
void WindowShowRect(HWND__* window, int x, int y, int width, int height);

// Address of pixel (x, y), y counted from the top of the picture whatever the
// row order in memory.
inline uint8_t* PixelAddress(const HGDIOBJ__* bitmap, int x, int y) {
    int row = bitmap->topDown ? y : bitmap->height - 1 - y;
    return bitmap->pixels + static_cast<ptrdiff_t>(row) * bitmap->stride + x * (bitmap->bitsPerPixel / 8);
}

// Code-page-932 text to UTF-8 for everything SDL shows.
std::string Cp932ToUtf8(const char* text);

// ---- clock (kernel.cpp)
// Time in milliseconds as GetTickCount reports it, real or virtual.
DWORD Now();
bool VirtualClockOn();
void SetVirtualClock(bool on);
void AdvanceVirtualClock(DWORD milliseconds);

// ---- termination (a signal that ends a process, or the testing interface)
// The signals that end the run the way a confirmed close does.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};
bool TerminateRequested();
void RequestTerminate();

// ---- each piece puts its own state back for posix_testing::Reset()
void ResetKernel();   // clock real, termination flag clear
void ResetWindows();  // windows, classes, queue, timers, key state, boxes, display mode
void ResetGdi();      // nothing global yet; frees what tests left selected
void ResetMci();      // closes every device, recorder and script off

// ---- the video device (mci.cpp)
// The message queue lets playing video devices advance (paint frames, post
// MM_MCINOTIFY) whenever it is asked for messages. MciPlaying() tells a
// blocking GetMessageA to poll instead of sleeping until the next event.
void MciPump();
bool MciPlaying();

// ---- windows (window.cpp)
// The windows in creation order; the last one takes fed input.
const std::vector<HWND__*>& Windows();
bool IsLive(HWND hwnd);
HWND__* InputWindow();
LRESULT CallProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam);

// SDL's video, started on first use; false when there is no display.
bool EnsureVideo();
// A driver without a real display (dummy, offscreen): nothing is shown.
bool VideoIsNull();

// The frame that Windows puts round a client area for a style.
struct Insets {
    int left, top, right, bottom;
};
Insets FrameInsets(DWORD style, bool menu);
void ClientOrigin(const HWND__* w, int* x, int* y);

void Present(HWND__* w);
// Takes in SDL's events (input into the queue, uncovered windows repainted)
// and places windows back from full screen.
void PumpWindowEvents();
// Sleeps up to `milliseconds` or until an SDL event comes.
void WaitForEvents(DWORD milliseconds);

// ---- window classes (window_class.cpp)
WindowClass* FindClass(const char* name);  // by name, in any case
void ResetClasses();

// ---- the queue, timers and key state (queue.cpp)
void Enqueue(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam);
// A key as Windows reports it: the virtual key in wParam, the side-specific
// key that GetKeyState also answers (0 when the key has no sides), and the
// scan code with its extended flag for lParam.
struct KeyInfo {
    BYTE virtualKey;
    BYTE sidedKey;
    BYTE scanCode;
    bool extended;
};
// False for keys that have no Windows counterpart (keys.cpp).
bool LookupKey(int sdlKeycode, KeyInfo* info);
// Input as the window system reports it; altHeld and ctrlHeld as its modifier
// state says.
void InputKey(HWND__* w, const KeyInfo& key, bool down, bool repeat, bool altHeld, bool ctrlHeld);
void InputButton(HWND__* w, int button, bool down, int x, int y);  // 1 left, 2 middle, 3 right
void InputMove(HWND__* w, int x, int y);
bool TakeMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
void ForgetWindowMessages(HWND__* w);  // its queued messages and timers
void ResetQueue();

// ---- display mode and full screen (display.cpp)
struct DisplayMode {
    bool switched = false;  // ChangeDisplaySettingsA in force
    int width = 0;
    int height = 0;
    bool real = false;      // a real display mode of that size
};
const DisplayMode& CurrentDisplayMode();
int ScreenWidth();
int ScreenHeight();
// Where the picture goes in a full-screen SDL window: the part of the client
// area that lies on the switched screen, scaled by `scale` and offset.
struct Placement {
    int scale;
    int offsetX, offsetY;
};
Placement FullScreenPlacement(const HWND__* w);
// A point in the SDL window to client coordinates.
void ToClient(const HWND__* w, int x, int y, int* cx, int* cy);
// The window's full-screen state and place as the display mode wants them.
void ApplyGeometry(HWND__* w);
// Waits until SDL has heard of the window's frame (see display.cpp).
void LearnFrame(HWND__* w);
void SetScreenSizeOverride(int width, int height);
void SetLowResolutionModeOverride(int hasMode);
void ResetDisplay();

// ---- message boxes (msgbox.cpp)
void ResetMessageBoxes();

// ---- the single-instance lock (instance.cpp)
// A window class is "open" across processes while some process holds the lock
// of its file. Where the locks live; empty for the per-user default. Test
// programs running side by side each keep their own, so one test's window is
// not another's "running copy".
void SetClassLockDirectory(const std::string& directory);
void AcquireClassLock(const std::string& className);
void ReleaseClassLock(const std::string& className);
void ReleaseClassLocks();       // every class this process holds, windows or not
void CloseClassLocksInChild();  // in a forked child: lets go of the parent's locks (async-signal-safe)

}  // namespace posix
