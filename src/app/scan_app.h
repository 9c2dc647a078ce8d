// The driver: one call does the whole job, from the video on the command line
// to the viewer, and the entry function that leads into it.
#pragma once

#include "platform/platform.h"

class AppWindow;

class ScanApp {
public:
    explicit ScanApp(AppWindow* window);
    // 1 when the viewer ended because the user confirmed closing, else 0.
    int Run();

    AppWindow* window;
};

// Registers the window class the program's window is made from: own device
// context, room for the window object's pointer. Returns RegisterClassA's result.
WORD RegisterAppWindowClass(HINSTANCE instance);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
