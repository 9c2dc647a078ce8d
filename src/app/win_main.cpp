#include "app/app_window.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "video/avi_player.h"
#include "view/sine_table.h"

#include <cstdlib>
#include <cstring>
#include <vector>

ScanApp::ScanApp(AppWindow* window) : window(window) { FillSineTable(); }

int ScanApp::Run() {
    window->progressCount = 0;

    // The last piece of the command line, cut at blanks and double quotes, is
    // the video. The cut is made in a copy so the process's own line stays.
    const char* line = GetCommandLineA();
    std::vector<char> words(line, line + std::strlen(line) + 1);
    const char* path = "";
    for (char* token = std::strtok(words.data(), "\" "); token != nullptr; token = std::strtok(nullptr, "\" ")) {
        path = token;
    }

    AviPlayer player(window->hwnd, window->title);
    if (!player.Open(path, 0)) {
        return 0;
    }
    PumpMessages();
    player.SendCommand400();
    int frameCount = player.FrameCount();

    char text[256];
    // "分割数%d" (number of divisions)
    wsprintfA(text, "\x95\xaa\x8a\x84\x90\x94%d", frameCount);
    SetWindowTextA(window->hwnd, text);
    PumpMessages();

    return 0;
}

WORD RegisterAppWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_BYTEALIGNCLIENT | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.cbClsExtra = 0;
    // The window object's pointer: 4 bytes on a 32-bit system, 8 on a 64-bit one.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "Quilm";
    return RegisterClassA(&windowClass);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    // One copy at a time; a second one ends without a word.
    if (FindWindowA("Quilm", nullptr) != nullptr) {
        return 0;
    }
    g_instance = instance;
    g_showCommand = showCommand;
    if (previousInstance == nullptr && RegisterAppWindowClass(instance) == 0) {
        std::exit(0);
    }

    AppWindow window("Orvale");
    if (!PumpMessages()) {
        return 0;
    }
    ScanApp app(&window);
    app.Run();

    // After a failed scan the black window idles until the user closes it.
    while (!window.quitRequested) {
        if (!PumpMessages()) {
            break;
        }
        Sleep(100);
    }
    return 0;
}
