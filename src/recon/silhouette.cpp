#include "recon/silhouette.h"

#include <cmath>

namespace recon {

namespace {

constexpr float kUnit = 256.0f;
constexpr int16_t kOutside = static_cast<int16_t>(Silhouette::kReach * kUnit);

}  // namespace

Silhouette::Silhouette(int width, int height)
    : width_(width), height_(height), distance_(static_cast<size_t>(width) * height, kOutside) {}

float Silhouette::At(int c, int r) const {
    return distance_[static_cast<size_t>(r) * width_ + c] * (1.0f / kUnit);
}

void Silhouette::Set(int c, int r, float distance) {
    if (!(distance < kReach)) distance = kReach;  // NaN too: outside
    if (distance < -kReach) distance = -kReach;
    // Half away from zero, as lround, without its call.
    const float scaled = distance * kUnit;
    distance_[static_cast<size_t>(r) * width_ + c] = static_cast<int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}

float Silhouette::Sample(double u, double v) const {
    // Beyond the top and bottom rows the picture blends into a row of kReach
    // one pixel out, so an object cut by the frame's edge still closes there.
    if (!(v > -1.0 && v < height_) || !(u == u) || width_ <= 0) return kReach;
    if (u < 0) u = 0;
    if (u > width_ - 1) u = width_ - 1;
    const int c0 = static_cast<int>(u);
    const int c1 = c0 + 1 < width_ ? c0 + 1 : c0;
    const float fu = static_cast<float>(u - c0);
    const int r0 = static_cast<int>(std::floor(v));
    const float fv = static_cast<float>(v - r0);
    auto row = [&](int r) {
        if (r < 0 || r >= height_) return kReach;
        const int16_t* line = &distance_[static_cast<size_t>(r) * width_];
        return (line[c0] + (line[c1] - line[c0]) * fu) * (1.0f / kUnit);
    };
    const float top = row(r0);
    const float bottom = row(r0 + 1);
    return top + (bottom - top) * fv;
}

bool Silhouette::Extent(int* left, int* right, int* top, int* bottom) const {
    int l = width_, rt = -1, t = height_, b = -1;
    for (int r = 0; r < height_; ++r) {
        const int16_t* line = &distance_[static_cast<size_t>(r) * width_];
        for (int c = 0; c < width_; ++c) {
            if (line[c] >= 0) continue;
            if (c < l) l = c;
            if (c > rt) rt = c;
            if (r < t) t = r;
            b = r;
        }
    }
    if (b < 0) return false;
    *left = l;
    *right = rt;
    *top = t;
    *bottom = b;
    return true;
}

}  // namespace recon
