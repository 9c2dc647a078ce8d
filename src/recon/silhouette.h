// The object's outline in one frame, as a signed distance in pixels: negative
// inside the object, positive outside, truncated to +-kReach.
#pragma once

#include <cstdint>
#include <vector>

namespace recon {

class Silhouette {
public:
    static constexpr float kReach = 8.0f;  // pixels

    Silhouette() = default;
    Silhouette(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The distance at pixel centre (c, r), as stored.
    float At(int c, int r) const;
    void Set(int c, int r, float distance);

    // The distance at image point (u, v), bilinear between pixel centres. Past
    // the top or bottom row the point is outside: the rows -1 and Height() read
    // kReach, so the value blends to kReach within one pixel; past the left or
    // right column the nearest column's value holds. A non-finite point is
    // outside.
    float Sample(double u, double v) const;

    // The columns and rows that hold any inside pixel; false when none does.
    bool Extent(int* left, int* right, int* top, int* bottom) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<int16_t> distance_;  // 1/256 pixel
};

}  // namespace recon
