// The display mode and full screen: ChangeDisplaySettingsA switches the
// program's idea of the screen, and every window follows it, by a real mode
// where the display has one, else scaled up in a window as big as the display.
#include "internal.h"
#include "testing.h"
#include "x11_place.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

const int kDefaultScreenWidth = 1024;
const int kDefaultScreenHeight = 768;

posix::DisplayMode g_mode;
int g_screenWidthOverride = 0;
int g_screenHeightOverride = 0;
int g_lowResolutionOverride = -1;

// The desktop's size, or a usual one when the display does not tell.
SDL_DisplayMode DesktopMode() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        mode.w = kDefaultScreenWidth;
        mode.h = kDefaultScreenHeight;
    }
    return mode;
}

// How a window fills the screen. A real mode is a true full-screen window.
// Without one the display keeps its mode and the picture is scaled up in a
// window as big as the display: under a window manager that is the manager's
// own full-screen state, so that the manager takes the frame away, keeps its
// panels below and gives the frame back after; with no manager the request
// goes unanswered, so the window covers the desktop itself, borderless and on
// top.
enum FullScreenWay { kWindowed = 0, kRealMode, kDesktop, kCover };

// How long the window manager may take to answer a full-screen change.
const Uint32 kWindowManagerWait = 1000;

bool IsShown(const HWND__* w) {
    Uint32 flags = SDL_GetWindowFlags(w->sdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

// Lets SDL take in what the window manager did until `done` holds or time
// runs out; the events stay queued for the program.
template <typename Done>
bool PumpUntil(Done done, Uint32 milliseconds) {
    Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        if (done()) {
            return true;
        }
        if (SDL_GetTicks() - start >= milliseconds) {
            return false;
        }
        SDL_Delay(5);
    }
}

// Whether SDL has heard of the frame the window manager announced.
bool SdlHasFrame(const HWND__* w, const posix::X11Place& place) {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right);
    return top == place.frameTop && left == place.frameLeft && bottom == place.frameBottom &&
           right == place.frameRight;
}

void CoverDesktop(HWND__* w) {
    SDL_Rect bounds;
    int display = std::max(0, SDL_GetWindowDisplayIndex(w->sdl));
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        SDL_DisplayMode desktop = DesktopMode();
        bounds = {0, 0, desktop.w, desktop.h};
    }
    bool wasBordered = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS) == 0;
    SDL_SetWindowBordered(w->sdl, SDL_FALSE);
    SDL_SetWindowSize(w->sdl, bounds.w, bounds.h);
    SDL_SetWindowPosition(w->sdl, bounds.x, bounds.y);
    if (wasBordered) {
        // A window manager tells of the frame it took away a little later;
        // until then SDL places the window off by that frame.
        for (int i = 0; i < 10; ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        SDL_SetWindowPosition(w->sdl, bounds.x, bounds.y);
    }
    SDL_SetWindowAlwaysOnTop(w->sdl, SDL_TRUE);
    SDL_RaiseWindow(w->sdl);
}

// The window manager's full screen, once it has answered; false when it
// does not take the window full screen.
bool EnterDesktopFullScreen(HWND__* w, bool managed) {
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return false;
    }
    if (!managed || !IsShown(w)) {
        return true;  // off X SDL's word is all there is; a hidden window goes full screen when shown
    }
    posix::X11Place place;
    bool taken = PumpUntil([&] { return posix::X11WindowPlace(w->sdl, &place) && place.fullScreen; },
                           kWindowManagerWait);
    if (!taken) {
        SDL_SetWindowFullscreen(w->sdl, 0);
    }
    return taken;
}

// Out of the window manager's full screen: the manager puts the frame, size
// and place back itself. SDL has to have heard of the frame again before the
// window is placed, or it places the window off by the frame.
void LeaveDesktopFullScreen(HWND__* w) {
    SDL_SetWindowFullscreen(w->sdl, 0);
    if (!IsShown(w)) {
        return;
    }
    PumpUntil(
        [&] {
            posix::X11Place place;
            if (!posix::X11WindowPlace(w->sdl, &place)) {
                return true;
            }
            if (place.fullScreen) {
                return false;
            }
            return !place.frameKnown || SdlHasFrame(w, place);
        },
        kWindowManagerWait);
}

void ApplyFullScreen(HWND__* w) {
    if (!w->sdl) {
        return;
    }
    if (g_mode.switched) {
        if (g_mode.real) {
            SDL_DisplayMode mode;
            std::memset(&mode, 0, sizeof mode);
            mode.w = g_mode.width;
            mode.h = g_mode.height;
            if (w->fullScreenWay != kRealMode && w->fullScreenWay != kWindowed) {
                SDL_SetWindowFullscreen(w->sdl, 0);
            }
            SDL_SetWindowDisplayMode(w->sdl, &mode);
            SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
            w->fullScreenWay = kRealMode;
        } else if (w->fullScreenWay == kWindowed || w->fullScreenWay == kRealMode) {
            if (w->fullScreenWay == kRealMode) {
                SDL_SetWindowFullscreen(w->sdl, 0);
            }
            // Once in, the window stays as it is: the program's own moves
            // while the screen is switched must not undo the window manager's
            // full screen.
            posix::WindowManager manager =
                posix::VideoIsNull() ? posix::WindowManager::Absent : posix::X11WindowManager(w->sdl);
            if (manager != posix::WindowManager::Absent &&
                EnterDesktopFullScreen(w, manager == posix::WindowManager::Running)) {
                w->fullScreenWay = kDesktop;
            } else {
                CoverDesktop(w);
                w->fullScreenWay = kCover;
            }
        }
        w->fullScreen = true;
        w->placePending = false;
    } else if (w->fullScreenWay != kWindowed) {
        if (w->fullScreenWay == kDesktop) {
            LeaveDesktopFullScreen(w);
        } else {
            SDL_SetWindowFullscreen(w->sdl, 0);
        }
        w->fullScreenWay = kWindowed;
        w->fullScreen = false;
        w->placePending = true;
    }
}

bool SameFrame(const posix::X11Place& a, const posix::X11Place& b) {
    return a.frameKnown == b.frameKnown && a.frameLeft == b.frameLeft && a.frameTop == b.frameTop &&
           a.frameRight == b.frameRight && a.frameBottom == b.frameBottom;
}

// SDL places a window by its frame as last heard of from the window manager:
// until it has heard of the frame as it is now, the client area would land
// off by the frame. `before` is the frame before a change of border, which
// the manager answers a little later.
void LearnFrameAfter(HWND__* w, const posix::X11Place* before) {
    if (posix::VideoIsNull() || !IsShown(w)) {
        return;
    }
    PumpUntil(
        [&] {
            posix::X11Place place;
            if (!posix::X11WindowPlace(w->sdl, &place)) {
                return true;
            }
            if (!place.frameKnown) {
                return before == nullptr || !before->frameKnown;
            }
            if (before != nullptr && SameFrame(place, *before)) {
                return false;
            }
            return SdlHasFrame(w, place);
        },
        before != nullptr ? kWindowManagerWait / 2 : kWindowManagerWait);
}

// The window as the program set it: frame for its style, client size, and
// the client area where the program's rectangle puts it.
void PlaceWindowed(HWND__* w) {
    w->placePending = false;
    int cx, cy;
    posix::ClientOrigin(w, &cx, &cy);
    SDL_bool bordered = (w->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE;
    bool wasBordered = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS) == 0;
    posix::X11Place before;
    bool haveBefore = bordered != (wasBordered ? SDL_TRUE : SDL_FALSE) && !posix::VideoIsNull() && IsShown(w) &&
                      posix::X11WindowPlace(w->sdl, &before);
    SDL_SetWindowBordered(w->sdl, bordered);
    SDL_SetWindowSize(w->sdl, std::max(1, w->client.width), std::max(1, w->client.height));
    LearnFrameAfter(w, haveBefore ? &before : nullptr);
    SDL_SetWindowPosition(w->sdl, cx, cy);
    SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
}

bool HasRealMode(int width, int height) {
    if (g_lowResolutionOverride >= 0) {
        return g_lowResolutionOverride == 1;
    }
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace posix {

const DisplayMode& CurrentDisplayMode() { return g_mode; }

Placement FullScreenPlacement(const HWND__* w) {
    Placement p = {1, 0, 0};
    int outW = g_mode.width, outH = g_mode.height;
    if (w->renderer) {
        SDL_GetRendererOutputSize(w->renderer, &outW, &outH);
    }
    p.scale = std::max(1, std::min(outW / std::max(1, g_mode.width), outH / std::max(1, g_mode.height)));
    p.offsetX = (outW - g_mode.width * p.scale) / 2;
    p.offsetY = (outH - g_mode.height * p.scale) / 2;
    return p;
}

// A point in the SDL window to client coordinates.
void ToClient(const HWND__* w, int x, int y, int* cx, int* cy) {
    if (!g_mode.switched || !w->fullScreen) {
        *cx = x;
        *cy = y;
        return;
    }
    Placement p = FullScreenPlacement(w);
    int sx = x - p.offsetX, sy = y - p.offsetY;
    // Floor division: points left of the picture stay left of it.
    sx = sx >= 0 ? sx / p.scale : -((-sx + p.scale - 1) / p.scale);
    sy = sy >= 0 ? sy / p.scale : -((-sy + p.scale - 1) / p.scale);
    int ox, oy;
    posix::ClientOrigin(w, &ox, &oy);
    *cx = sx - ox;
    *cy = sy - oy;
}

int ScreenWidth() {
    if (g_mode.switched) return g_mode.width;
    if (g_screenWidthOverride > 0) return g_screenWidthOverride;
    return EnsureVideo() ? DesktopMode().w : kDefaultScreenWidth;
}

int ScreenHeight() {
    if (g_mode.switched) return g_mode.height;
    if (g_screenHeightOverride > 0) return g_screenHeightOverride;
    return EnsureVideo() ? DesktopMode().h : kDefaultScreenHeight;
}

void ApplyGeometry(HWND__* w) {
    if (!w->sdl) {
        return;
    }
    ApplyFullScreen(w);
    if (!g_mode.switched) {
        PlaceWindowed(w);
    }
}

void LearnFrame(HWND__* w) { LearnFrameAfter(w, nullptr); }

void SetScreenSizeOverride(int width, int height) {
    g_screenWidthOverride = width;
    g_screenHeightOverride = height;
}

void SetLowResolutionModeOverride(int hasMode) { g_lowResolutionOverride = hasMode; }

void ResetDisplay() {
    g_screenWidthOverride = 0;
    g_screenHeightOverride = 0;
    g_lowResolutionOverride = -1;
    g_mode = DisplayMode();
}

}  // namespace posix

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return posix::ScreenWidth();
    case SM_CYSCREEN: return posix::ScreenHeight();
    case 4: return 23;   // SM_CYCAPTION
    case 5: case 6: return 1;   // SM_CXBORDER, SM_CYBORDER
    case 7: case 8: return 3;   // SM_CXDLGFRAME, SM_CYDLGFRAME
    case 15: return 20;  // SM_CYMENU
    case 32: case 33: return 8; // SM_CXFRAME, SM_CYFRAME
    default: return 0;
    }
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (mode == nullptr) {
        if (g_mode.switched) {
            g_mode.switched = false;
            // Out of full screen only: the program places its windows next,
            // and a window not placed by then goes back at the next pump.
            for (HWND__* w : posix::Windows()) {
                ApplyFullScreen(w);
            }
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!posix::EnsureVideo()) {
        return DISP_CHANGE_FAILED;
    }
    int width = (mode->dmFields & DM_PELSWIDTH) ? static_cast<int>(mode->dmPelsWidth) : posix::ScreenWidth();
    int height = (mode->dmFields & DM_PELSHEIGHT) ? static_cast<int>(mode->dmPelsHeight) : posix::ScreenHeight();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return DISP_CHANGE_BADMODE;
    }
    bool real = HasRealMode(width, height);
    g_mode.switched = true;
    g_mode.width = width;
    g_mode.height = height;
    g_mode.real = real;
    for (HWND__* w : posix::Windows()) {
        posix::ApplyGeometry(w);
        posix::Present(w);
    }
    return DISP_CHANGE_SUCCESSFUL;
}

namespace posix_testing {

void SetScreenSize(int width, int height) { posix::SetScreenSizeOverride(width, height); }
void SetHasLowResolutionMode(int hasMode) { posix::SetLowResolutionModeOverride(hasMode); }
bool DisplayIsSwitched() { return g_mode.switched; }

}  // namespace posix_testing
