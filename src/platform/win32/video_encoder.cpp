// The Windows build has no video encoders.
#include "platform/video_encoder.h"

namespace video_frames {

bool CanEncodeVideo() { return false; }

bool EncodeVideo(VideoFormat, int, int, int, const std::vector<std::vector<uint8_t>>&, EncodedVideo*,
                 std::string* error) {
    *error = "videos cannot be written on Windows";
    return false;
}

}  // namespace video_frames
