// The field is worked out coarse to fine. A frame's value is the silhouette's
// distance, which changes by about one pixel per pixel (bilinear between
// pixels: at most sqrt 2), turned into cells by the local scale, so the whole
// field changes by at most kSlope cells per cell (more for a pinhole, whose
// rays spread). Each frame's distance map has levels of least and greatest
// values over tiles, so a block's image gives bounds on its values in that
// frame: a block outside by more than the slope in one frame, or inside by
// more in all, holds no crossed edge and keeps one value. Marching cubes
// reads exact values only at the ends of crossed edges, which for a distance
// lie within a cell of 0, so values are stored truncated to +-1 cell. A point
// outside in one frame is outside: its remaining frames are not looked at.
#include "recon/carve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "recon/carve_bounds.h"
#include "recon/hull_field.h"
#include "recon/parallel.h"

namespace recon {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kB = BlockField::kBlock;
constexpr double kSlope = kCarveSlope;
// Where the outline may lie beyond the centre of the last inside pixel.
constexpr double kOutlineMargin = 1.0;
// Points added beyond the silhouettes' extent on every side.
constexpr int kPadding = 2;

// One frame's distance map, cropped to the object and a border wider than
// the distance's reach (everything beyond holds kReach), with the rows just
// past the frame's top and bottom outside, as Silhouette::Sample has them.
// Levels of least and greatest values over tiles of 2^l pixels answer how far
// in or out a whole block's image is.
struct FrameMap {
    static constexpr int16_t kOutside = static_cast<int16_t>(Silhouette::kReach * 256.0f);

    double cosine = 1, sine = 0;
    int width = 0, height = 0;
    int left = 0, right = -1;   // columns held
    int top = 0, bottom = -1;   // rows held; -1 and height are kReach
    int stride = 0;
    std::vector<int16_t> values;  // 1/256 pixel
    struct Level {
        int width, height;
        std::vector<int16_t> low, high;
    };
    std::vector<Level> levels;  // level l + 1: tiles of 2^(l + 1) pixels

    float Sample(double u, double v) const {
        if (!(v > -1.0 && v < height)) {
            return Silhouette::kReach;
        }
        if (u < 0) {
            u = 0;
        } else if (u > width - 1) {
            u = width - 1;
        }
        int c0 = static_cast<int>(u);
        int dc = c0 + 1 < width ? 1 : 0;
        if (c0 < left || c0 + dc > right) {
            return Silhouette::kReach;
        }
        int r0 = static_cast<int>(std::floor(v));
        if (r0 < top || r0 + 1 > bottom) {
            return Silhouette::kReach;
        }
        float fu = static_cast<float>(u - c0);
        float fv = static_cast<float>(v - r0);
        const int16_t* a = &values[static_cast<std::size_t>(r0 - top) * stride + (c0 - left)];
        const int16_t* b = a + stride;
        float upper = a[0] + (a[dc] - a[0]) * fu;
        float lower = b[0] + (b[dc] - b[0]) * fu;
        return (upper + (lower - upper) * fv) * (1.0f / 256.0f);
    }

    // Raises best[i] to the sample at (u0 + i du, v) times `scale`, capped at
    // `ceiling`, for i < count: one row's work done once.
    void RaiseRow(double u0, double du, double v, int count, float scale, float ceiling, float* best) const {
        float outside = std::min(Silhouette::kReach * scale, ceiling);
        int r0 = static_cast<int>(std::floor(v));
        if (!(v > -1.0 && v < height) || r0 < top || r0 + 1 > bottom) {
            for (int i = 0; i < count; ++i) {
                best[i] = std::max(best[i], outside);
            }
            return;
        }
        const float fv = static_cast<float>(v - r0);
        const float perUnit = scale * (1.0f / 256.0f);
        const int16_t* upperRow = &values[static_cast<std::size_t>(r0 - top) * stride] - left;
        const int16_t* lowerRow = upperRow + stride;
        double uLast = u0 + (count - 1) * du;
        if (count == 4 && std::min(u0, uLast) >= left && std::max(u0, uLast) < right) {
            // The whole row within the crop and the frame: no clamping, and
            // the four points in step (lanes the compiler can pack).
            int c0[4];
            float fu[4], a[4], b[4], c[4], d[4];
            for (int i = 0; i < 4; ++i) {
                double u = u0 + i * du;
                c0[i] = static_cast<int>(u);
                fu[i] = static_cast<float>(u - c0[i]);
            }
            for (int i = 0; i < 4; ++i) {
                a[i] = upperRow[c0[i]];
                b[i] = upperRow[c0[i] + 1];
                c[i] = lowerRow[c0[i]];
                d[i] = lowerRow[c0[i] + 1];
            }
            for (int i = 0; i < 4; ++i) {
                float upper = a[i] + (b[i] - a[i]) * fu[i];
                float lower = c[i] + (d[i] - c[i]) * fu[i];
                float value = std::min((upper + (lower - upper) * fv) * perUnit, ceiling);
                best[i] = std::max(best[i], value);
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            double u = u0 + i * du;
            if (u < 0) {
                u = 0;
            } else if (u > width - 1) {
                u = width - 1;
            }
            int c0 = static_cast<int>(u);
            int dc = c0 + 1 < width ? 1 : 0;
            float value = outside;
            if (c0 >= left && c0 + dc <= right) {
                float fu = static_cast<float>(u - c0);
                float upper = upperRow[c0] + (upperRow[c0 + dc] - upperRow[c0]) * fu;
                float lower = lowerRow[c0] + (lowerRow[c0 + dc] - lowerRow[c0]) * fu;
                value = std::min((upper + (lower - upper) * fv) * perUnit, ceiling);
            }
            best[i] = std::max(best[i], value);
        }
    }

    // As RaiseRow, along a slanted line: point i at (u0 + i du, v0 + i dv).
    void RaiseLine(double u0, double du, double v0, double dv, int count, float scale, float ceiling,
                   float* best) const {
        const float outside = std::min(Silhouette::kReach * scale, ceiling);
        const float perUnit = scale * (1.0f / 256.0f);
        const double uLast = u0 + (count - 1) * du, vLast = v0 + (count - 1) * dv;
        if (count == 4 && std::min(u0, uLast) >= left && std::max(u0, uLast) < right &&
            std::min(v0, vLast) >= std::max(top, 0) && std::max(v0, vLast) < std::min(bottom, height - 1)) {
            // The whole line within the crop and the frame: the four points
            // in step, as for a row.
            int at[4];
            float fu[4], fv[4], a[4], b[4], c[4], d[4];
            for (int i = 0; i < 4; ++i) {
                const double u = u0 + i * du, v = v0 + i * dv;
                const int c0 = static_cast<int>(u), r0 = static_cast<int>(v);
                fu[i] = static_cast<float>(u - c0);
                fv[i] = static_cast<float>(v - r0);
                at[i] = (r0 - top) * stride + (c0 - left);
            }
            for (int i = 0; i < 4; ++i) {
                a[i] = values[at[i]];
                b[i] = values[at[i] + 1];
                c[i] = values[at[i] + stride];
                d[i] = values[at[i] + stride + 1];
            }
            for (int i = 0; i < 4; ++i) {
                const float upper = a[i] + (b[i] - a[i]) * fu[i];
                const float lower = c[i] + (d[i] - c[i]) * fu[i];
                best[i] = std::max(best[i], std::min((upper + (lower - upper) * fv[i]) * perUnit, ceiling));
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            double u = u0 + i * du, v = v0 + i * dv;
            float value = outside;
            if (v > -1.0 && v < height) {
                u = std::min(std::max(u, 0.0), width - 1.0);
                const int c0 = static_cast<int>(u), r0 = static_cast<int>(std::floor(v));
                const int dc = c0 + 1 < width ? 1 : 0;
                if (c0 >= left && c0 + dc <= right && r0 >= top && r0 + 1 <= bottom) {
                    const float fu = static_cast<float>(u - c0), fv = static_cast<float>(v - r0);
                    const int16_t* a = &values[static_cast<std::size_t>(r0 - top) * stride + (c0 - left)];
                    const int16_t* b = a + stride;
                    const float upper = a[0] + (a[dc] - a[0]) * fu;
                    const float lower = b[0] + (b[dc] - b[0]) * fu;
                    value = std::min((upper + (lower - upper) * fv) * perUnit, ceiling);
                }
            }
            best[i] = std::max(best[i], value);
        }
    }

    void BuildLevels() {
        int w = stride, h = bottom - top + 1;
        const int16_t* lowBelow = values.data();
        const int16_t* highBelow = values.data();
        while (w > 2 || h > 2) {
            Level level;
            level.width = (w + 1) / 2;
            level.height = (h + 1) / 2;
            level.low.resize(static_cast<std::size_t>(level.width) * level.height);
            level.high.resize(level.low.size());
            for (int y = 0; y < level.height; ++y) {
                for (int x = 0; x < level.width; ++x) {
                    int16_t lo = kOutside, hi = -kOutside;
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            int sx = 2 * x + dx, sy = 2 * y + dy;
                            if (sx < w && sy < h) {
                                lo = std::min(lo, lowBelow[sy * w + sx]);
                                hi = std::max(hi, highBelow[sy * w + sx]);
                            }
                        }
                    }
                    level.low[y * level.width + x] = lo;
                    level.high[y * level.width + x] = hi;
                }
            }
            levels.push_back(std::move(level));
            lowBelow = levels.back().low.data();
            highBelow = levels.back().high.data();
            w = levels.back().width;
            h = levels.back().height;
        }
    }

    // The least and greatest value over pixels [c0, c1] x [r0, r1] (rows
    // -1 .. height), 1/256 pixel; pixels beyond the crop hold kReach. The
    // answer may cover a few more pixels, never fewer.
    void Range(int c0, int c1, int r0, int r1, int* low, int* high) const {
        bool beyond = c0 < left || c1 > right || r0 < top || r1 > bottom;
        c0 = std::max(c0, left) - left;
        c1 = std::min(c1, right) - left;
        r0 = std::max(r0, top) - top;
        r1 = std::min(r1, bottom) - top;
        if (c0 > c1 || r0 > r1) {
            *low = *high = kOutside;
            return;
        }
        int l = 0;
        while ((c1 >> l) - (c0 >> l) > 1 || (r1 >> l) - (r0 >> l) > 1) {
            ++l;
        }
        int lo = beyond ? kOutside : INT16_MAX, hi = beyond ? kOutside : INT16_MIN;
        const int16_t* lows = l == 0 ? values.data() : levels[l - 1].low.data();
        const int16_t* highs = l == 0 ? values.data() : levels[l - 1].high.data();
        int w = l == 0 ? stride : levels[l - 1].width;
        for (int y = r0 >> l; y <= (r1 >> l); ++y) {
            for (int x = c0 >> l; x <= (c1 >> l); ++x) {
                lo = std::min<int>(lo, lows[y * w + x]);
                hi = std::max<int>(hi, highs[y * w + x]);
            }
        }
        *low = lo;
        *high = hi;
    }
};

struct Extent {
    int left, right, top, bottom;
    bool any;
};

FrameMap CropFrame(const Silhouette& silhouette, const Extent& extent, const Camera& camera, int k, double frames) {
    FrameMap map;
    double angle = 2.0 * kPi * k / frames;
    map.cosine = std::cos(angle);
    map.sine = camera.clockwise ? -std::sin(angle) : std::sin(angle);
    map.width = silhouette.Width();
    map.height = silhouette.Height();
    if (!extent.any) {
        return map;  // nothing held: outside everywhere
    }
    const int border = static_cast<int>(std::ceil(Silhouette::kReach)) + 2;
    map.left = std::max(extent.left - border, 0);
    map.right = std::min(extent.right + border, map.width - 1);
    map.top = std::max(extent.top - border, -1);
    map.bottom = std::min(extent.bottom + border, map.height);
    map.stride = map.right - map.left + 1;
    map.values.assign(static_cast<std::size_t>(map.stride) * (map.bottom - map.top + 1), FrameMap::kOutside);
    for (int r = std::max(map.top, 0); r <= std::min(map.bottom, map.height - 1); ++r) {
        int16_t* row = &map.values[static_cast<std::size_t>(r - map.top) * map.stride];
        for (int c = map.left; c <= map.right; ++c) {
            row[c - map.left] = static_cast<int16_t>(std::lround(silhouette.At(c, r) * 256.0f));
        }
    }
    map.BuildLevels();
    return map;
}

// Bounds of one frame's value over a box of grid points, in cells.
struct ValueRange {
    float low, high;
};

class Carver {
public:
    Carver(const Camera& camera, std::vector<FrameMap> maps, const GridPlacement& placement, double slope)
        : camera_(camera), maps_(std::move(maps)), placement_(placement), slope_(static_cast<float>(slope)) {
        truncation_ = 1.0f;  // cells: the ends of a crossed edge of a distance lie within it
        toCells_ = 1.0 / placement.cell;
        pinholeOffset_ = camera.MidColumn() - camera.axisColumn;
        tilted_ = camera.pitch != 0;
        const double pitch = camera.pitch * kPi / 180;
        tiltSine_ = tilted_ ? std::sin(pitch) : 0.0;
        tiltCosine_ = tilted_ ? std::cos(pitch) : 1.0;
    }

    float Truncation() const { return truncation_; }
    // Beyond this from 0 no grid edge can cross 0.
    float Slope() const { return slope_; }
    int Frames() const { return static_cast<int>(maps_.size()); }

    // Frame k's value at grid point (gx, gy, gz), cells.
    float Value(int k, double gx, double gy, double gz) const {
        const FrameMap& map = maps_[k];
        double x = placement_.x + placement_.cell * gx;
        double y = placement_.y + placement_.cell * gy;
        double z = placement_.z + placement_.cell * gz;
        double tx = x * map.cosine + z * map.sine;
        if (tilted_) {
            return TiltedValue(map, tx, y, -x * map.sine + z * map.cosine);
        }
        if (camera_.focal == 0) {
            return static_cast<float>(map.Sample(camera_.axisColumn + tx, camera_.MidRow() - y) * toCells_);
        }
        double tz = -x * map.sine + z * map.cosine;
        double depth = camera_.focal - tz;
        if (!(depth > 0)) {
            return std::numeric_limits<float>::max();
        }
        double scale = camera_.focal / depth;
        float d = map.Sample(camera_.MidColumn() + scale * (tx - pinholeOffset_), camera_.MidRow() - scale * y);
        return static_cast<float>(d * toCells_ / scale);
    }

    // Raises best[i] to frame k's value at grid point (gx + i, gy, gz), in
    // cells, capped at `ceiling`, for i < count.
    void RaiseRow(int k, int gx, int gy, int gz, int count, float ceiling, float* best) const {
        if (tilted_ && camera_.focal == 0) {
            // Rows of the grid run slanted across the picture.
            const FrameMap& map = maps_[k];
            const double h = placement_.cell;
            double x = placement_.x + h * gx, y = placement_.y + h * gy, z = placement_.z + h * gz;
            double tz = -x * map.sine + z * map.cosine;
            map.RaiseLine(camera_.axisColumn + x * map.cosine + z * map.sine, h * map.cosine,
                          camera_.MidRow() - (tiltCosine_ * y - tiltSine_ * tz), -h * map.sine * tiltSine_, count,
                          static_cast<float>(toCells_), ceiling, best);
            return;
        }
        if (camera_.focal != 0) {
            for (int i = 0; i < count; ++i) {
                best[i] = std::max(best[i], std::min(Value(k, gx + i, gy, gz), ceiling));
            }
            return;
        }
        const FrameMap& map = maps_[k];
        double x = placement_.x + placement_.cell * gx;
        double y = placement_.y + placement_.cell * gy;
        double z = placement_.z + placement_.cell * gz;
        map.RaiseRow(camera_.axisColumn + x * map.cosine + z * map.sine, placement_.cell * map.cosine,
                     camera_.MidRow() - y, count, static_cast<float>(toCells_), ceiling, best);
    }

    // Frame k's values over the grid points of [i0, i1] x [j0, j1] x [k0, k1]
    // lie within the range: the pixels that the box's image touches, with the
    // bilinear sample's neighbours.
    ValueRange Range(int k, int i0, int i1, int j0, int j1, int k0, int k1) const {
        const FrameMap& map = maps_[k];
        const double h = placement_.cell;
        const double xs[2] = {placement_.x + h * i0, placement_.x + h * i1};
        const double ys[2] = {placement_.y + h * j0, placement_.y + h * j1};
        const double zs[2] = {placement_.z + h * k0, placement_.z + h * k1};
        double uLow, uHigh, vLow, vHigh;
        double nearScale = 1, farScale = 1;  // units per pixel, least and most
        if (camera_.focal == 0) {
            double a = xs[0] * map.cosine, b = xs[1] * map.cosine;
            double c = zs[0] * map.sine, d = zs[1] * map.sine;
            uLow = camera_.axisColumn + std::min(a, b) + std::min(c, d);
            uHigh = camera_.axisColumn + std::max(a, b) + std::max(c, d);
            vLow = camera_.MidRow() - ys[1];
            vHigh = camera_.MidRow() - ys[0];
            if (tilted_) {
                // v = midRow - (c y - s tz), linear in y and in tz.
                double e = -xs[0] * map.sine, f = -xs[1] * map.sine;
                double g = zs[0] * map.cosine, q = zs[1] * map.cosine;
                double tzLow = std::min(e, f) + std::min(g, q), tzHigh = std::max(e, f) + std::max(g, q);
                vLow = camera_.MidRow() - tiltCosine_ * ys[1] + std::min(tiltSine_ * tzLow, tiltSine_ * tzHigh);
                vHigh = camera_.MidRow() - tiltCosine_ * ys[0] + std::max(tiltSine_ * tzLow, tiltSine_ * tzHigh);
            }
        } else {
            uLow = vLow = std::numeric_limits<double>::max();
            uHigh = vHigh = -uLow;
            double depthLow = uLow, depthHigh = 0;
            for (int n = 0; n < 8; ++n) {
                double x = xs[n & 1], y = ys[(n >> 1) & 1], z = zs[n >> 2];
                double tx = x * map.cosine + z * map.sine;
                double tz = -x * map.sine + z * map.cosine;
                // A box in front of the camera images within its corners' hull.
                double up = tilted_ ? tiltCosine_ * y - tiltSine_ * tz : y;
                double depth = tilted_ ? camera_.focal - tiltSine_ * y - tiltCosine_ * tz : camera_.focal - tz;
                if (!(depth > 0)) {
                    return ValueRange{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
                }
                double scale = camera_.focal / depth;
                double u = camera_.MidColumn() + scale * (tx - pinholeOffset_);
                double v = camera_.MidRow() - scale * up;
                uLow = std::min(uLow, u);
                uHigh = std::max(uHigh, u);
                vLow = std::min(vLow, v);
                vHigh = std::max(vHigh, v);
                depthLow = std::min(depthLow, depth);
                depthHigh = std::max(depthHigh, depth);
            }
            nearScale = depthLow / camera_.focal;
            farScale = depthHigh / camera_.focal;
        }
        uLow = std::min(std::max(uLow, 0.0), map.width - 1.0);
        uHigh = std::min(std::max(uHigh, 0.0), map.width - 1.0);
        int c0 = static_cast<int>(std::floor(uLow));
        int c1 = std::min(static_cast<int>(std::ceil(uHigh)), map.width - 1);
        int r0 = static_cast<int>(std::floor(std::max(vLow, -1.0)));
        int r1 = static_cast<int>(std::ceil(std::min(vHigh, static_cast<double>(map.height))));
        int low, high;
        map.Range(c0, c1, r0, r1, &low, &high);
        if (vLow <= -1.0 || vHigh >= map.height) {
            high = std::max<int>(high, FrameMap::kOutside);  // some points beyond the frame's rows
        }
        const double perPixel = toCells_ / 256.0;
        double lo = low * perPixel * (low > 0 ? nearScale : farScale);
        double hi = high * perPixel * (high > 0 ? farScale : nearScale);
        return ValueRange{static_cast<float>(lo), static_cast<float>(hi)};
    }

private:
    // Frame `map`'s value at the turned point (tx, y, tz) for a tilted camera.
    float TiltedValue(const FrameMap& map, double tx, double y, double tz) const {
        const double up = tiltCosine_ * y - tiltSine_ * tz;
        if (camera_.focal == 0) {
            return static_cast<float>(map.Sample(camera_.axisColumn + tx, camera_.MidRow() - up) * toCells_);
        }
        const double depth = camera_.focal - tiltSine_ * y - tiltCosine_ * tz;
        if (!(depth > 0)) {
            return std::numeric_limits<float>::max();
        }
        const double scale = camera_.focal / depth;
        float d = map.Sample(camera_.MidColumn() + scale * (tx - pinholeOffset_), camera_.MidRow() - scale * up);
        return static_cast<float>(d * toCells_ / scale);
    }

    Camera camera_;
    std::vector<FrameMap> maps_;
    GridPlacement placement_;
    float slope_;
    float truncation_;
    double toCells_;
    double pinholeOffset_;
    bool tilted_;
    double tiltSine_, tiltCosine_;
};

enum class Side { Outside, Inside, Both };

// Which side the grid points of a box are on, judged frame by frame, trying
// frame `*hint` first; *hint becomes the frame that showed it outside.
Side SideOf(const Carver& carver, int i0, int i1, int j0, int j1, int k0, int k1, int* hint) {
    const int frames = carver.Frames();
    const float slope = carver.Slope();
    bool inside = true;
    for (int n = 0; n < frames; ++n) {
        int k = n == 0 ? *hint : (n <= *hint ? n - 1 : n);
        ValueRange range = carver.Range(k, i0, i1, j0, j1, k0, k1);
        if (range.low > slope) {
            *hint = k;
            return Side::Outside;
        }
        if (!(range.high < -slope)) {
            inside = false;
        }
    }
    return inside ? Side::Inside : Side::Both;
}

// Decides the blocks of span x span x span points at (i0, j0, k0), down to
// field blocks: uniform ones get their value, the rest are marked dense.
void Classify(const Carver& carver, BlockField* field, std::vector<int32_t>* hints, int i0, int j0, int k0, int span,
              int hint) {
    if (i0 >= field->Size(0) || j0 >= field->Size(1) || k0 >= field->Size(2)) {
        return;
    }
    Side side = SideOf(carver, i0, i0 + span - 1, j0, j0 + span - 1, k0, k0 + span - 1, &hint);
    if (span == kB || side != Side::Both) {
        for (int bz = k0 / kB; bz < std::min((k0 + span) / kB, field->Blocks(2)); ++bz) {
            for (int by = j0 / kB; by < std::min((j0 + span) / kB, field->Blocks(1)); ++by) {
                for (int bx = i0 / kB; bx < std::min((i0 + span) / kB, field->Blocks(0)); ++bx) {
                    int block = field->BlockIndex(bx, by, bz);
                    if (side == Side::Both) {
                        field->MarkDense(block);
                        (*hints)[block] = hint;
                    } else {
                        field->SetUniform(block, side == Side::Outside ? carver.Truncation() : -carver.Truncation());
                    }
                }
            }
        }
        return;
    }
    int half = span / 2;
    for (int dz = 0; dz < 2; ++dz) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                Classify(carver, field, hints, i0 + dx * half, j0 + dy * half, k0 + dz * half, half, hint);
            }
        }
    }
}

// The values of one dense field block. The block's range in every frame
// picks the frames that can matter anywhere in it (the others lie below its
// floor or below -truncation throughout); then a quarter block at a time,
// those frames' ranges over the quarter tell whether it is on one side
// throughout, and which frames can give any of its points the largest value.
// Only those are sampled per point, the likeliest winner first: a point shown
// outside is done, and once a frame's best cannot raise any open point, no
// later frame can.
void FillBlock(const Carver& carver, const BlockField& field, int bx, int by, int bz, int hint, float* values,
               std::vector<ValueRange>* rangeScratch, std::vector<int>* blockFrames, std::vector<int>* order) {
    constexpr int quarter = kB / 2;
    constexpr int kPoints = quarter * quarter * quarter;
    const float truncation = carver.Truncation();
    const float slope = carver.Slope();
    const int frames = carver.Frames();
    std::vector<ValueRange>& ranges = *rangeScratch;
    ranges.resize(frames);

    float blockFloor = -truncation;
    for (int k = 0; k < frames; ++k) {
        ranges[k] = carver.Range(k, bx * kB, bx * kB + kB - 1, by * kB, by * kB + kB - 1, bz * kB, bz * kB + kB - 1);
        blockFloor = std::max(blockFloor, ranges[k].low);
    }
    float restHigh = -std::numeric_limits<float>::max();  // the highest of the frames left out
    blockFrames->clear();
    for (int k = 0; k < frames; ++k) {
        if (ranges[k].high >= blockFloor) {
            blockFrames->push_back(k);
        } else {
            restHigh = std::max(restHigh, ranges[k].high);
        }
    }
    if (blockFrames->empty()) {
        // Every frame lies below -truncation over the whole block.
        std::fill(values, values + BlockField::kBlockPoints, -truncation);
        return;
    }
    if (std::find(blockFrames->begin(), blockFrames->end(), hint) == blockFrames->end()) {
        hint = blockFrames->front();
    }

    for (int qz = 0; qz < kB; qz += quarter) {
        for (int qy = 0; qy < kB; qy += quarter) {
            for (int qx = 0; qx < kB; qx += quarter) {
                int i0 = bx * kB + qx, j0 = by * kB + qy, k0 = bz * kB + qz;
                auto fill = [&](float value) {
                    for (int z = 0; z < quarter; ++z) {
                        for (int y = 0; y < quarter; ++y) {
                            float* row = values + (qx + kB * ((qy + y) + kB * (qz + z)));
                            std::fill(row, row + quarter, value);
                        }
                    }
                };
                if (i0 >= field.Size(0) || j0 >= field.Size(1) || k0 >= field.Size(2)) {
                    fill(truncation);
                    continue;
                }
                float floor = -truncation;  // the stored value is at least this
                bool outside = false;
                bool inside = restHigh < -slope;
                const int count = static_cast<int>(blockFrames->size());
                for (int n = -1; n < count; ++n) {
                    int k = n < 0 ? hint : (*blockFrames)[n];
                    if (n >= 0 && k == hint) {
                        continue;
                    }
                    ValueRange r = carver.Range(k, i0, i0 + quarter - 1, j0, j0 + quarter - 1, k0, k0 + quarter - 1);
                    ranges[k] = r;
                    floor = std::max(floor, r.low);
                    if (r.low > slope) {
                        outside = true;
                        hint = k;
                        break;
                    }
                    if (!(r.high < -slope)) {
                        inside = false;
                    }
                }
                if (outside || inside) {
                    fill(outside ? truncation : -truncation);
                    continue;
                }
                order->clear();
                for (int k : *blockFrames) {
                    if (ranges[k].high >= floor) {
                        order->push_back(k);
                    }
                }
                std::sort(order->begin(), order->end(), [&](int a, int b) {
                    return ranges[a].high > ranges[b].high || (ranges[a].high == ranges[b].high && a < b);
                });
                // Frame by frame over the quarter's points, so that one
                // frame's pixels stay in the cache.
                float best[kPoints];
                std::fill(best, best + kPoints, -truncation);
                // Rows at even y and z first; every other row lies a cell
                // (or the diagonal of one) from one of them, so by the slope
                // its values are within reach of that row's, and a row whose
                // best values that cannot beat is left.
                static const int kRowOrder[16] = {0, 2, 8, 10, 1, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15};
                const float reach[2] = {slope, slope * 1.41421356f};
                for (int k : *order) {
                    const float high = std::min(ranges[k].high, truncation);
                    bool any = false;
                    float seen[quarter * quarter][quarter];
                    bool taken[quarter * quarter] = {};
                    for (int row : kRowOrder) {
                        const int y = row % quarter, z = row / quarter;
                        float* b = best + quarter * row;
                        float least = std::min(std::min(b[0], b[1]), std::min(b[2], b[3]));
                        if (least >= high) {
                            continue;  // this frame cannot raise them
                        }
                        any = true;
                        const int dy = y & 1, dz = z & 1;
                        if (dy + dz > 0) {
                            const int near = (y - dy) + quarter * (z - dz);
                            if (taken[near]) {
                                const float r = reach[dy + dz - 1];
                                const float* v = seen[near];
                                if (b[0] >= v[0] + r && b[1] >= v[1] + r && b[2] >= v[2] + r && b[3] >= v[3] + r) {
                                    continue;
                                }
                            }
                        }
                        float* v = seen[row];
                        std::fill(v, v + quarter, -std::numeric_limits<float>::max());
                        carver.RaiseRow(k, i0, j0 + y, k0 + z, quarter, truncation, v);
                        taken[row] = true;
                        for (int x = 0; x < quarter; ++x) {
                            b[x] = std::max(b[x], v[x]);
                        }
                    }
                    if (!any) {
                        break;  // later frames reach no higher
                    }
                }
                for (int p = 0; p < kPoints; ++p) {
                    int x = p % quarter, y = (p / quarter) % quarter, z = p / (quarter * quarter);
                    values[(qx + x) + kB * ((qy + y) + kB * (qz + z))] = best[p];
                }
            }
        }
    }
}

}  // namespace

bool CarveField(const std::vector<Silhouette>& silhouettes, const Camera& camera, int resolution,
                const std::function<bool(int, int)>& keepGoing, HullField* hull, const TurnPlaces& places) {
    constexpr int kSteps = 20;  // 2 for the outline and blocks, the rest for the values
    *hull = HullField();
    const int frames = static_cast<int>(silhouettes.size());
    resolution = std::min(std::max(resolution, kMinResolution), kMaxResolution);
    if (!keepGoing(0, kSteps)) {
        return false;
    }
    std::vector<Extent> extents(frames);
    ParallelFor(frames, 1, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            Extent& e = extents[k];
            e.any = silhouettes[k].Extent(&e.left, &e.right, &e.top, &e.bottom);
        }
    });
    Extent all{camera.width, -1, camera.height, -1, false};
    for (const Extent& e : extents) {
        if (e.any) {
            all.left = std::min(all.left, e.left);
            all.right = std::max(all.right, e.right);
            all.top = std::min(all.top, e.top);
            all.bottom = std::max(all.bottom, e.bottom);
            all.any = true;
        }
    }
    if (!all.any) {
        return true;
    }

    // The grid's bounds: every point of the object lies inside every
    // silhouette, so within the widest column's reach of the axis. With F
    // frames a point is at most pi / F from where it shows its full reach;
    // with frames missing, half the widest gap (bounded, as the reach then
    // hardly bounds anything).
    const bool placed = !places.number.empty();
    double halfGap = frames >= 3 ? kPi / frames : 0.0;
    if (placed) {
        double gap = places.number.front() + places.frames - places.number.back();
        for (size_t i = 1; i < places.number.size(); ++i)
            gap = std::max<double>(gap, places.number[i] - places.number[i - 1]);
        halfGap = std::min(1.2, kPi * gap / places.frames);
    }
    const ImageBox box{all.left - kOutlineMargin, all.right + kOutlineMargin, all.top - kOutlineMargin,
                       all.bottom + kOutlineMargin};
    const GridBounds bounds = BoundsOfGrid(camera, box, halfGap, frames);
    const double radius = bounds.radius, yLow = bounds.yLow, yHigh = bounds.yHigh, slope = bounds.slope;
    const double longest = std::max(2.0 * radius, yHigh - yLow);
    const double cell = longest / resolution;
    const int across = static_cast<int>(std::ceil(2.0 * radius / cell)) + 1 + 2 * kPadding;
    const int tall = static_cast<int>(std::ceil((yHigh - yLow) / cell)) + 1 + 2 * kPadding;
    GridPlacement placement;
    placement.cell = cell;
    placement.x = -0.5 * (across - 1) * cell;
    placement.z = placement.x;
    placement.y = 0.5 * (yLow + yHigh) - 0.5 * (tall - 1) * cell;

    std::vector<FrameMap> maps(frames);
    ParallelFor(frames, 1, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            maps[k] = placed ? CropFrame(silhouettes[k], extents[k], camera, places.number[k], places.frames)
                             : CropFrame(silhouettes[k], extents[k], camera, k, frames);
        }
    });
    Carver carver(camera, std::move(maps), placement, slope);

    BlockField field(across, tall, across, carver.Truncation());
    const int span = 32;  // enough top blocks to share among the threads
    std::vector<int32_t> hints(field.BlockCount(), 0);
    const int tx = (across + span - 1) / span, ty = (tall + span - 1) / span, tz = tx;
    ParallelFor(tx * ty * tz, 1, [&](int begin, int end) {
        for (int t = begin; t < end; ++t) {
            int ix = t % tx, iy = (t / tx) % ty, iz = t / (tx * ty);
            Classify(carver, &field, &hints, ix * span, iy * span, iz * span, span, 0);
        }
    });
    if (!keepGoing(1, kSteps)) {
        return false;
    }
    field.Layout();

    std::vector<int32_t> dense;
    for (int b = 0; b < field.BlockCount(); ++b) {
        if (field.IsDense(b)) {
            dense.push_back(b);
        }
    }
    const int denseCount = static_cast<int>(dense.size());
    // Batches between the questions, each big enough to keep every thread busy.
    const int batches = std::max(1, std::min(kSteps - 2, denseCount / (16 * WorkerCount())));
    for (int batch = 0; batch < batches; ++batch) {
        int first = static_cast<int>(static_cast<int64_t>(denseCount) * batch / batches);
        int last = static_cast<int>(static_cast<int64_t>(denseCount) * (batch + 1) / batches);
        ParallelFor(last - first, 1, [&](int begin, int end) {
            std::vector<ValueRange> ranges;
            std::vector<int> blockFrames, order;
            for (int n = first + begin; n < first + end; ++n) {
                int b = dense[n];
                int bx = b % field.Blocks(0), by = (b / field.Blocks(0)) % field.Blocks(1),
                    bz = b / (field.Blocks(0) * field.Blocks(1));
                FillBlock(carver, field, bx, by, bz, hints[b], field.Dense(b), &ranges, &blockFrames, &order);
            }
        });
        if (!keepGoing(2 + (kSteps - 2) * (batch + 1) / batches, kSteps)) {
            return false;
        }
    }
    hull->field = std::move(field);
    hull->placement = placement;
    return true;
}

bool CarveHull(const std::vector<Silhouette>& silhouettes, const Camera& camera, const CarveOptions& options,
               const std::function<bool(int, int)>& keepGoing, Mesh* mesh) {
    // The field's steps, then marching cubes as one more.
    int fieldTotal = 1;
    auto fieldStep = [&](int done, int total) {
        fieldTotal = total;
        return keepGoing(done, total + 1);
    };
    HullField hull;
    if (!CarveField(silhouettes, camera, options.resolution, fieldStep, &hull, options.places)) {
        return false;
    }
    *mesh = MarchingCubes(hull.field, hull.placement);
    return keepGoing(fieldTotal + 1, fieldTotal + 1);
}

}  // namespace recon
