// Frames at the video's own size through the FFmpeg decoder that the
// digital-video device also reads through.
#include "platform/frame_source.h"

#include "video_decoder.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace video_frames {
namespace {

// Serves single frames of an opened video as packed RGB, three bytes a pixel with no gap between
// rows. OpenFrameSource opens the decoder and either hands it to a DecodedFrames, which then owns
// it, or turns the open error into a message and returns null. Each ReadFrame seeks the decoder
// first and then converts the picture it stands on, so the seek must succeed before any pixels are
// written. The calls on one object share the decoder's position and one scratch buffer.
class DecodedFrames : public FrameSource {
public:
    DecodedFrames(std::string path, std::unique_ptr<posix::VideoDecoder> video)
        : path_(std::move(path)), video_(std::move(video)) {}

    int Width() const override { return video_->Width(); }
    int Height() const override { return video_->Height(); }
    int FrameCount() const override { return video_->FrameCount(); }

    // rgb must have room for Width() * Height() * 3 bytes. error is written without a null check
    // on every failure and left untouched on success.
    bool ReadFrame(int index, uint8_t* rgb, std::string* error) override {
        if (index < 0 || index >= FrameCount()) {
            *error = path_ + ": no frame " + std::to_string(index) + " (the video has " +
                     std::to_string(FrameCount()) + ")";
            return false;
        }
        // The frame count can exceed what the stream really holds, so after a failed seek
        // FramesInStream tells a stream that ends early from a single bad frame.
        if (!video_->SeekTo(index)) {
            *error = path_ + " is damaged: " +
                     (index >= video_->FramesInStream() ? "its stream ends before frame " + std::to_string(index)
                                                        : "frame " + std::to_string(index) + " does not decode");
            return false;
        }
        int width = Width(), height = Height();
        size_t row = static_cast<size_t>(width) * 3;
        using Pixels = posix::VideoDecoder::Pixels;
        // The converter wants rows and their start aligned to 16 bytes, works
        // in steps of 8 pixels (on rows too short for the last step it leaves
        // the last pixels out), and may write a little past the last row:
        // other widths go through a buffer of rows with that room.
        bool converted;
        // Since 3 and 16 share no factor, row is a multiple of 16 only when the width is.
        if (row % 16 == 0 && reinterpret_cast<uintptr_t>(rgb) % 16 == 0) {
            converted = video_->ConvertInto(rgb, static_cast<int>(row), width, height, Pixels::Rgb);
        } else {
            // Rounds the width up to 16 pixels, 48 bytes each: width 100 has rows of 300 bytes and
            // a stride of 7 * 48 = 336.
            size_t stride = (static_cast<size_t>(width) + 15) / 16 * 48;
            // 64 bytes are room past the last row; the other 16 cover the shift below, which is at
            // most 15.
            padded_.resize(stride * height + 64 + 16);
            // Taken after the resize, which may move the data. An address ending in 8 shifts by 8;
            // an aligned one by (16 - 0) % 16 = 0.
            uint8_t* rows = padded_.data() + (16 - reinterpret_cast<uintptr_t>(padded_.data()) % 16) % 16;
            converted = video_->ConvertInto(rows, static_cast<int>(stride), width, height, Pixels::Rgb);
            // Drops the padding of each row; after a failed conversion rgb stays as it was.
            for (int y = 0; converted && y < height; ++y) {
                std::memcpy(rgb + y * row, rows + y * stride, row);
            }
        }
        if (!converted) {
            *error = path_ + ": frame " + std::to_string(index) + " cannot be converted";
        }
        return converted;
    }

private:
    std::string path_;
    std::unique_ptr<posix::VideoDecoder> video_;
    // Kept between calls so that later frames can reuse its memory.
    std::vector<uint8_t> padded_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, std::string* error) {
    using OpenError = posix::VideoDecoder::OpenError;
    // If Open fails without giving a reason, None falls to the default message below.
    OpenError why = OpenError::None;
    int systemError = 0;
    auto video = posix::VideoDecoder::Open(path.c_str(), &why, &systemError);
    if (video != nullptr) {
        return std::make_unique<DecodedFrames>(path, std::move(video));
    }
    switch (why) {
    case OpenError::NotFound:
        *error = path + ": no such file";
        break;
    case OpenError::Unreadable:
        *error = path + ": cannot be read: " + std::strerror(systemError);
        break;
    case OpenError::Directory:
        *error = path + ": is a directory, not a video";
        break;
    case OpenError::NotRegular:
        *error = path + ": not a regular file (a FIFO or device), not a video";
        break;
    case OpenError::NoFrames:
        *error = path + ": the video holds no frames";
        break;
    case OpenError::OutOfMemory:
        *error = path + ": the video is too large to open";
        break;
    default:
        *error = path + ": not a video that can be decoded";
        break;
    }
    return nullptr;
}

}  // namespace video_frames
