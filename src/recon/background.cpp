/*
 * Makes one background picture from a video and measures how far pixels lie from such a picture's
 * colours. BackgroundFromVideo checks the video's size, holds a spread of its frames in memory and
 * takes a median for each colour byte. DifferenceFrom works on packed three-byte pixels and looks
 * its roots up in a table that all calls share.
 */
#include "recon/background.h"

#include <algorithm>
#include <cmath>

namespace recon {

namespace {

// The sum of three squared channel differences is at most 3 * 255^2.
constexpr int kMaxSquares = 3 * 255 * 255;

// Filled on the first call and kept. Differences of 30, 0, 0 sum to 900 squared, and the root of
// 900 / 3 is stored as 17.
const std::vector<uint8_t>& RootTable() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kMaxSquares + 1);
        for (int s = 0; s <= kMaxSquares; ++s)
            t[s] = static_cast<uint8_t>(std::min(255L, std::lround(std::sqrt(s / 3.0))));
        return t;
    }();
    return table;
}

}  // namespace

void DifferenceFrom(const uint8_t* rgb, const uint8_t* backgroundRgb, size_t count, uint8_t* difference) {
    const uint8_t* root = RootTable().data();
    for (size_t i = 0; i < count; ++i) {
        const int r = rgb[3 * i] - backgroundRgb[3 * i];
        const int g = rgb[3 * i + 1] - backgroundRgb[3 * i + 1];
        const int b = rgb[3 * i + 2] - backgroundRgb[3 * i + 2];
        difference[i] = root[r * r + g * g + b * b];
    }
}

bool BackgroundFromVideo(video_frames::FrameSource& source, const std::string& name, int width, int height,
                         BackgroundPicture* background, std::string* error) {
    const int count = source.FrameCount();
    if (source.Width() <= 0 || source.Height() <= 0 || count <= 0) {
        *error = "the background " + name + " holds no frames";
        return false;
    }
    if (source.Width() != width || source.Height() != height) {
        *error = "the background " + name + " is " + std::to_string(source.Width()) + " x " + std::to_string(source.Height()) +
                 ", the video's frames are " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const int used = std::min(count, kBackgroundFrames);
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<uint8_t>> frames(used, std::vector<uint8_t>(bytes));
    for (int i = 0; i < used; ++i) {
        // For 100 frames, 15 are used: i = 1 reads frame 6 and i = 14 frame 93. The product is
        // 64-bit so that a long video cannot overflow it.
        const int k = static_cast<int>(static_cast<int64_t>(i) * count / used);
        std::string why;
        if (!source.ReadFrame(k, frames[i].data(), &why)) {
            *error = why.empty() ? "frame " + std::to_string(k) + " of the background " + name + " cannot be decoded"
                                 : why;
            return false;
        }
    }
    // Written only once every frame is read, so a failure leaves *background as it was.
    background->width = width;
    background->height = height;
    background->rgb.resize(bytes);
    std::vector<uint8_t> values(used);
    for (size_t j = 0; j < bytes; ++j) {
        for (int i = 0; i < used; ++i) values[i] = frames[i][j];
        // This reorders values, which is why they are refilled for each byte. With an even number
        // of frames the upper middle one is taken: index 2 of 4.
        std::nth_element(values.begin(), values.begin() + used / 2, values.end());
        background->rgb[j] = values[used / 2];
    }
    return true;
}

}  // namespace recon
