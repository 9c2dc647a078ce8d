#include "video/avi_player.h"

#include "app/pump.h"

#include <cstring>

namespace {

// Caption words, code page 932.
const char kWordAcquire[] = "\x82\x60\x82\x75\x82\x68\x8a\x6d\x95\xdb";                  // "AVI acquire"
const char kWordRect[] = "\x82\x60\x82\x75\x82\x68\x83\x8c\x83\x4e\x83\x67\x90\xdd\x92\xe8";  // "AVI rectangle setting"
const char kWordPlay[] = "\x82\x60\x82\x75\x82\x68\x89\x89\x91\x74";                     // "AVI playback"
const char kWordReplay[] = "\x82\x60\x82\x75\x82\x68\x8d\xc4\x89\x89\x91\x74";           // "AVI replay"
const char kWordRelease[] = "\x82\x60\x82\x75\x82\x68\x8a\x4a\x95\xfa";                  // "AVI release"

const int kOpenAttempts = 5;
const DWORD kOpenPause = 250;

// The zeroed block that goes with command 0x400.
struct Block400 {
    BYTE bytes[12];
};

}  // namespace

AviPlayer::AviPlayer(HWND ownerWindow, const char* ownerTitle)
    : notifyMode(0), deviceId(0), ownerWindow(ownerWindow), ownerTitle(ownerTitle), playing(0), enabled(1) {}

AviPlayer::~AviPlayer() {
    if (deviceId != 0) {
        mciSendCommandA(deviceId, MCI_CLOSE, MCI_WAIT, 0);
    }
}

int AviPlayer::Open(const char* path, int notifyMode) {
    this->notifyMode = notifyMode;

    MCI_DGV_OPEN_PARMS open;
    std::memset(&open, 0, sizeof open);
    open.lpstrDeviceType = const_cast<char*>("AVIVideo");  // the block names it LPSTR; the device only reads it
    open.lpstrElementName = const_cast<char*>(path);
    open.dwStyle = WS_CHILD;
    open.hWndParent = ownerWindow;
    const DWORD_PTR flags = MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE | MCI_DGV_OPEN_WS | MCI_DGV_OPEN_PARENT;

    int attempt = 0;
    while (mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        Sleep(kOpenPause);
        if (++attempt == kOpenAttempts) {
            return 0;
        }
    }
    if (PumpMessages() == 0) {
        return 0;
    }
    deviceId = open.wDeviceID;
    return 1;
}

int AviPlayer::FrameCount() {
    if (deviceId == 0) {
        return 0;
    }
    MCI_STATUS_PARMS status;
    std::memset(&status, 0, sizeof status);
    status.dwCallback = reinterpret_cast<DWORD_PTR>(ownerWindow);
    status.dwItem = MCI_STATUS_LENGTH;
    if (mciSendCommandA(deviceId, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) != 0) {
        return 0;
    }
    return static_cast<int>(status.dwReturn);
}

int AviPlayer::RenderFrame(HDC dc, int frame) {
    if (deviceId == 0) {
        return 0;
    }
    MCI_SEEK_PARMS seek;
    std::memset(&seek, 0, sizeof seek);
    seek.dwCallback = reinterpret_cast<DWORD_PTR>(ownerWindow);
    seek.dwTo = static_cast<DWORD>(frame);
    if (mciSendCommandA(deviceId, MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)) != 0) {
        return 0;
    }
    MCI_DGV_UPDATE_PARMS update;
    std::memset(&update, 0, sizeof update);
    update.dwCallback = reinterpret_cast<DWORD_PTR>(ownerWindow);
    update.hDC = dc;
    mciSendCommandA(deviceId, MCI_UPDATE, MCI_DGV_UPDATE_HDC, reinterpret_cast<DWORD_PTR>(&update));
    return 1;
}

int AviPlayer::SendCommand400() {
    Block400 block;
    std::memset(&block, 0, sizeof block);
    return mciSendCommandA(deviceId, 0x400, MCI_NOTIFY | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&block)) != 0 ? 1 : 0;
}

int AviPlayer::Close() {
    if (deviceId == 0 || enabled == 0) {
        return 1;
    }
    MCIERROR code = mciSendCommandA(deviceId, MCI_CLOSE, MCI_WAIT, 0);
    if (code != 0) {
        WarnStep(ownerWindow, code, kWordRelease);
    }
    deviceId = 0;
    playing = 0;
    return 1;
}

int AviPlayer::Play(const char* path, int notifyMode, int x, int y, int width, int height) {
    if (enabled == 0) {
        return 1;
    }
    Close();
    if (Open(path, notifyMode) == 0) {
        WarnStep(ownerWindow, 0, kWordAcquire);
        enabled = 0;
        playing = 0;
        return 0;
    }

    MCI_DGV_PUT_PARMS put;
    std::memset(&put, 0, sizeof put);
    put.rc.left = x;
    put.rc.top = y;
    put.rc.right = width;
    put.rc.bottom = height;
    MCIERROR code = mciSendCommandA(deviceId, MCI_PUT, MCI_WAIT | MCI_DGV_RECT | MCI_DGV_PUT_WINDOW | MCI_DGV_PUT_CLIENT,
                                    reinterpret_cast<DWORD_PTR>(&put));
    const char* failedWord = nullptr;
    if (code != 0) {
        failedWord = kWordRect;
    } else {
        MCI_PLAY_PARMS play;
        std::memset(&play, 0, sizeof play);
        play.dwCallback = reinterpret_cast<DWORD_PTR>(ownerWindow);
        code = mciSendCommandA(deviceId, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
        if (code != 0) {
            failedWord = kWordPlay;
        }
    }
    if (failedWord != nullptr) {
        WarnStep(ownerWindow, code, failedWord);
        playing = 0;
        mciSendCommandA(deviceId, MCI_CLOSE, MCI_WAIT, 0);
        deviceId = 0;
        return 0;
    }
    playing = 1;
    return 1;
}

void AviPlayer::HandleNotify(HWND window, MCIDEVICEID deviceId) {
    if (deviceId != this->deviceId || playing == 0) {
        return;
    }
    if (notifyMode == 0) {
        Close();
    } else if (notifyMode == 1) {
        MCI_PLAY_PARMS play;
        std::memset(&play, 0, sizeof play);
        play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
        play.dwFrom = 0;
        MCIERROR code = mciSendCommandA(this->deviceId, MCI_PLAY, MCI_FROM | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
        if (code != 0) {
            WarnStep(window, code, kWordReplay);
        }
    }
}

// The warning of a failed step: the owner's title, a blank and the step's word.
void AviPlayer::WarnStep(HWND window, MCIERROR code, const char* word) const {
    char caption[256];
    wsprintfA(caption, "%s %s", ownerTitle, word);
    ShowMciError(window, code, caption);
}

int AviPlayer::ShowMciError(HWND window, MCIERROR code, const char* caption) {
    char text[256];
    text[0] = '\0';
    mciGetErrorStringA(code, text, 255);
    return MessageBoxA(window, text, caption, MB_ICONWARNING);
}
