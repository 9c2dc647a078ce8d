#include "app/app_window.h"

#include "assets/data_archive.h"
#include "common/frame_size.h"
#include "gfx/surface_set.h"
#include "scan/voxel_grid.h"

#include <cstdlib>
#include <cstring>
#include <new>

HINSTANCE g_instance = nullptr;
int g_showCommand = SW_SHOWNORMAL;

namespace {

const char kClassName[] = "Quilm";

// Captioned, minimisable, neither resizable nor maximisable.
const DWORD kFramedStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// A screen too small for a frame around 320 x 240 gets a bare popup.
const DWORD kSmallScreenStyle = WS_POPUP | WS_SYSMENU;
const DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;

// The progress timer's id. SetTimer's result for a window timer is not its id
// (Windows gives 1 for id 0), and KillTimer wants the id: the timer is
// stopped through this, and timerId only keeps what SetTimer said.
const UINT_PTR kProgressTimer = 0;
const int kGridPoints = VoxelGrid::kMaxPoints;  // the sampler's whole count

// "を終了します。よろしいですか？" (quit the program; is that all right?)
const char kQuitQuestion[] =
    "\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42"
    "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
// "処理中：%dパーセント" (processing: %d percent)
const char kProgressFormat[] =
    "\x8f\x88\x97\x9d\x92\x86\x81\x46"
    "%d"
    "\x83\x70\x81\x5b\x83\x5a\x83\x93\x83\x67";
// "メモリが足りません。" (not enough memory)
const char kNoMemory[] =
    "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "ＭＳ ゴシック" (a Japanese fixed-pitch Gothic face)
const char kFontFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

bool ScreenIsLarge(int width, int height) { return width > 640 && height > 480; }

}  // namespace

AppWindow::AppWindow(const char* title)
    : hwnd(nullptr), mouseX(0), mouseY(0), keyUp(0), keyDown(0), rollHeld(0), turnHeld(0), quitRequested(0),
      surfaces(nullptr), ctrlDown(0), ctrlValue(5), ctrlSavedValue(0), archive(nullptr), title(title),
      savedStyle(0), timerId(0), percent(0), progressCount(0) {
    std::memset(&font, 0, sizeof font);

    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    DWORD style = ScreenIsLarge(screenWidth, screenHeight) ? kFramedStyle : kSmallScreenStyle;

    RECT rect;
    SetRect(&rect, 0, 0, kFrameWidth, kFrameHeight);
    AdjustWindowRect(&rect, style, FALSE);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;

    HWND created = CreateWindowExA(0, kClassName, title, style, x, y, width, height, nullptr, nullptr, g_instance,
                                   this);
    hwnd = created;
    if (hwnd == nullptr) {
        std::exit(0);
    }
    Initialise();
    ShowWindow(hwnd, g_showCommand);
    UpdateWindow(hwnd);
}

AppWindow::AppWindow(const char* title, Headless)
    : hwnd(nullptr), mouseX(0), mouseY(0), keyUp(0), keyDown(0), rollHeld(0), turnHeld(0), quitRequested(0),
      surfaces(nullptr), ctrlDown(0), ctrlValue(5), ctrlSavedValue(0), archive(nullptr), title(title),
      savedStyle(0), timerId(0), percent(0), progressCount(0) {
    std::memset(&font, 0, sizeof font);
    surfaces = new (std::nothrow) SurfaceSet;
    archive = new (std::nothrow) DataArchive;
    if (surfaces == nullptr || archive == nullptr) {
        // The caller sees null pointers and ends; nothing half-made is kept.
        delete surfaces;
        delete archive;
        surfaces = nullptr;
        archive = nullptr;
        quitRequested = 1;
        return;
    }
    surfaces->CreateSurface(kFrameWidth, kFrameHeight, 0, 16);
    FillFont();
    archive->Open("gamedata.vzq");
}

AppWindow::~AppWindow() {
    // A run that ended without a confirmed close (the quit message from
    // elsewhere, the windowless form) still gives back the display mode, the
    // surfaces and the archive.
    if (hwnd != nullptr && !quitRequested) {
        KillTimer(hwnd, kProgressTimer);
    }
    if (surfaces != nullptr) {
        if (surfaces->IsFullScreen()) {
            surfaces->LeaveFullScreen();
        }
        surfaces->Release();
        delete surfaces;
        surfaces = nullptr;
    }
    delete archive;
    archive = nullptr;
    // The window outlives this object until the process ends: anything that
    // still reaches it goes to the default procedure.
    if (hwnd != nullptr && reinterpret_cast<AppWindow*>(GetWindowLongPtrA(hwnd, 0)) == this) {
        SetWindowLongPtrA(hwnd, 0, 0);
    }
}

void AppWindow::FillFont() {
    std::memset(&font, 0, sizeof font);
    font.lfHeight = 16;
    font.lfWidth = 8;
    font.lfWeight = 500;
    font.lfCharSet = SHIFTJIS_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfClipPrecision = CLIP_TT_ALWAYS;
    font.lfQuality = PROOF_QUALITY;
    font.lfPitchAndFamily = FIXED_PITCH | FF_ROMAN;
    std::memcpy(font.lfFaceName, kFontFace, sizeof kFontFace);
}

void AppWindow::Initialise() {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    surfaces = new (std::nothrow) SurfaceSet;
    archive = new (std::nothrow) DataArchive;
    if (surfaces == nullptr || archive == nullptr) {
        // Without its surfaces or archive the program cannot run: say so, keep
        // nothing half-made, and end through the quit message so that the
        // entry function returns at its first pump.
        delete surfaces;
        delete archive;
        surfaces = nullptr;
        archive = nullptr;
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        MessageBoxA(hwnd, kNoMemory, title, MB_ICONERROR);
        quitRequested = 1;
        PostQuitMessage(0);
        return;
    }
    surfaces->AttachWindow(hwnd);
    surfaces->CreateSurface(kFrameWidth, kFrameHeight, 0, 16);

    FillFont();

    quitRequested = 0;
    rollHeld = 0;
    turnHeld = 0;
    ctrlDown = 0;
    keyUp = 0;
    keyDown = 0;
    progressCount = 0;
    ctrlValue = 5;

    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    archive->Open("gamedata.vzq");
    timerId = SetTimer(hwnd, kProgressTimer, 1000, nullptr);
}

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    AppWindow* window = reinterpret_cast<AppWindow*>(GetWindowLongPtrA(hwnd, 0));
    if (window != nullptr) {
        return window->HandleMessage(message, wParam, lParam);
    }
    if (message == WM_CREATE) {
        const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        window = static_cast<AppWindow*>(create->lpCreateParams);
        if (window != nullptr) {
            SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(window));
            // CreateWindowExA has not returned yet; the messages of the rest
            // of creation must reach the default procedure of this window.
            window->hwnd = hwnd;
            return window->HandleMessage(message, wParam, lParam);
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT AppWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_CLOSE:
        ConfirmClose();
        return 0;
    case WM_KEYDOWN:
        HandleKey(wParam, 1);
        return 0;
    case WM_KEYUP:
        HandleKey(wParam, 0);
        return 0;
    case WM_SYSKEYDOWN:
        HandleSysKey(wParam);
        return 0;
    case WM_COMMAND:
        return 0;
    case WM_TIMER:
        ShowProgress();
        return 0;
    case WM_MOUSEMOVE:
        mouseX = static_cast<short>(LOWORD(lParam));
        mouseY = static_cast<short>(HIWORD(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        rollHeld = 1;
        return 0;
    case WM_LBUTTONUP:
        rollHeld = 0;
        return 0;
    case WM_RBUTTONDOWN:
        turnHeld = 1;
        return 0;
    case WM_RBUTTONUP:
        turnHeld = 0;
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void AppWindow::HandleKey(WPARAM virtualKey, int down) {
    switch (virtualKey) {
    case VK_RETURN:
        rollHeld = down;
        break;
    case VK_CONTROL:
        ctrlDown = down;
        if (down == 1 && ctrlValue != 0) {
            ctrlSavedValue = ctrlValue;
            ctrlValue = 0;
        } else {
            ctrlValue = ctrlSavedValue;
        }
        break;
    case VK_SPACE:
        turnHeld = down;
        break;
    case VK_UP:
        keyUp = down;
        break;
    case VK_DOWN:
        keyDown = down;
        break;
    default:
        break;
    }
}

void AppWindow::HandleSysKey(WPARAM virtualKey) {
    // The display switch lives in the surface set; once that is gone there is
    // nothing to switch.
    if (virtualKey != VK_RETURN || surfaces == nullptr) {
        return;
    }
    if (surfaces->IsFullScreen()) {
        surfaces->LeaveFullScreen();
        RestoreWindow();
    } else {
        surfaces->EnterFullScreen();
        MakeFullScreenWindow();
    }
}

void AppWindow::MakeFullScreenWindow() {
    savedStyle = GetWindowLongA(hwnd, GWL_STYLE);
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(kFullScreenStyle));
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 640, 480, SWP_SHOWWINDOW);
    UpdateWindow(hwnd);
}

void AppWindow::RestoreWindow() {
    SetWindowLongA(hwnd, GWL_STYLE, savedStyle);
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT rect;
    SetRect(&rect, 0, 0, kFrameWidth, kFrameHeight);
    AdjustWindowRect(&rect, static_cast<DWORD>(savedStyle), FALSE);
    if (ScreenIsLarge(screenWidth, screenHeight)) {
        int width = rect.right - rect.left;
        int height = rect.bottom - rect.top;
        SetWindowPos(hwnd, HWND_NOTOPMOST, (screenWidth - width) / 2, (screenHeight - height) / 2, width, height,
                     SWP_SHOWWINDOW);
    } else {
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, kFrameWidth, kFrameHeight, SWP_SHOWWINDOW);
    }
    UpdateWindow(hwnd);
}

int AppWindow::ConfirmClose() {
    // Already confirmed: the run is ending and the set and archive are gone.
    if (quitRequested) {
        return 0;
    }
    char text[256];
    wsprintfA(text, "%s%s", title, kQuitQuestion);
    int answer = MessageBoxA(hwnd, text, title, MB_ICONQUESTION | MB_OKCANCEL);
    if (answer != IDOK) {
        return answer - 1;
    }
    KillTimer(hwnd, kProgressTimer);
    if (surfaces != nullptr && surfaces->IsFullScreen()) {
        surfaces->LeaveFullScreen();
    }
    quitRequested = 1;
    if (surfaces != nullptr) {
        surfaces->Release();
        delete surfaces;
        surfaces = nullptr;
    }
    if (archive != nullptr) {
        delete archive;
        archive = nullptr;
    }
    PostQuitMessage(0);
    return 0;
}

void AppWindow::Paint() {
    ValidateRect(hwnd, nullptr);
    if (surfaces != nullptr) {
        surfaces->Present(0);
    }
}

void AppWindow::ShowProgress() {
    percent = static_cast<int>(static_cast<double>(progressCount) * (1.0 / kGridPoints) * 100.0);
    char text[256];
    wsprintfA(text, kProgressFormat, percent);
    SetWindowTextA(hwnd, text);
}

int AppWindow::ShowError(HWND hwnd, const char* caption, const char* text) {
    return MessageBoxA(hwnd, text, caption, MB_ICONERROR);
}

int AppWindow::AskOkCancel(HWND hwnd, const char* caption, const char* text) {
    return MessageBoxA(hwnd, text, caption, MB_ICONQUESTION | MB_OKCANCEL) == IDOK ? 1 : 0;
}

int AppWindow::ModuleDirectory(char* buffer) {
    GetModuleFileNameA(nullptr, buffer, 260);
    // Keep everything up to and including the last separator; the POSIX layer
    // reports its path with slashes.
    char* cut = nullptr;
    for (char* p = buffer; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            cut = p;
        }
    }
    if (cut != nullptr) {
        cut[1] = '\0';
    }
    return 0;
}

int AppWindow::RunMessageLoop() {
    MSG msg;
    std::memset(&msg, 0, sizeof msg);
    // An error (-1) would otherwise loop for ever.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
