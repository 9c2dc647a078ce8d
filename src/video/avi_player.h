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
    int Play(const char* path, int notifyMode, int x, int y, int width, int height);
    void HandleNotify(HWND window, MCIDEVICEID deviceId);
    static int ShowMciError(HWND window, MCIERROR code, const char* caption);

    int notifyMode;
    MCIDEVICEID deviceId;
    HWND ownerWindow;
    const char* ownerTitle;
    int playing;
    int enabled;

private:
    void WarnStep(HWND window, MCIERROR code, const char* word) const;
};
