// A small program on the window layer for the display tests: it opens a window
// with a 320 x 240 client area and a Japanese title, shows a 16-bit 5-5-5
// picture through a DIB section and BitBlt, and then follows the commands on
// its standard input ("fullscreen", "restore", "box", "quit"), answering each
// with a line on standard output once it is done. Between commands it keeps
// pumping messages and prints every key and mouse-button message it gets.
#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

const char kClass[] = "LayerDemo";
// "Orvale test" in code page 932: the katakana for "test" after the name.
const char kTitle[] = "Orvale \x83\x65\x83\x58\x83\x67";

HWND g_window;
HDC g_pictureDC;

// The picture: every 5-bit value in each channel somewhere.
uint16_t PicturePixel(int x, int y) {
    unsigned r = x & 31, g = y & 31, b = ((x >> 5) + (y >> 3)) & 31;
    return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

void Show() {
    BitBlt(GetDC(g_window), 0, 0, 320, 240, g_pictureDC, 0, 0, SRCCOPY);
}

void Reply(const std::string& line);

LRESULT CALLBACK DemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message >= WM_KEYDOWN && message <= WM_SYSKEYUP && message != WM_CHAR) ||
        (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONUP)) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %04x %x %08x", message < WM_MOUSEMOVE ? "key" : "mouse", message,
                      static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        Reply(line);
    }
    if (message == WM_SYSKEYDOWN) {
        return 0;  // no system commands in the demo
    }
    if (message == WM_TIMER) {
        // Ticks while a box is up: the title counts them.
        static int ticks;
        SetWindowTextA(hwnd, (std::string(kTitle) + " " + std::to_string(++ticks)).c_str());
        return 0;
    }
    if (message == WM_PAINT) {
        ValidateRect(hwnd, nullptr);
        if (g_pictureDC) Show();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        Pump();
        Sleep(10);
    }
    Show();
}

void Reply(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    PosixStartup(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: layer_demo PICTURE.raw\n");
        return 2;
    }
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DemoProc;
    wc.cbWndExtra = 4;
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    const DWORD style = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT rect;
    SetRect(&rect, 0, 0, 320, 240);
    AdjustWindowRect(&rect, style, FALSE);
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    g_window = CreateWindowExA(0, kClass, kTitle, style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                               (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, nullptr, nullptr);
    if (!g_window) {
        return 1;
    }

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 320;
    info.bmiHeader.biHeight = -240;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    g_pictureDC = CreateCompatibleDC(nullptr);
    if (!picture || !g_pictureDC) {
        return 1;
    }
    SelectObject(g_pictureDC, picture);
    auto* pixels = static_cast<uint16_t*>(bits);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels[y * 320 + x] = PicturePixel(x, y);
        }
    }
    FILE* dump = std::fopen(argv[1], "wb");
    if (!dump || std::fwrite(pixels, 2, 320 * 240, dump) != 320 * 240 || std::fclose(dump) != 0) {
        return 1;
    }

    ShowWindow(g_window, SW_SHOWNORMAL);
    UpdateWindow(g_window);
    Settle();
    Reply("shown");

    std::string pending;
    bool running = true;
    while (running) {
        Pump();
        pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 10) <= 0) {
            continue;
        }
        char chunk[64];
        ssize_t got = read(0, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        pending.append(chunk, static_cast<size_t>(got));
        size_t end;
        while (running && (end = pending.find('\n')) != std::string::npos) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "fullscreen") {
                DEVMODEA mode = {};
                mode.dmSize = sizeof mode;
                mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
                mode.dmPelsWidth = 320;
                mode.dmPelsHeight = 240;
                ChangeDisplaySettingsA(&mode, 0);
                SetWindowLongA(g_window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
                SetWindowPos(g_window, HWND_TOPMOST, 0, 0, 640, 480, SWP_SHOWWINDOW);
                UpdateWindow(g_window);
                Settle();
                Reply("fullscreen");
            } else if (command == "restore") {
                ChangeDisplaySettingsA(nullptr, 0);
                SetWindowLongA(g_window, GWL_STYLE, static_cast<LONG>(style | WS_VISIBLE));
                SetWindowPos(g_window, HWND_NOTOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                             (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, SWP_SHOWWINDOW);
                UpdateWindow(g_window);
                Settle();
                Reply("restored");
            } else if (command == "box") {
                // Caption: the name and "confirm"; text: "quit?"
                SetTimer(g_window, 1, 100, nullptr);
                int answer = MessageBoxA(g_window, "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48",
                                         "LayerDemo \x8a\x6d\x94\x46", MB_ICONQUESTION | MB_OKCANCEL);
                KillTimer(g_window, 1);
                SetWindowTextA(g_window, kTitle);
                Settle();
                Reply("box " + std::to_string(answer));
            } else if (command == "quit") {
                running = false;
            }
        }
    }
    DeleteDC(g_pictureDC);
    DeleteObject(picture);
    DestroyWindow(g_window);
    return 0;
}
