// The player's commands against the system's own digital-video device (and the
// POSIX layer's): open, length, frames painted in the scan's order as the ffmpeg
// tool decodes them, the refused seek past the last frame, close. The videos are made beforehand
// by tools/make_video.py into the directory ORVALE_SAMPLE_VIDEOS names, each
// NAME.avi with NAME.bgr, the ffmpeg tool's bgr24 decoding of it; without that
// directory the POSIX build makes them itself and the Windows build skips.
#include "platform/platform.h"
#include "video/avi_player.h"

#include "support/read_whole.h"
#ifndef _WIN32
#include "support/sample_video.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kWidth = 320;
const int kHeight = 240;
const size_t kFrameBytes = size_t(kWidth) * kHeight * 3;
const int kFrames = 12;  // of the videos made here

using test_support::ReadWhole;

// One video and every frame of it as decoded, rows from the top.
struct Sample {
    std::string path;
    std::vector<uint8_t> frames;
    int Count() const { return static_cast<int>(frames.size() / kFrameBytes); }
    const uint8_t* Frame(int i) const { return frames.data() + size_t(i) * kFrameBytes; }
};

// Empty `why` and a sample, or the reason to skip.
Sample Find(const std::string& codec, std::string* why) {
    Sample sample;
    if (const char* dir = std::getenv("ORVALE_SAMPLE_VIDEOS")) {
        sample.path = std::string(dir) + "/" + codec + ".avi";
        sample.frames = ReadWhole(std::string(dir) + "/" + codec + ".bgr");
        if (sample.frames.empty()) *why = "no " + codec + ".bgr in " + dir;
        return sample;
    }
#ifndef _WIN32
    static sample_video::TempDir made;
    if (!sample_video::ToolsAvailable()) {
        *why = "ffmpeg, ffprobe or python3 missing";
        return sample;
    }
    sample.path = made.File(codec + ".avi");
    if (!sample_video::Make(sample.path, codec, kFrames)) {
        *why = "the generator failed";
        return sample;
    }
    sample.frames = sample_video::DecodeBgr(sample.path);
#else
    *why = "ORVALE_SAMPLE_VIDEOS is not set";
#endif
    return sample;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Surface slot 1 as the scan makes it: 320 x 240, 24 bits, rows from the top.
struct CaptureDib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* pixels = nullptr;

    CaptureDib() {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        pixels = static_cast<uint8_t*>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~CaptureDib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    void Fill(uint8_t value) { std::memset(pixels, value, kFrameBytes); }
    // The first differing byte, or -1.
    long FirstDifference(const uint8_t* expected) const {
        for (size_t i = 0; i < kFrameBytes; ++i)
            if (pixels[i] != expected[i]) return static_cast<long>(i);
        return -1;
    }
};

class DeviceTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string why;
        sample_ = Find(GetParam(), &why);
        if (!why.empty()) GTEST_SKIP() << why;
        frames_ = sample_.Count();
        ASSERT_GE(frames_, 3);

        WNDCLASSA windowClass;
        std::memset(&windowClass, 0, sizeof windowClass);
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "OrvaleDeviceTest";
        RegisterClassA(&windowClass);
        owner_ = CreateWindowExA(0, "OrvaleDeviceTest", "Orvale", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
        dib_.reset(new CaptureDib);
        ASSERT_NE(dib_->pixels, nullptr);
    }
    void TearDown() override {
        dib_.reset();
        if (owner_ != nullptr) DestroyWindow(owner_);
    }

    Sample sample_;
    int frames_ = 0;  // N, as decoded
    HWND owner_ = nullptr;
    std::unique_ptr<CaptureDib> dib_;
};

// The scan's order: each frame once, from the first. (The system's device
// decodes only the frame it is sent to, so a jump over frames of a video with
// few key frames paints something else; jumps are the POSIX device's tests.)
TEST_P(DeviceTest, OpensCountsAndPaintsEveryFrameAsDecoded) {
    AviPlayer player(owner_, "Orvale");
    ASSERT_EQ(player.Open(sample_.path.c_str(), 0), 1);
    EXPECT_NE(player.deviceId, 0u);
    player.SendCommand400();  // no command of the device's; the scan goes on whatever it gives
    ASSERT_EQ(player.FrameCount(), frames_);
    for (int frame = 0; frame < frames_; ++frame) {
        SCOPED_TRACE(frame);
        dib_->Fill(0x5A);
        ASSERT_EQ(player.RenderFrame(dib_->dc, frame), 1);
        EXPECT_EQ(dib_->FirstDifference(sample_.Frame(frame)), -1);
    }
    EXPECT_EQ(player.Close(), 1);
}

// The length counts frames, so the last one is N - 1 and a seek to N fails
// with the device's "out of range": nothing is painted.
TEST_P(DeviceTest, TheFrameAtTheLengthIsRefused) {
    AviPlayer player(owner_, "Orvale");
    ASSERT_EQ(player.Open(sample_.path.c_str(), 0), 1);
    ASSERT_EQ(player.FrameCount(), frames_);
    for (int frame = 0; frame < frames_; ++frame) ASSERT_EQ(player.RenderFrame(dib_->dc, frame), 1) << frame;
    dib_->Fill(0x5A);
    EXPECT_EQ(player.RenderFrame(dib_->dc, frames_), 0);
    EXPECT_EQ(player.RenderFrame(dib_->dc, frames_ + 7), 0);
    for (size_t i = 0; i < kFrameBytes; ++i) ASSERT_EQ(dib_->pixels[i], 0x5A) << i;

    MCI_SEEK_PARMS seek;
    std::memset(&seek, 0, sizeof seek);
    seek.dwTo = frames_;
    EXPECT_EQ(mciSendCommandA(player.deviceId, MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)),
              static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
    // The device is still open on the last frame.
    EXPECT_EQ(player.RenderFrame(dib_->dc, frames_ - 1), 1);
}

TEST_P(DeviceTest, CloseForgetsTheDeviceOnce) {
    AviPlayer player(owner_, "Orvale");
    ASSERT_EQ(player.Open(sample_.path.c_str(), 0), 1);
    EXPECT_EQ(player.Close(), 1);
    EXPECT_EQ(player.deviceId, 0u);
    EXPECT_EQ(player.FrameCount(), 0);
    dib_->Fill(0x5A);
    EXPECT_EQ(player.RenderFrame(dib_->dc, 0), 0);
    EXPECT_EQ(dib_->pixels[0], 0x5A);
    EXPECT_EQ(player.Close(), 1);  // nothing left to close
    // A new open of the same file works after the close.
    ASSERT_EQ(player.Open(sample_.path.c_str(), 0), 1);
    EXPECT_EQ(player.FrameCount(), frames_);
}

TEST_P(DeviceTest, AMissingFileIsNotOpened) {
    AviPlayer player(owner_, "Orvale");
    std::string missing = sample_.path.substr(0, sample_.path.size() - 4) + "-missing.avi";
    EXPECT_EQ(player.Open(missing.c_str(), 0), 0);
    EXPECT_EQ(player.deviceId, 0u);
    EXPECT_EQ(player.FrameCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DeviceTest, testing::Values("cinepak", "msvideo1"));

}  // namespace
