// One MCI digital-video device with an AVI file open: the scan's frame source.
#pragma once

#include "platform/platform.h"

class AviPlayer {
public:
    AviPlayer(HWND ownerWindow, const char* ownerTitle);
    ~AviPlayer();
    AviPlayer(const AviPlayer&) = delete;
    AviPlayer& operator=(const AviPlayer&) = delete;

    int Open(const char* path, int notifyMode);
    int FrameCount();
    int RenderFrame(HDC dc, int frame);
    int SendCommand400();
    int Close();
    static int ShowMciError(HWND window, MCIERROR code, const char* caption);

    // Kept for the player's full interface (playback in a child window,
    // restarted on each notification); neither program calls these.
    int Play(const char* path, int notifyMode, int x, int y, int width, int height);
    void HandleNotify(HWND window, MCIDEVICEID deviceId);

    int notifyMode;
    MCIDEVICEID deviceId;
    HWND ownerWindow;
    const char* ownerTitle;
    int playing;
    int enabled;

private:
    void WarnStep(HWND window, MCIERROR code, const char* word) const;
};
