// Windows over SDL2: classes, creation, geometry, text and painting, and the
// calls into SDL's windows, renderers and events that the queue, the display
// mode and the message boxes go through. One thread; SDL video starts with the
// first call that needs it.
#include "internal.h"
#include "testing.h"

#include "common/ascii.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

std::vector<HWND__*> g_windows;  // in creation order; the last one takes fed input

int g_videoState = 0;  // 0 not tried, 1 running, -1 failed
bool g_videoNull = false;  // a driver with no real display (dummy, offscreen)

void FreeWindow(HWND__* w) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    std::string className = w->windowClass->name;
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
    posix::ForgetWindowMessages(w);
    posix::ReleaseClassLock(className);
    delete w;
}

void ResizeBuffer(std::vector<uint32_t>& pixels, int oldWidth, int oldHeight, int width, int height) {
    std::vector<uint32_t> resized(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < std::min(oldHeight, height); ++y) {
        for (int x = 0; x < std::min(oldWidth, width); ++x) {
            resized[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(y) * oldWidth + x];
        }
    }
    pixels.swap(resized);
}

void SetClientSize(HWND__* w, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == w->client.width && height == w->client.height) {
        return;
    }
    ResizeBuffer(w->client.pixels, w->client.width, w->client.height, width, height);
    ResizeBuffer(w->shown, w->client.width, w->client.height, width, height);
    w->client.width = width;
    w->client.height = height;
}

void EnsureTexture(HWND__* w) {
    int width = w->client.width, height = w->client.height;
    if (!w->renderer || width <= 0 || height <= 0) {
        return;
    }
    if (w->texture && w->textureWidth == width && w->textureHeight == height) {
        return;
    }
    if (w->texture) {
        SDL_DestroyTexture(w->texture);
    }
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    w->textureWidth = width;
    w->textureHeight = height;
    if (w->texture) {
        SDL_UpdateTexture(w->texture, nullptr, w->shown.data(), width * 4);
    }
}

// An SDL key through the same translation whether it came from SDL or from a
// test.
void KeyEvent(HWND__* w, int keycode, bool down, bool repeat, int mod) {
    posix::KeyInfo key;
    if (w && posix::LookupKey(keycode, &key)) {
        posix::InputKey(w, key, down, repeat, (mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0);
    }
}

HWND__* WindowFromId(Uint32 id) {
    for (HWND__* w : g_windows) {
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) {
            return w;
        }
    }
    return nullptr;
}

void TranslateEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        KeyEvent(WindowFromId(e.key.windowID), e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                 e.key.keysym.mod);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND__* w = WindowFromId(e.button.windowID);
        if (w) {
            int x, y;
            posix::ToClient(w, e.button.x, e.button.y, &x, &y);
            posix::InputButton(w, e.button.button, e.type == SDL_MOUSEBUTTONDOWN, x, y);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        HWND__* w = WindowFromId(e.motion.windowID);
        if (w) {
            int x, y;
            posix::ToClient(w, e.motion.x, e.motion.y, &x, &y);
            posix::InputMove(w, x, y);
        }
        break;
    }
    case SDL_WINDOWEVENT: {
        HWND__* w = WindowFromId(e.window.windowID);
        if (!w) {
            break;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            posix::Enqueue(w, WM_CLOSE, 0, 0);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            posix::Present(w);
            w->needsPaint = true;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            posix::Present(w);  // the window manager's size: the whole of it black round the picture
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

namespace posix {

const std::vector<HWND__*>& Windows() { return g_windows; }

bool IsLive(HWND hwnd) {
    return hwnd != nullptr && std::find(g_windows.begin(), g_windows.end(), hwnd) != g_windows.end();
}

HWND__* InputWindow() { return g_windows.empty() ? nullptr : g_windows.back(); }

LRESULT CallProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(w) || !w->windowClass->proc) {
        return 0;
    }
    return w->windowClass->proc(w, message, wParam, lParam);
}

bool EnsureVideo() {
    if (g_videoState == 0) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            g_videoState = 1;
            // The windows go when the process ends, as on Windows, and SDL's
            // own connections (display, session bus) close after them.
            std::atexit([] {
                while (!g_windows.empty()) {
                    FreeWindow(g_windows.back());
                }
                SDL_Quit();
            });
            const char* driver = SDL_GetCurrentVideoDriver();
            g_videoNull = driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
        } else {
            g_videoState = -1;
        }
    }
    return g_videoState == 1;
}

bool VideoIsNull() { return g_videoNull; }

// The frame that Windows puts round a client area for a style, at the usual
// metrics: a 3-pixel dialog frame, 4 + 4 for a sizing frame, a 23-pixel caption.
Insets FrameInsets(DWORD style, bool menu) {
    int frame = 0;
    if (style & WS_THICKFRAME) {
        frame = 8;
    } else if ((style & WS_DLGFRAME) || (style & WS_CAPTION) == WS_CAPTION) {
        frame = 3;
    } else if (style & WS_BORDER) {
        frame = 1;
    }
    Insets insets = {frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        insets.top += 23;
    }
    if (menu) {
        insets.top += 20;
    }
    return insets;
}

void ClientOrigin(const HWND__* w, int* x, int* y) {
    Insets insets = FrameInsets(w->style, false);
    *x = w->rect.left + insets.left;
    *y = w->rect.top + insets.top;
}

void Present(HWND__* w) {
    if (!w->renderer) {
        return;
    }
    EnsureTexture(w);
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    if (w->texture) {
        const DisplayMode& screen = CurrentDisplayMode();
        if (!screen.switched) {
            SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
        } else {
            Placement p = FullScreenPlacement(w);
            int cx, cy;
            ClientOrigin(w, &cx, &cy);
            int x0 = std::max(cx, 0), y0 = std::max(cy, 0);
            int x1 = std::min(cx + w->client.width, screen.width), y1 = std::min(cy + w->client.height, screen.height);
            if (x1 > x0 && y1 > y0) {
                SDL_Rect src = {x0 - cx, y0 - cy, x1 - x0, y1 - y0};
                SDL_Rect dst = {p.offsetX + x0 * p.scale, p.offsetY + y0 * p.scale, (x1 - x0) * p.scale,
                                (y1 - y0) * p.scale};
                SDL_RenderCopy(w->renderer, w->texture, &src, &dst);
            }
        }
    }
    SDL_RenderPresent(w->renderer);
}

void PumpWindowEvents() {
    if (g_videoState != 1) {
        return;
    }
    for (HWND__* w : g_windows) {
        if (w->placePending) {
            ApplyGeometry(w);
            Present(w);
        }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        TranslateEvent(e);
    }
}

void WaitForEvents(DWORD milliseconds) {
    if (g_videoState == 1) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
    } else if (milliseconds > 0) {
        timespec pause = {0, static_cast<long>(milliseconds) * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

ClientPixels* WindowClientPixels(HWND__* window) { return IsLive(window) ? &window->client : nullptr; }

void WindowShowRect(HWND__* window, int x, int y, int width, int height) {
    if (!IsLive(window)) {
        return;
    }
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(window->client.width, x + width), y1 = std::min(window->client.height, y + height);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    int stride = window->client.width;
    for (int row = y0; row < y1; ++row) {
        std::memcpy(&window->shown[static_cast<size_t>(row) * stride + x0],
                    &window->client.pixels[static_cast<size_t>(row) * stride + x0], (x1 - x0) * sizeof(uint32_t));
    }
    EnsureTexture(window);
    if (window->texture) {
        SDL_Rect rect = {x0, y0, x1 - x0, y1 - y0};
        SDL_UpdateTexture(window->texture, &rect, &window->shown[static_cast<size_t>(y0) * stride + x0], stride * 4);
    }
    Present(window);
}
void ResetWindows() {
    while (!g_windows.empty()) {
        FreeWindow(g_windows.back());
    }
    ReleaseClassLocks();  // and the classes only asked about
    ResetClasses();
    ResetQueue();
    ResetDisplay();
    ResetMessageBoxes();
    if (g_videoState == 1) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
}

}  // namespace posix

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    posix::WindowClass* c = posix::FindClass(className);
    if (!c) {
        return nullptr;
    }
    if (!posix::EnsureVideo()) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return nullptr;
    }
    HWND__* w = new HWND__;
    w->windowClass = c;
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = exStyle;
    w->title = windowName ? windowName : "";
    SetRect(&w->rect, x, y, x + width, y + height);
    // Room for a pointer at offset 0 whatever the class asked for.
    w->extra.assign(std::max<size_t>(static_cast<size_t>(c->windowExtra), sizeof(LONG_PTR)), 0);
    w->dc.kind = HDC__::Window;
    w->dc.window = w;
    posix::Insets insets = posix::FrameInsets(style, menu != nullptr);
    SetClientSize(w, width - insets.left - insets.right, height - insets.top - insets.bottom);

    int cx = x + insets.left, cy = y + insets.top;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    std::string shownTitle = posix::Cp932ToUtf8(w->title.c_str());
    w->sdl = SDL_CreateWindow(shownTitle.c_str(), cx, cy, std::max(1, w->client.width), std::max(1, w->client.height),
                              flags);
    if (!w->sdl) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        delete w;
        return nullptr;
    }
    w->renderer = SDL_CreateRenderer(w->sdl, -1, 0);
    if (!w->renderer) {
        w->renderer = SDL_CreateRenderer(w->sdl, -1, SDL_RENDERER_SOFTWARE);
    }
    g_windows.push_back(w);
    posix::AcquireClassLock(c->name);

    CREATESTRUCTA create;
    std::memset(&create, 0, sizeof create);
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    if (!posix::CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        if (posix::IsLive(w)) {
            posix::CallProc(w, WM_NCDESTROY, 0, 0);
            if (posix::IsLive(w)) FreeWindow(w);
        }
        return nullptr;
    }
    if (!posix::IsLive(w) || posix::CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!posix::IsLive(w)) {
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(w, SW_SHOW);
    }
    return w;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    posix::CallProc(hwnd, WM_DESTROY, 0, 0);
    if (posix::IsLive(hwnd)) {
        posix::CallProc(hwnd, WM_NCDESTROY, 0, 0);
    }
    if (posix::IsLive(hwnd)) {
        FreeWindow(hwnd);
    }
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int showCommand) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    BOOL wasVisible = (hwnd->style & WS_VISIBLE) ? TRUE : FALSE;
    if (showCommand == SW_HIDE) {
        hwnd->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (hwnd->sdl) SDL_HideWindow(hwnd->sdl);
        return wasVisible;
    }
    hwnd->style |= WS_VISIBLE;
    if (!wasVisible) {
        hwnd->needsPaint = true;
    }
    if (hwnd->sdl) {
        SDL_ShowWindow(hwnd->sdl);
        if (showCommand == 2 || showCommand == 6 || showCommand == 7) {  // the minimising commands
            SDL_MinimizeWindow(hwnd->sdl);
        } else if (!wasVisible && !posix::CurrentDisplayMode().switched) {
            // A window manager puts a newly shown window's frame where the
            // client area was to go: once the frame is known, the client
            // area goes there instead, as the program asked.
            posix::LearnFrame(hwnd);
            int cx, cy;
            posix::ClientOrigin(hwnd, &cx, &cy);
            SDL_SetWindowPosition(hwnd->sdl, cx, cy);
        }
        posix::Present(hwnd);
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    if (hwnd->needsPaint && (hwnd->style & WS_VISIBLE)) {
        posix::CallProc(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
        int width = hwnd->rect.right - hwnd->rect.left, height = hwnd->rect.bottom - hwnd->rect.top;
        SetRect(&hwnd->rect, x, y, x + width, y + height);
    }
    if (!(flags & SWP_NOSIZE)) {
        hwnd->rect.right = hwnd->rect.left + cx;
        hwnd->rect.bottom = hwnd->rect.top + cy;
    }
    // The client area follows the frame of the style in force now.
    posix::Insets insets = posix::FrameInsets(hwnd->style, false);
    int clientWidth = hwnd->rect.right - hwnd->rect.left - insets.left - insets.right;
    int clientHeight = hwnd->rect.bottom - hwnd->rect.top - insets.top - insets.bottom;
    if (std::max(0, clientWidth) != hwnd->client.width || std::max(0, clientHeight) != hwnd->client.height) {
        SetClientSize(hwnd, clientWidth, clientHeight);
        hwnd->needsPaint = true;
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) {
            hwnd->topmost = true;
        } else if (insertAfter == HWND_NOTOPMOST) {
            hwnd->topmost = false;
        }
        if (hwnd->sdl && (insertAfter == HWND_TOPMOST || insertAfter == HWND_TOP)) {
            SDL_RaiseWindow(hwnd->sdl);
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        if (!(hwnd->style & WS_VISIBLE)) {
            hwnd->needsPaint = true;
        }
        hwnd->style |= WS_VISIBLE;
    } else if (flags & SWP_HIDEWINDOW) {
        hwnd->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    posix::ApplyGeometry(hwnd);
    if (hwnd->sdl) {
        if (hwnd->style & WS_VISIBLE) {
            SDL_ShowWindow(hwnd->sdl);
        } else {
            SDL_HideWindow(hwnd->sdl);
        }
    }
    posix::Present(hwnd);
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    hwnd->title = text ? text : "";
    if (hwnd->sdl) {
        SDL_SetWindowTitle(hwnd->sdl, posix::Cp932ToUtf8(hwnd->title.c_str()).c_str());
    }
    return TRUE;
}

namespace posix_testing {

void FeedKey(int sdlKeycode, bool down, bool repeat, int sdlMod) {
    KeyEvent(posix::InputWindow(), sdlKeycode, down, repeat, sdlMod);
}

void FeedMouseButton(int button, bool down, int x, int y) { posix::InputButton(posix::InputWindow(), button, down, x, y); }

void FeedMouseMove(int x, int y) { posix::InputMove(posix::InputWindow(), x, y); }

void FeedClose() {
    if (HWND__* w = posix::InputWindow()) {
        posix::Enqueue(w, WM_CLOSE, 0, 0);
    }
}

void FeedExpose() {
    if (HWND__* w = posix::InputWindow()) {
        posix::Present(w);
        w->needsPaint = true;
    }
}
std::string WindowTextShown(HWND hwnd) {
    if (!posix::IsLive(hwnd)) {
        return std::string();
    }
    if (hwnd->sdl) {
        const char* shown = SDL_GetWindowTitle(hwnd->sdl);
        return shown ? shown : "";
    }
    return posix::Cp932ToUtf8(hwnd->title.c_str());
}

}  // namespace posix_testing
