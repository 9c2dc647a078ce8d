// What the pieces of the POSIX layer share among themselves: the objects behind
// the handles. Nothing outside src/platform/posix includes this.
#pragma once

#include "winapi.h"

#include <cstdint>
#include <string>
#include <vector>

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

ClientPixels* WindowClientPixels(HWND__* window);
void WindowShowRect(HWND__* window, int x, int y, int width, int height);

// Pixel access for GDI and the video device: address of pixel (x, y), y
// counted from the top of the picture whatever the row order in memory.
inline uint8_t* PixelAddress(const HGDIOBJ__* bitmap, int x, int y) {
    int row = bitmap->topDown ? y : bitmap->height - 1 - y;
    return bitmap->pixels + static_cast<ptrdiff_t>(row) * bitmap->stride + x * (bitmap->bitsPerPixel / 8);
}

// Code-page-932 text to UTF-8 for everything SDL shows.
std::string Cp932ToUtf8(const char* text);

// Time in milliseconds as GetTickCount reports it, real or virtual.
DWORD Now();

// Each piece puts its own state back for posix_testing::Reset().
void ResetWindows();  // windows, classes, queue, timers, key state, boxes, clock
void ResetGdi();      // nothing global yet; frees what tests left selected
void ResetMci();      // closes every device, recorder and script off

// The message queue lets playing video devices advance (paint frames, post
// MM_MCINOTIFY) whenever it is asked for messages. MciPlaying() tells a
// blocking GetMessageA to poll instead of sleeping until the next event.
void MciPump();
bool MciPlaying();

}  // namespace posix
