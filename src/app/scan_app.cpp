#include "app/scan_app.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "app/app_window.h"
#include "app/command_line.h"
#include "app/pump.h"
#include "app/viewer_controls.h"
#include "common/frame_size.h"
#include "gfx/surface_set.h"
#include "scan/grid_scan.h"
#include "video/avi_player.h"
#include "view/mesh_model.h"
#include "view/rasterizer.h"
#include "view/sine_table.h"

namespace {

// The window program around the scan's stages: its window owns the device,
// the title shows the frame count, and every way out that is not done ends
// in the idle window without a word of its own (the device's and the store's
// boxes have spoken already).
class WindowHost : public GridScanHost {
public:
    explicit WindowHost(AppWindow* window) : window(window) {}

    ScanEnd OpenFailed(std::string*) override { return ScanEnd::Failed; }
    ScanEnd Opened(AviPlayer&, std::string*) override {
        PumpMessages();
        return ScanEnd::Done;
    }
    ScanEnd Counted(int frameCount, std::string*) override {
        char text[256];
        // "分割数%d" (number of divisions)
        wsprintfA(text, "\x95\xaa\x8a\x84\x90\x94%d", frameCount);
        SetWindowTextA(window->hwnd, text);
        PumpMessages();
        // A close confirmed in the pumps above has released the surfaces.
        if (window->quitRequested || window->surfaces == nullptr) {
            return ScanEnd::Stopped;
        }
        return ScanEnd::Done;
    }

private:
    AppWindow* window;
};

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

    GridScan scan(window, window->hwnd, window->title);
    WindowHost host(window);
    if (scan.Run(path.c_str(), host) != ScanEnd::Done) {
        return 0;
    }
    const ScanVolume& volume = *scan.volume;

    MeshModel model;
    model.Build(volume.positions, volume.normals, volume.vertexCount, volume.triangles, volume.triangleCount);
    Rasterizer rasterizer;
    rasterizer.SetTarget(static_cast<uint16_t*>(window->surfaces->SurfaceBits(0)), nullptr);

    rasterizer.mode = FillMode::Flat;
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
