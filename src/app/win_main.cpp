#include "app/app_window.h"
#include "app/pump.h"
#include "app/scan_app.h"

#include <cstdlib>
#include <cstring>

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
