#include "gfx/surface_set.h"

#include "app/pump.h"
#include "common/frame_size.h"

#include <cstring>

namespace {

bool InRange(int slot) { return slot >= 0 && slot < SurfaceSet::kSlots; }

// Pumps and sleeps a millisecond at a time until `pause` milliseconds have
// passed since `start`. False when the quit message came: the caller must then
// return without touching anything, as the set may be gone.
bool PumpUntil(DWORD start, DWORD pause) {
    do {
        if (PumpMessages() == 0) return false;
        Sleep(1);
    } while (GetTickCount() < start + pause);
    return true;
}

}  // namespace

SurfaceSet::SurfaceSet() : windowDC(nullptr), slotCount(0), hwnd(nullptr), fullScreen(0) {
    for (int i = 0; i < kSlots; ++i) {
        slotDC[i] = nullptr;
        slotBits[i] = nullptr;
        oldBitmap[i] = nullptr;
        slotWidth[i] = 0;
        slotHeight[i] = 0;
    }
}

int SurfaceSet::AttachWindow(HWND window) {
    if (windowDC != nullptr) return 0;
    windowDC = GetDC(window);
    hwnd = window;
    return 1;
}

int SurfaceSet::CreateSurface(int width, int height, int slot, int bitsPerPixel) {
    if (!InRange(slot) || slotDC[slot] != nullptr) return 0;
    slotDC[slot] = CreateCompatibleDC(windowDC);

    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(bitsPerPixel / 8 * height * width);

    HBITMAP bitmap = CreateDIBSection(windowDC, &info, DIB_RGB_COLORS, &slotBits[slot], nullptr, 0);
    oldBitmap[slot] = SelectObject(slotDC[slot], bitmap);
    PatBlt(slotDC[slot], 0, 0, width, height, BLACKNESS);
    slotWidth[slot] = width;
    slotHeight[slot] = height;
    ++slotCount;
    return 1;
}

int SurfaceSet::DeleteSurface(int slot) {
    if (!InRange(slot) || slotDC[slot] == nullptr) return 0;
    DeleteObject(SelectObject(slotDC[slot], oldBitmap[slot]));
    DeleteDC(slotDC[slot]);
    slotDC[slot] = nullptr;
    slotBits[slot] = nullptr;
    --slotCount;
    return 1;
}

HDC SurfaceSet::WindowDC() { return windowDC; }

HDC SurfaceSet::SurfaceDC(int slot) { return InRange(slot) ? slotDC[slot] : nullptr; }

void* SurfaceSet::SurfaceBits(int slot) { return InRange(slot) && slotDC[slot] != nullptr ? slotBits[slot] : nullptr; }

int SurfaceSet::Present(int slot) {
    if (!InRange(slot) || windowDC == nullptr || slotDC[slot] == nullptr) return 0;
    BitBlt(windowDC, 0, 0, slotWidth[slot], slotHeight[slot], slotDC[slot], 0, 0, SRCCOPY);
    return 1;
}

int SurfaceSet::Blit(int destination, int x, int y, int source) {
    if (!InRange(destination) || !InRange(source)) return 0;
    if (slotDC[source] == nullptr || slotDC[destination] == nullptr) return 0;
    BitBlt(slotDC[destination], x, y, slotWidth[source], slotHeight[source], slotDC[source], 0, 0, SRCCOPY);
    return 1;
}

int SurfaceSet::PresentInverted(int slot, int x, int y, int width, int height) {
    if (!InRange(slot) || slotDC[slot] == nullptr || windowDC == nullptr) return 0;
    BitBlt(windowDC, x, y, width, height, slotDC[slot], x, y, NOTSRCCOPY);
    return 1;
}

int SurfaceSet::EnterFullScreen() {
    if (fullScreen) return fullScreen;
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = 156;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = kFrameWidth;
    mode.dmPelsHeight = kFrameHeight;
    LONG result = ChangeDisplaySettingsA(&mode, 0);
    // Set even when refused, so that leaving always asks for the stored mode.
    fullScreen = 1;
    return result;
}

int SurfaceSet::LeaveFullScreen() {
    if (!fullScreen) return 0;
    LONG result = ChangeDisplaySettingsA(nullptr, 0);
    fullScreen = 0;
    return result;
}

int SurfaceSet::IsFullScreen() { return fullScreen; }

int SurfaceSet::Release() {
    for (int i = 0; i < kSlots; ++i) {
        if (slotDC[i] == nullptr) continue;
        DeleteObject(SelectObject(slotDC[i], oldBitmap[i]));
        DeleteDC(slotDC[i]);
        // Marked free, so that a later call finds nothing to touch.
        slotDC[i] = nullptr;
        slotBits[i] = nullptr;
    }
    slotCount = 0;
    if (windowDC == nullptr) return 0;
    int result = ReleaseDC(hwnd, windowDC);
    windowDC = nullptr;
    return result;
}

int SurfaceSet::WipeRows(int slot) {
    if (!InRange(slot) || slotDC[slot] == nullptr || windowDC == nullptr) return 0;
    int width = slotWidth[slot];
    int bottom = slotHeight[slot] - 2;
    int top = 0;
    int steps = slotHeight[slot] / 4;
    for (int i = 0; i < steps; ++i) {
        // A handler run by the pump may have released the set.
        if (slotDC[slot] == nullptr || windowDC == nullptr) return 0;
        DWORD start = GetTickCount();
        BitBlt(windowDC, 0, bottom, width, 2, slotDC[slot], 0, bottom, SRCCOPY);
        BitBlt(windowDC, 0, top, width, 2, slotDC[slot], 0, top, SRCCOPY);
        top += 4;
        bottom -= 4;
        if (!PumpUntil(start, 2)) return 0;
    }
    return 1;
}

int SurfaceSet::WipeColumns(int slot) {
    if (!InRange(slot) || slotDC[slot] == nullptr || windowDC == nullptr) return 0;
    int height = slotHeight[slot];
    int right = slotWidth[slot] - 4;
    int left = 0;
    int steps = slotWidth[slot] / 8;
    for (int i = 0; i < steps; ++i) {
        if (slotDC[slot] == nullptr || windowDC == nullptr) return 0;
        DWORD start = GetTickCount();
        BitBlt(windowDC, right, 0, 4, height, slotDC[slot], right, 0, SRCCOPY);
        BitBlt(windowDC, left, 0, 4, height, slotDC[slot], left, 0, SRCCOPY);
        left += 8;
        right -= 8;
        if (!PumpUntil(start, 5)) return 0;
    }
    return 1;
}
