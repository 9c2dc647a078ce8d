// A turn's frames as grey pictures (or as their difference from the empty
// turntable), read once, in order, through a frame source: frame k of F shows
// the object turned by 2 pi k / F. A closing frame that repeats the first is
// dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/frame_source.h"
#include "recon/background.h"

namespace recon {

// A pixel's grey level as the codecs weigh red, green and blue.
inline uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

// How much two grey frames of `count` pixels differ beyond what codecs add:
// the mean over pixels of how far each differs by more than a few levels.
double FrameDifference(const uint8_t* a, const uint8_t* b, size_t count);

// Whether a last frame that differs from the first by `closing` repeats it,
// given the differences between the video's neighbouring frames: well under
// the usual step (by a margin) means the same view again, not one more turn.
// `besideJoin`, the larger of the first frame's step and the last one's (0
// when unknown), narrows the margin where the outline hardly moves: there one
// more step of the turn is small too.
bool IsClosingFrame(double closing, std::vector<double> steps, double besideJoin);

// A few frames' colour, for the mesh's vertex colours: frame `frame` of the
// turn, each `step` x `step` block of its pixels averaged into one.
struct ColourFrame {
    int frame = 0;
    int step = 1;
    int width = 0;   // pixels kept per row: the frame's width / step, rounded up
    int height = 0;
    std::vector<uint8_t> rgb;  // rows from the top, red, green, blue
};

struct TurnFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> grey;  // one picture per frame read
    // The video frame each grey picture is: 0, 1, 2 ... unless frames were
    // skipped, which keeps every other frame's place in the turn.
    std::vector<int> frameNumbers;
    int videoFrames = 0;  // frames the video holds, skipped ones included
    bool closingFrameDropped = false;
    // Set before reading: a frame that does not decode is skipped instead of
    // failing the read. The first such frame's error, and how many were skipped.
    bool skipDamaged = false;
    std::string firstDamaged;
    int skipped = 0;
    // Set before reading: how many frames, evenly spread over the turn, keep
    // their colour (0: none), and in how many bytes at most all of them.
    int colourFramesWanted = 0;
    size_t colourBytesAllowed = size_t{96} << 20;
    std::vector<ColourFrame> colour;
    // Set before reading: the empty turntable, of the frames' size. Each
    // frame is then kept as its difference from it instead of its grey.
    const BackgroundPicture* background = nullptr;
};

enum class ReadOutcome { Done, Stopped, Failed };

// Reads every frame of `source`. `keepGoing(framesRead, frameCount)` is asked
// after each frame; false stops the read. Failed with *error set (one line)
// when a frame cannot be decoded (unless skipped; then when none can) or the
// video holds none.
ReadOutcome ReadTurn(video_frames::FrameSource& source, TurnFrames* turn,
                     const std::function<bool(int, int)>& keepGoing, std::string* error);

}  // namespace recon
