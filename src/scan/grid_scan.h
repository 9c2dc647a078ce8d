// The grid method's run from a video to a mesh, in the stages both programs
// take: open the video, capture its frames, sample the grid, extract the
// surface. What differs between the window program and orvale-scan (how a
// stop shows, what is checked and shown between the stages) comes from the
// host.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "scan/scan_volume.h"

class AppWindow;
class AviPlayer;

// How a run ended. Stopped: the user or the system asked for the end.
enum class ScanEnd { Done, Stopped, Failed };

class GridScanHost {
public:
    virtual ~GridScanHost() = default;
    // The device would not open the video.
    virtual ScanEnd OpenFailed(std::string* why) = 0;
    // The device holds the video; its frames are not counted yet.
    virtual ScanEnd Opened(AviPlayer& player, std::string* why) = 0;
    // Frames 0 to frameCount are to be captured.
    virtual ScanEnd Counted(int frameCount, std::string* why) = 0;
    // Around the two long stages, for a progress display.
    virtual void Capturing(AviPlayer& /*player*/, int /*frameCount*/) {}
    virtual void Captured(bool /*done*/) {}
    virtual void Sampling() {}
    virtual void Sampled(bool /*done*/) {}
    // The capture could not draw every frame, the first being `frame`: a
    // damaged video. Called before the device is closed, which then reports
    // the damage as a failed step; the host may close it first.
    virtual ScanEnd Damaged(AviPlayer& /*player*/, int /*frame*/, std::string* /*why*/) { return ScanEnd::Done; }
    // The mesh is made; a last chance to notice a stop.
    virtual ScanEnd Extracted() { return ScanEnd::Done; }
};

class GridScan {
public:
    // The window gives the surfaces and the progress count; the device is
    // opened for deviceOwner, and its boxes carry deviceTitle.
    GridScan(AppWindow* window, HWND deviceOwner, const char* deviceTitle);

    // Where the frame files go; the current directory unless set.
    void SetFrameDirectory(const std::string& directory) { frameDirectory = directory; }

    // Runs the stages in order until one ends the run. On Failed, failure
    // says why in one line, where the run has words for it.
    ScanEnd Run(const char* video, GridScanHost& host);

    // The grid with the mesh once the run is done; its frame files go with it.
    std::unique_ptr<ScanVolume> volume;
    std::string failure;

private:
    ScanEnd Capture(AviPlayer& player, int frameCount, GridScanHost& host);

    AppWindow* window;
    HWND deviceOwner;
    const char* deviceTitle;
    std::string frameDirectory;
};
