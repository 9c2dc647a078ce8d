// Frames through the system's digital-video device ("AVIVideo"), drawn one at
// a time into a memory DIB at the video's own size when the device reports it
// (else 320 x 240).
//
// The device decodes only the frame it is sent to, so a frame is right only
// when the one before it was drawn last (or it is a key frame, which the
// device does not tell): any read but the next one steps there from frame 0.
#include "platform/frame_source.h"

#include <windows.h>
#include <mmsystem.h>
#include <digitalv.h>

#include <cstring>

namespace video_frames {
namespace {

const int kFallbackWidth = 320;
const int kFallbackHeight = 240;

class DeviceFrames : public FrameSource {
public:
    DeviceFrames(std::string path, MCIDEVICEID device) : path_(std::move(path)), device_(device) {}

    ~DeviceFrames() override {
        if (dc_ != nullptr) {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_ != nullptr) {
            DeleteObject(bitmap_);
        }
        mciSendCommandA(device_, MCI_CLOSE, MCI_WAIT, 0);
    }

    // The length, the size and the bitmap; false with *error set.
    bool Start(std::string* error) {
        MCI_SET_PARMS set;
        std::memset(&set, 0, sizeof set);
        set.dwTimeFormat = MCI_FORMAT_FRAMES;
        mciSendCommandA(device_, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&set));

        MCI_STATUS_PARMS status;
        std::memset(&status, 0, sizeof status);
        status.dwItem = MCI_STATUS_LENGTH;
        if (mciSendCommandA(device_, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)) != 0 ||
            status.dwReturn == 0 || status.dwReturn > 0x7fffffff) {
            *error = path_ + ": the video holds no frames";
            return false;
        }
        count_ = static_cast<int>(status.dwReturn);

        // The source rectangle's right and bottom are its width and height.
        MCI_DGV_RECT_PARMS where;
        std::memset(&where, 0, sizeof where);
        width_ = kFallbackWidth;
        height_ = kFallbackHeight;
        if (mciSendCommandA(device_, MCI_WHERE, MCI_WAIT | MCI_DGV_WHERE_SOURCE, reinterpret_cast<DWORD_PTR>(&where)) ==
                0 &&
            where.rc.right > 0 && where.rc.bottom > 0 && where.rc.right <= 16384 && where.rc.bottom <= 16384) {
            width_ = where.rc.right;
            height_ = where.rc.bottom;
        }
        MCI_DGV_PUT_PARMS put;
        std::memset(&put, 0, sizeof put);
        put.rc.right = width_;
        put.rc.bottom = height_;
        mciSendCommandA(device_, MCI_PUT, MCI_WAIT | MCI_DGV_RECT | MCI_DGV_PUT_DESTINATION,
                        reinterpret_cast<DWORD_PTR>(&put));

        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap_ = dc_ != nullptr ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &memory, nullptr, 0) : nullptr;
        if (bitmap_ == nullptr || memory == nullptr) {
            *error = path_ + ": no memory for a frame of " + std::to_string(width_) + " x " + std::to_string(height_);
            return false;
        }
        old_ = SelectObject(dc_, bitmap_);
        pixels_ = static_cast<const uint8_t*>(memory);
        stride_ = (width_ * 3 + 3) / 4 * 4;
        return true;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override { return count_; }

    bool ReadFrame(int index, uint8_t* rgb, std::string* error) override {
        if (index < 0 || index >= count_) {
            *error = path_ + ": no frame " + std::to_string(index) + " (the video has " + std::to_string(count_) + ")";
            return false;
        }
        if (index != drawn_) {
            for (int k = index == drawn_ + 1 ? index : 0; k <= index; ++k) {
                if (!Draw(k)) {
                    *error = path_ + ": frame " + std::to_string(k) + " cannot be decoded";
                    return false;
                }
            }
        }
        for (int y = 0; y < height_; ++y) {
            const uint8_t* from = pixels_ + static_cast<size_t>(y) * stride_;
            uint8_t* to = rgb + static_cast<size_t>(y) * width_ * 3;
            for (int x = 0; x < width_; ++x, from += 3, to += 3) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
        return true;
    }

private:
    // Seeks to frame k and draws it into the bitmap.
    bool Draw(int k) {
        drawn_ = -1;
        MCI_SEEK_PARMS seek;
        std::memset(&seek, 0, sizeof seek);
        seek.dwTo = static_cast<DWORD>(k);
        if (mciSendCommandA(device_, MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)) != 0) {
            return false;
        }
        MCI_DGV_UPDATE_PARMS update;
        std::memset(&update, 0, sizeof update);
        update.hDC = dc_;
        if (mciSendCommandA(device_, MCI_UPDATE, MCI_DGV_UPDATE_HDC, reinterpret_cast<DWORD_PTR>(&update)) != 0) {
            return false;
        }
        drawn_ = k;
        return true;
    }

    std::string path_;
    MCIDEVICEID device_;
    int count_ = 0;
    int width_ = 0;
    int height_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    const uint8_t* pixels_ = nullptr;
    int stride_ = 0;
    int drawn_ = -1;  // the frame the bitmap holds
};

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, std::string* error) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        *error = path + ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
                             ? ": no such file"
                             : ": cannot be read");
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *error = path + ": is a directory, not a video";
        return nullptr;
    }
    MCI_DGV_OPEN_PARMS open;
    std::memset(&open, 0, sizeof open);
    open.lpstrDeviceType = const_cast<char*>("AVIVideo");  // the block names it LPSTR; the device only reads it
    open.lpstrElementName = const_cast<char*>(path.c_str());
    if (mciSendCommandA(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_ELEMENT | MCI_OPEN_TYPE, reinterpret_cast<DWORD_PTR>(&open)) !=
        0) {
        *error = path + ": not a video the system's video device can play";
        return nullptr;
    }
    auto frames = std::make_unique<DeviceFrames>(path, open.wDeviceID);
    if (!frames->Start(error)) {
        return nullptr;
    }
    return frames;
}

}  // namespace video_frames
