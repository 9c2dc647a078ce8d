// From grey frames to silhouettes: the threshold that tells the object from
// the background, the mask cleaned of codec noise, and the outline placed
// between pixels from the grey levels of its anti-aliased edge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recon/silhouette.h"

namespace recon {

// How many pixels of each grey level (0..255) a set of frames holds.
using GreyHistogram = std::array<uint64_t, 256>;
void AddToHistogram(const uint8_t* grey, size_t count, GreyHistogram* histogram);

// Otsu's threshold: the level t that best splits the histogram into the
// classes <= t and > t (largest between-class variance). A histogram of one
// level only gives that level.
int OtsuThreshold(const GreyHistogram& histogram);

// The threshold chosen from the frames themselves: half way from the
// background's level to Otsu's threshold. Otsu's split lies between the
// background and the object's usual level; the object's rim, lit at a grazing
// angle, is darker than that, and the mask must hold it.
int AutomaticThreshold(const GreyHistogram& histogram);

// The grey levels of what lies at or below the threshold: their mean, and how
// far its pixels stray from it (standard deviation).
struct BackgroundLevel {
    double mean = 0;
    double spread = 0;
};
BackgroundLevel BackgroundOf(const GreyHistogram& histogram, int threshold);

// Pixels brighter than `threshold` (1) or not (0), cleaned of what codecs add:
// bright specks far from anything larger are dropped, and small dark holes
// that do not reach the frame's border are filled. Thin parts stay: a piece
// within two pixels of others counts with them.
std::vector<uint8_t> ObjectMask(const uint8_t* grey, int width, int height, int threshold);

// Specks and holes up to this many pixels are taken for noise.
constexpr int kNoiseArea = 16;

// The silhouette of one grey frame: the cleaned mask's outline, placed between
// pixels by the coverage that the edge's grey levels show (background level
// to the object's level beside the edge), as a signed distance. When `grey`
// is the difference from a background picture, the frame's colours and the
// background's (`rgb`, `backgroundRgb`) place the edge instead.
Silhouette MakeSilhouette(const uint8_t* grey, int width, int height, int threshold,
                          const BackgroundLevel& background, const uint8_t* rgb = nullptr,
                          const uint8_t* backgroundRgb = nullptr);

// Whether the silhouettes cannot be an object on a turntable: in every frame
// they reach both the left and the right side, or cover nearly all of it. A
// threshold that catches part of a busy backdrop gives such silhouettes, as
// does a background picture that does not match the frames.
bool SilhouettesFillTheFrame(const std::vector<Silhouette>& silhouettes);

}  // namespace recon
