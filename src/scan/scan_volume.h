// The scan: the voxel grid filled from a video through its frame files.
// Frames are stored one raw file per frame ("%04d.tmp": 230400 bytes of BGR
// pixels, rows from the top) and read back one pixel per voxel.
#pragma once

#include <string>
#include <vector>

#include "scan/voxel_grid.h"

#include <cstdio>

class AppWindow;
class AviPlayer;

class ScanVolume : public VoxelGrid {
public:
    explicit ScanVolume(AppWindow* appWindow);
    // Removes the frame files that this scan created, and only those.
    ~ScanVolume();
    ScanVolume(const ScanVolume&) = delete;
    ScanVolume& operator=(const ScanVolume&) = delete;

    // The fixed 32 x 24 x 24 grid with cell 10, and the video's frame size and
    // count (frames 0 to frameCount are stored). 0 if the mesh buffers could
    // not be made.
    int Setup(int frameCount, int frameWidth, int frameHeight);

    // Where the frame files go; the current directory unless set. Call before
    // CaptureFrames.
    void SetFrameDirectory(const char* directory);

    // Draws frames 0 to frameCount through the player into surface slot 1,
    // shows each and stores it. 1 when done or stopped with Esc; 0 on the quit
    // message, or when a frame file could not be made or written (the user has
    // been told, and the files of this capture are gone).
    int CaptureFrames(AviPlayer& player);

    // Loads the frame's file into slot 1 and returns the mean of the three
    // bytes at byteOffset, rounded down. A frame that cannot be read whole
    // reads as dark: 0. Files stay open for the next reads until sampling ends.
    int ReadFrameGrey(int byteOffset, int frameIndex);

    // Fills density and inside from the frame files. 1 when done or stopped
    // with Esc (voxels not reached are grey 0, outside); 0 on the quit message.
    int SampleVolume();

    // Marching cubes into the mesh buffers; always 1.
    int ExtractSurface();

    // Closes the frame files that reading keeps open.
    void CloseFrameFiles();

    // The message of the last capture failure ("" if none), for a caller
    // without a window.
    const char* FailureText() const { return failureText.c_str(); }

    AppWindow* appWindow;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t frameCount;
    int32_t framesCaptured;
    // The first frame the device could not draw in the last capture (the
    // capture slot then kept the frame before it); -1 when it drew them all.
    int firstUndrawnFrame = -1;

private:
    std::string FramePath(int frameIndex) const;
    void ReportFailure(const std::string& text);
    bool FramesFit(size_t frameBytes);
    void RemoveCreatedFiles();
    FILE* OpenFrame(int frameIndex);

    std::string frameDirectory;
    std::vector<int> createdFrames;
    std::string failureText;

    // Open frame files for reading: a sampled slice needs at most one frame
    // per grid column, so this many keep every slice's frames open.
    static const int kOpenFrames = 40;
    struct OpenFrameFile {
        int frameIndex;
        FILE* file;
    };
    OpenFrameFile openFrames[kOpenFrames];
    int nextOpenFrame;
};
