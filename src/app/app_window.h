// The program's one window and everything its messages change.
#pragma once

#include "platform/platform.h"

class SurfaceSet;
class DataArchive;

// Process-wide values that the entry function keeps for the window.
extern HINSTANCE g_instance;
extern int g_showCommand;

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class AppWindow {
public:
    explicit AppWindow(const char* title);
    // The same object without a window, for the command-line tool: the surface
    // set and the archive exist (slot 0 created, no window attached), nothing
    // is shown and no timer runs; hwnd is null.
    struct Headless {};
    AppWindow(const char* title, Headless);
    // Gives back what a run left (display mode, surfaces, archive) and unhooks
    // the window from this object; the window itself stays.
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Kept for the window's full interface; neither program calls these.
    static int ShowError(HWND hwnd, const char* caption, const char* text);
    static int AskOkCancel(HWND hwnd, const char* caption, const char* text);
    static int ModuleDirectory(char* buffer);
    static int RunMessageLoop();

    HWND hwnd;
    int mouseX;
    int mouseY;
    int keyUp;
    int keyDown;
    int rollHeld;
    int turnHeld;
    int quitRequested;
    SurfaceSet* surfaces;
    int ctrlDown;
    int ctrlValue;
    int ctrlSavedValue;
    LOGFONTA font;
    DataArchive* archive;
    const char* title;
    LONG savedStyle;
    UINT_PTR timerId;
    int percent;
    int progressCount;

private:
    void Initialise();
    void FillFont();
    void Paint();
    int ConfirmClose();
    void HandleKey(WPARAM virtualKey, int down);
    void HandleSysKey(WPARAM virtualKey);
    void ShowProgress();
    void MakeFullScreenWindow();
    void RestoreWindow();
};
