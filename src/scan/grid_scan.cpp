/*
 * Takes a video through opening, frame capture, sampling and surface extraction, asking the host
 * between stages whether to go on. Each stage needs the one before it: capture writes frame files
 * while the device is open, sampling reads them into the grid, and extraction works on that grid.
 * An answer other than Done from the host or the capture ends the run and becomes its result.
 */
#include "scan/grid_scan.h"

#include <new>

#include "app/app_window.h"
#include "common/frame_size.h"
#include "gfx/surface_set.h"
#include "video/avi_player.h"

GridScan::GridScan(AppWindow* window, HWND deviceOwner, const char* deviceTitle)
    : window(window), deviceOwner(deviceOwner), deviceTitle(deviceTitle) {}

ScanEnd GridScan::Run(const char* video, GridScanHost& host) {
    failure.clear();
    volume.reset();
    // The device is closed once the frames are stored; nothing later needs it.
    AviPlayer player(deviceOwner, deviceTitle);
    if (player.Open(video, 0) == 0) {
        return host.OpenFailed(&failure);
    }
    ScanEnd end = host.Opened(player, &failure);
    if (end != ScanEnd::Done) {
        return end;
    }
    player.SendCommand400();
    int frameCount = player.FrameCount();
    end = host.Counted(frameCount, &failure);
    if (end != ScanEnd::Done) {
        return end;
    }
    end = Capture(player, frameCount, host);
    // Capture returns Done only with volume set, so it can be used here.
    if (end == ScanEnd::Done && volume->firstUndrawnFrame >= 0) {
        end = host.Damaged(player, volume->firstUndrawnFrame, &failure);
    }
    if (end != ScanEnd::Done) {
        return end;
    }
    player.Close();

    host.Sampling();
    // Esc during sampling also gives 1, so a partly filled grid still goes on to extraction.
    int sampled = volume->SampleVolume();
    host.Sampled(sampled != 0);
    if (sampled == 0) {
        return ScanEnd::Stopped;
    }
    volume->ExtractSurface();
    return host.Extracted();
}

ScanEnd GridScan::Capture(AviPlayer& player, int frameCount, GridScanHost& host) {
    // A confirmed close releases the surfaces.
    if (window->surfaces == nullptr) {
        return ScanEnd::Stopped;
    }
    volume.reset(new (std::nothrow) ScanVolume(window));
    // 24 bits a pixel match the three bytes a pixel that CaptureFrames stores.
    if (!volume || volume->Setup(frameCount, kFrameWidth, kFrameHeight) == 0 ||
        window->surfaces->CreateSurface(kFrameWidth, kFrameHeight, 1, 24) == 0) {
        volume.reset();
        failure = "out of memory";
        return ScanEnd::Failed;
    }
    if (!frameDirectory.empty()) {
        volume->SetFrameDirectory(frameDirectory.c_str());
    }
    host.Capturing(player, frameCount);
    int captured = volume->CaptureFrames(player);
    host.Captured(captured != 0);
    if (captured == 0) {
        // The volume has said why when it was not a stop.
        failure = volume->FailureText();
        return failure.empty() ? ScanEnd::Stopped : ScanEnd::Failed;
    }
    return ScanEnd::Done;
}
