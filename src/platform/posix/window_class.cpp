// Window classes, and what a window holds beside its SDL window: its long
// values and extra bytes, rectangles, text, update flag and device context,
// and the default window procedure. No SDL here.
#include "internal.h"
#include "testing.h"

#include "common/ascii.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<posix::WindowClass>> g_classes;

// The bytes the class asked for beside each window; reads outside them give 0
// and writes there are dropped.
template <typename T>
T ReadExtra(const HWND__* w, int index) {
    T value = 0;
    if (index >= 0 && static_cast<size_t>(index) + sizeof(T) <= w->extra.size()) {
        std::memcpy(&value, &w->extra[index], sizeof value);
    }
    return value;
}

template <typename T>
void WriteExtra(HWND__* w, int index, T value) {
    if (index >= 0 && static_cast<size_t>(index) + sizeof(T) <= w->extra.size()) {
        std::memcpy(&w->extra[index], &value, sizeof value);
    }
}

}  // namespace

namespace posix {

WindowClass* FindClass(const char* name) {
    std::string key = AsciiLower(name ? name : "");
    for (auto& c : g_classes) {
        if (AsciiLower(c->name) == key) {
            return c.get();
        }
    }
    return nullptr;
}

void ResetClasses() { g_classes.clear(); }

}  // namespace posix

WORD WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpszClassName[0] || !windowClass->lpfnWndProc ||
        windowClass->cbWndExtra < 0 || posix::FindClass(windowClass->lpszClassName)) {
        return 0;
    }
    auto c = std::make_unique<posix::WindowClass>();
    c->name = windowClass->lpszClassName;
    c->style = windowClass->style;
    c->proc = windowClass->lpfnWndProc;
    c->windowExtra = windowClass->cbWndExtra;
    c->instance = windowClass->hInstance;
    g_classes.push_back(std::move(c));
    // An atom: any value unique among the classes and not 0.
    return static_cast<WORD>(0xC000 + g_classes.size());
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    if (!posix::IsLive(hwnd)) {
        return 0;
    }
    if (index == GWL_STYLE) return static_cast<LONG>(hwnd->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(hwnd->exStyle);
    return ReadExtra<LONG>(hwnd, index);
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (!posix::IsLive(hwnd)) {
        return 0;
    }
    LONG old = GetWindowLongA(hwnd, index);
    if (index == GWL_STYLE) {
        hwnd->style = static_cast<DWORD>(value);
    } else if (index == GWL_EXSTYLE) {
        hwnd->exStyle = static_cast<DWORD>(value);
    } else {
        WriteExtra<LONG>(hwnd, index, value);
    }
    return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    if (!posix::IsLive(hwnd)) {
        return 0;
    }
    return index < 0 ? GetWindowLongA(hwnd, index) : ReadExtra<LONG_PTR>(hwnd, index);
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    if (!posix::IsLive(hwnd)) {
        return 0;
    }
    if (index < 0) {
        return SetWindowLongA(hwnd, index, static_cast<LONG>(value));
    }
    LONG_PTR old = ReadExtra<LONG_PTR>(hwnd, index);
    WriteExtra<LONG_PTR>(hwnd, index, value);
    return old;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    if (!rect) {
        return FALSE;
    }
    posix::Insets insets = posix::FrameInsets(style, menu != FALSE);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) {
        return FALSE;
    }
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    if (!posix::IsLive(hwnd) || !rect) {
        return FALSE;
    }
    return SetRect(rect, 0, 0, hwnd->client.width, hwnd->client.height);
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!posix::IsLive(hwnd) || !rect) {
        return FALSE;
    }
    *rect = hwnd->rect;
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        // What BeginPaint and EndPaint would leave: the window is valid.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29))) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    if (!posix::IsLive(hwnd)) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::min(hwnd->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, hwnd->title.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    // One flag stands for the update region: it clears when the whole client
    // area is validated.
    if (!rect || (rect->left <= 0 && rect->top <= 0 && rect->right >= hwnd->client.width &&
                  rect->bottom >= hwnd->client.height)) {
        hwnd->needsPaint = false;
    }
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (hwnd == nullptr) {
        for (HWND__* w : posix::Windows()) {
            w->needsPaint = true;
        }
        return TRUE;
    }
    if (!posix::IsLive(hwnd)) {
        return FALSE;
    }
    if (!rect || (rect->right > rect->left && rect->bottom > rect->top)) {
        hwnd->needsPaint = true;
    }
    return TRUE;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    static char icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    static char cursor;
    return reinterpret_cast<HCURSOR>(&cursor);
}

HDC WINAPI GetDC(HWND hwnd) { return posix::IsLive(hwnd) ? &hwnd->dc : nullptr; }

int WINAPI ReleaseDC(HWND hwnd, HDC dc) { return posix::IsLive(hwnd) && dc == &hwnd->dc ? 1 : 0; }


namespace posix_testing {

std::vector<uint32_t> WindowPixels(HWND hwnd, int* width, int* height) {
    if (!posix::IsLive(hwnd)) {
        if (width) *width = 0;
        if (height) *height = 0;
        return {};
    }
    if (width) *width = hwnd->client.width;
    if (height) *height = hwnd->client.height;
    return hwnd->shown;
}

std::string WindowTextBytes(HWND hwnd) { return posix::IsLive(hwnd) ? hwnd->title : std::string(); }

RECT WindowRectangle(HWND hwnd) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(hwnd, &rect);
    return rect;
}

bool WindowIsTopmost(HWND hwnd) { return posix::IsLive(hwnd) && hwnd->topmost; }
bool WindowIsVisible(HWND hwnd) { return posix::IsLive(hwnd) && (hwnd->style & WS_VISIBLE); }

}  // namespace posix_testing
