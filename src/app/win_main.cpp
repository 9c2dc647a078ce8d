#include "app/app_window.h"
#include "app/command_line.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "app/viewer_controls.h"
#include "gfx/surface_set.h"
#include "scan/scan_volume.h"
#include "video/avi_player.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kFrameWidth = 320;
const int kFrameHeight = 240;

}  // namespace

ScanApp::ScanApp(AppWindow* window) : window(window) { FillSineTable(); }

int ScanApp::Run() {
    window->progressCount = 0;

    // The video is the last argument; quotes group, so a name with blanks is
    // taken whole. A line that names no video ends in the idle black window,
    // as a video that cannot be opened does.
    std::string path;
    if (!LastCommandLineArgument(GetCommandLineA(), path)) {
        return 0;
    }

    AviPlayer player(window->hwnd, window->title);
    if (!player.Open(path.c_str(), 0)) {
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
    // A close confirmed in the pumps above has released the surfaces.
    if (window->quitRequested || window->surfaces == nullptr) {
        return 0;
    }

    ScanVolume volume(window);
    volume.Setup(frameCount, kFrameWidth, kFrameHeight);
    window->surfaces->CreateSurface(kFrameWidth, kFrameHeight, 1, 24);
    if (!volume.CaptureFrames(player)) {
        return 0;
    }
    player.Close();
    if (!volume.SampleVolume()) {
        return 0;
    }
    volume.ExtractSurface();

    MeshModel model;
    model.Build(volume.positions, volume.normals, volume.vertexCount, volume.triangles, volume.triangleCount);
    Rasterizer rasterizer;
    rasterizer.SetTarget(static_cast<uint16_t*>(window->surfaces->SurfaceBits(0)), nullptr);

    rasterizer.mode = Flat;
    ViewerControls controls(window->keyDown);
    if (window->quitRequested) {
        return 1;
    }

    for (;;) {
        std::memset(window->surfaces->SurfaceBits(0), 0, kFrameWidth * kFrameHeight * 2);
        controls.Pass(window->rollHeld, window->turnHeld, window->keyDown, rasterizer.mode);
        model.SetRotation(controls.turnAngle, 0.0f, controls.rollAngle);
        model.Draw(rasterizer);
        window->surfaces->Present(0);
        if (!PumpMessages()) {
            return 0;
        }
        if (window->quitRequested) {
            return 1;
        }
    }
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
