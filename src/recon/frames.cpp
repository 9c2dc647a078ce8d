#include "recon/frames.h"

#include <algorithm>
#include <cstdlib>

namespace recon {

namespace {

// Differences up to this many levels are taken for codec noise.
constexpr int kNoiseLevels = 6;

}  // namespace

double FrameDifference(const uint8_t* a, const uint8_t* b, size_t count) {
    if (count == 0) return 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = std::abs(a[i] - b[i]) - kNoiseLevels;
        if (d > 0) sum += static_cast<uint64_t>(d);
    }
    return static_cast<double>(sum) / static_cast<double>(count);
}

bool IsClosingFrame(double closing, std::vector<double> steps) {
    if (steps.size() < 2) return false;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const double usual = steps[steps.size() / 2];
    return closing < 0.3 * usual;
}

ReadOutcome ReadTurn(video_frames::FrameSource& source, TurnFrames* turn,
                     const std::function<bool(int, int)>& keepGoing, std::string* error) {
    const int width = source.Width(), height = source.Height(), count = source.FrameCount();
    if (width <= 0 || height <= 0 || count <= 0) {
        *error = "the video holds no frames";
        return ReadOutcome::Failed;
    }
    turn->width = width;
    turn->height = height;
    turn->grey.clear();
    turn->closingFrameDropped = false;
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> rgb(pixels * 3);
    std::vector<double> steps;
    for (int k = 0; k < count; ++k) {
        std::string why;
        if (!source.ReadFrame(k, rgb.data(), &why)) {
            *error = "frame " + std::to_string(k) + " cannot be decoded" + (why.empty() ? "" : ": " + why);
            return ReadOutcome::Failed;
        }
        std::vector<uint8_t> grey(pixels);
        for (size_t i = 0; i < pixels; ++i) grey[i] = GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        if (k > 0) steps.push_back(FrameDifference(turn->grey.back().data(), grey.data(), pixels));
        turn->grey.push_back(std::move(grey));
        if (keepGoing && !keepGoing(k + 1, count)) return ReadOutcome::Stopped;
    }
    if (count >= 3) {
        const double closing = FrameDifference(turn->grey.front().data(), turn->grey.back().data(), pixels);
        if (IsClosingFrame(closing, steps)) {
            turn->grey.pop_back();
            turn->closingFrameDropped = true;
        }
    }
    return ReadOutcome::Done;
}

}  // namespace recon
