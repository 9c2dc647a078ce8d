// The empty turntable behind the object: a picture of it taken with the same
// camera, and each frame's difference from it, which stands in for the grey
// level when the backdrop is not plainly darker than the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/frame_source.h"

namespace recon {

struct BackgroundPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows from the top, red, green, blue
};

// How far each of `count` pixels lies from the background's colour: the
// length of the red, green, blue difference over the square root of 3, so
// that a grey step of n levels is n. It grows in proportion to how much of a
// pixel the object covers, as grey levels do on black.
void DifferenceFrom(const uint8_t* rgb, const uint8_t* backgroundRgb, size_t count, uint8_t* difference);

// Frames of the empty turntable read at most this many, spread evenly over
// the video.
constexpr int kBackgroundFrames = 15;

// The background from a video of the empty turntable: the per-pixel median of
// up to kBackgroundFrames frames, so that noise and a passing shadow drop
// out. Its size must be width x height (the scanned video's), checked before
// any frame is read. False with *error set (one line naming `name`)
// otherwise.
bool BackgroundFromVideo(video_frames::FrameSource& source, const std::string& name, int width, int height,
                         BackgroundPicture* background, std::string* error);

}  // namespace recon
