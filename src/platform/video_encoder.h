// Frames encoded into a video file's bytes, outside the Win32 subset: what
// orvale-scan's turning preview is written through. On POSIX it is FFmpeg's
// encoders; on Windows there are none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace video_frames {

enum class VideoFormat { Gif, Mp4, WebM };

// Whether this build can encode at all.
bool CanEncodeVideo();

struct EncodedVideo {
    std::string bytes;  // the whole file
    std::string codec;  // the encoder that made it, as FFmpeg names it
};

// Each frame is `height` rows from the top of `width` pixels of red, green,
// blue. GIF: one palette for all frames, made from their colours (a frame of
// 255 colours or fewer besides black comes back exact), looping for ever.
// MP4: H.264 (MPEG-4 part 2 where there is no H.264 encoder); WebM: VP9 (else
// VP8); both 4:2:0 as browsers play them. False with *error set (one line).
bool EncodeVideo(VideoFormat format, int width, int height, int framesPerSecond,
                 const std::vector<std::vector<uint8_t>>& frames, EncodedVideo* out, std::string* error);

}  // namespace video_frames
