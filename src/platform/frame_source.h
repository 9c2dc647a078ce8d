// Decoded video frames at the video's own size, outside the Win32 subset: the
// hull method reads its frames through this. On POSIX it is the FFmpeg decoder
// that the digital-video device also uses (any codec FFmpeg reads; any order
// of reads is exact, in order is cheapest). On Windows it is the system's
// video device: frames are 320 x 240 when the device does not tell the
// video's size, and a read out of order steps there from frame 0.
//
// A source is for one thread at a time; sources of one file are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace video_frames {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The size of every frame, in pixels.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // How many frames the video holds.
    virtual int FrameCount() const = 0;

    // Frame `index` (0 .. FrameCount() - 1) into `rgb`: Height() rows from the
    // top, Width() * 3 bytes each, red, green, blue. Frames are cheapest read in
    // order. False with *error set (one line naming the file and the frame)
    // when the frame cannot be decoded.
    virtual bool ReadFrame(int index, uint8_t* rgb, std::string* error) = 0;
};

// Opens a video file. Null with *error set (one line, naming the path) when it
// cannot be opened or holds no video.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, std::string* error);

}  // namespace video_frames
