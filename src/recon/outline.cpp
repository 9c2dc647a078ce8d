#include "recon/outline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace recon {

void AddToHistogram(const uint8_t* grey, size_t count, GreyHistogram* histogram) {
    // Four counts in turn: runs of one level (most of a frame's background)
    // would otherwise wait on the same counter at every pixel.
    std::array<std::array<uint32_t, 256>, 4> parts{};
    size_t i = 0;
    while (i < count) {
        // Flushed before a part could overflow.
        const size_t end = std::min(count, i + (size_t{1} << 30));
        for (; i + 4 <= end; i += 4) {
            ++parts[0][grey[i]];
            ++parts[1][grey[i + 1]];
            ++parts[2][grey[i + 2]];
            ++parts[3][grey[i + 3]];
        }
        for (; i < end; ++i) ++parts[0][grey[i]];
        for (auto& part : parts) {
            for (int level = 0; level < 256; ++level) (*histogram)[level] += part[level];
            part.fill(0);
        }
    }
}

int OtsuThreshold(const GreyHistogram& histogram) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += static_cast<double>(histogram[i]);
        sum += static_cast<double>(i) * static_cast<double>(histogram[i]);
    }
    int lowest = 0;
    while (lowest < 255 && histogram[lowest] == 0) ++lowest;
    // Between two separated peaks the variance is flat over the empty levels:
    // the middle of the first best run splits them evenly.
    double best = -1, below = 0, sumBelow = 0;
    int runStart = lowest, runEnd = lowest;
    bool inRun = false;
    for (int t = 0; t < 255; ++t) {
        below += static_cast<double>(histogram[t]);
        sumBelow += static_cast<double>(t) * static_cast<double>(histogram[t]);
        const double above = total - below;
        if (below == 0) continue;
        if (above == 0) break;
        const double gap = sumBelow / below - (sum - sumBelow) / above;
        const double variance = below * above * gap * gap;
        if (variance > best * (1 + 1e-12)) {
            best = variance;
            runStart = runEnd = t;
            inRun = true;
        } else if (inRun && variance >= best * (1 - 1e-12)) {
            runEnd = t;
        } else {
            inRun = false;
        }
    }
    return (runStart + runEnd) / 2;
}

int AutomaticThreshold(const GreyHistogram& histogram) {
    const int otsu = OtsuThreshold(histogram);
    const double background = BackgroundOf(histogram, otsu).mean;
    return static_cast<int>(std::floor(0.5 * (background + otsu)));
}

BackgroundLevel BackgroundOf(const GreyHistogram& histogram, int threshold) {
    double count = 0, sum = 0, squares = 0;
    for (int i = 0; i <= threshold && i < 256; ++i) {
        const double n = static_cast<double>(histogram[i]);
        count += n;
        sum += n * i;
        squares += n * i * i;
    }
    BackgroundLevel level;
    if (count == 0) return level;
    level.mean = sum / count;
    level.spread = std::sqrt(std::max(0.0, squares / count - level.mean * level.mean));
    return level;
}

namespace {

int Find(std::vector<int>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void Unite(std::vector<int>& parent, int a, int b) {
    a = Find(parent, a);
    b = Find(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

// A run of bright pixels in one row: columns first..last.
struct Run {
    int row, first, last;
};

// Drops groups of bright pixels (pixels within two of each other, across rows
// and columns, in a group) that hold at most kNoiseArea pixels. Worked on runs
// of pixels, which are few.
void DropSpecks(std::vector<uint8_t>& mask, int width, int height) {
    std::vector<Run> runs;
    std::vector<int> rowStart(height + 1, 0);
    for (int r = 0; r < height; ++r) {
        rowStart[r] = static_cast<int>(runs.size());
        const uint8_t* m = &mask[static_cast<size_t>(r) * width];
        for (int c = 0; c < width;) {
            if (!m[c]) {
                ++c;
                continue;
            }
            const int first = c;
            while (c < width && m[c]) ++c;
            runs.push_back({r, first, c - 1});
        }
    }
    rowStart[height] = static_cast<int>(runs.size());
    std::vector<int> parent(runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (int r = 0; r < height; ++r) {
        for (int i = rowStart[r]; i < rowStart[r + 1]; ++i) {
            // The same row's next run, and the runs of the two rows above,
            // whose columns come within two of this one's.
            if (i + 1 < rowStart[r + 1] && runs[i + 1].first <= runs[i].last + 2) Unite(parent, i, i + 1);
            for (int above = std::max(0, r - 2); above < r; ++above) {
                for (int j = rowStart[above]; j < rowStart[above + 1]; ++j) {
                    if (runs[j].first > runs[i].last + 2) break;
                    if (runs[j].last >= runs[i].first - 2) Unite(parent, i, j);
                }
            }
        }
    }
    std::vector<int> area(runs.size(), 0);
    for (size_t i = 0; i < runs.size(); ++i) area[Find(parent, static_cast<int>(i))] += runs[i].last - runs[i].first + 1;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (area[Find(parent, static_cast<int>(i))] > kNoiseArea) continue;
        std::fill(&mask[static_cast<size_t>(runs[i].row) * width + runs[i].first],
                  &mask[static_cast<size_t>(runs[i].row) * width + runs[i].last] + 1, 0);
    }
}

// Fills dark 4-connected regions that do not reach the border and hold at
// most kNoiseArea pixels. Only the box around the bright pixels can hold one:
// a dark pixel outside it reaches the border along its row or column.
void FillHoles(std::vector<uint8_t>& mask, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int r = 0; r < height; ++r) {
        const uint8_t* m = &mask[static_cast<size_t>(r) * width];
        for (int c = 0; c < width; ++c) {
            if (!m[c]) continue;
            left = std::min(left, c);
            right = std::max(right, c);
            top = std::min(top, r);
            bottom = r;
        }
    }
    if (bottom < 0) return;
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<int> region, stack;
    for (int r0 = top; r0 <= bottom; ++r0) {
        for (int c0 = left; c0 <= right; ++c0) {
            const int start = r0 * width + c0;
            if (mask[start] || seen[start]) continue;
            region.clear();
            stack.assign(1, start);
            seen[start] = 1;
            bool open = false;  // reaches the box's edge, and so the border
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                region.push_back(i);
                const int c = i % width, r = i / width;
                if (c == left || r == top || c == right || r == bottom) open = true;
                const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
                for (const auto& q : next) {
                    if (q[0] < left || q[0] > right || q[1] < top || q[1] > bottom) continue;
                    const int j = q[1] * width + q[0];
                    if (mask[j] || seen[j]) continue;
                    seen[j] = 1;
                    stack.push_back(j);
                }
            }
            if (!open && region.size() <= static_cast<size_t>(kNoiseArea))
                for (int i : region) mask[i] = 1;
        }
    }
}

// A point of the outline where one row (or column) of pixels crosses it, with
// the outline's inward normal there and the stretch of outline it stands for.
struct Crossing {
    float x, y;
    float nx, ny;
    float halfLength;
};

// A pixel's colour in the frame and in the background picture.
struct ColourPair {
    const uint8_t* frame;
    const uint8_t* background;
};

struct Picture {
    const uint8_t* grey;
    const uint8_t* mask;
    int width, height;
    const uint8_t* rgb = nullptr;            // the frame, with a background
    const uint8_t* backgroundRgb = nullptr;

    ColourPair ColoursAt(int c, int r) const {
        if (!rgb) return {nullptr, nullptr};
        const size_t i = (static_cast<size_t>(r) * width + c) * 3;
        return {rgb + i, backgroundRgb + i};
    }

    int Grey(int c, int r) const {
        c = std::clamp(c, 0, width - 1);
        r = std::clamp(r, 0, height - 1);
        return grey[r * width + c];
    }
    // Sobel gradient of value(c, r): towards more of the object.
    template <typename Value>
    static void Sobel(const Value& value, int c, int r, double* gx, double* gy) {
        *gx += (value(c + 1, r - 1) + 2 * value(c + 1, r) + value(c + 1, r + 1)) -
               (value(c - 1, r - 1) + 2 * value(c - 1, r) + value(c - 1, r + 1));
        *gy += (value(c - 1, r + 1) + 2 * value(c, r + 1) + value(c + 1, r + 1)) -
               (value(c - 1, r - 1) + 2 * value(c, r - 1) + value(c + 1, r - 1));
    }
    // The outline's inward direction across the mask's change between pixels
    // (c0, r0) and (c1, r1), unnormalised. From the grey levels; with a
    // background picture, from how much each pixel shows `object`'s colour
    // rather than its own background, so that the backdrop's pattern, seen
    // through the differences, does not tilt it.
    void EdgeGradient(int c0, int r0, int c1, int r1, const uint8_t* object, double* gx, double* gy) const {
        if (!rgb) {
            auto level = [&](int c, int r) { return Grey(c, r); };
            Sobel(level, c0, r0, gx, gy);
            Sobel(level, c1, r1, gx, gy);
            return;
        }
        auto shows = [&](int c, int r) {
            return Shows(std::clamp(c, 0, width - 1), std::clamp(r, 0, height - 1), object);
        };
        Sobel(shows, c0, r0, gx, gy);
        Sobel(shows, c1, r1, gx, gy);
    }
    // The object's own colour near (c, r), which is in the mask: that of the
    // pixel in the mask within two that differs most from the background,
    // most likely one the object covers wholly.
    const uint8_t* ObjectColourNear(int c, int r) const {
        int best = r * width + c;
        for (int y = std::max(0, r - 2); y <= std::min(height - 1, r + 2); ++y)
            for (int x = std::max(0, c - 2); x <= std::min(width - 1, c + 2); ++x) {
                const int i = y * width + x;
                if (mask[i] && grey[i] > grey[best]) best = i;
            }
        return rgb + static_cast<size_t>(best) * 3;
    }
    // The difference level of the pixel whose frame colour is at `colour`.
    double Difference(const uint8_t* colour) const { return grey[(colour - rgb) / 3]; }
    // How much pixel (c, r) shows `colour` over its own background: 0 the
    // background, 1 that colour, in proportion between (with a background
    // picture only). 0 where the two colours are the same.
    double Shows(int c, int r, const uint8_t* colour) const {
        const ColourPair here = ColoursAt(c, r);
        double along = 0, square = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const double toObject = colour[ch] - here.background[ch];
            along += (here.frame[ch] - here.background[ch]) * toObject;
            square += toObject * toObject;
        }
        return square > 0 ? along / square : 0.0;
    }
};

// How far a walk across the edge goes on either side of the mask's change.
constexpr int kWalk = 4;

// Where the outline crosses a line of pixels, from the mask's change between
// `in` and `out` (neighbours on the line): the pixels that the edge covers in
// part are summed as coverage between the background level and the object's
// level beside the edge, which a blur of the edge leaves unchanged. `at(i)`
// gives pixel i along the line (its grey level, and its mask), `length` how
// many there are. With a background picture, `colours(i)` gives pixel i's
// colours (else nulls): each pixel's coverage is then measured against the
// background it shows itself, which a textured one varies from pixel to
// pixel. Returns the position along the line.
template <typename At, typename Colours>
double CrossingAlong(const At& at, const Colours& colours, int length, int in, int out, double background,
                     double noise) {
    const int inward = in < out ? -1 : 1;
    // Out of the object until the background's level.
    int end = out;
    for (int k = 0; k < kWalk; ++k) {
        if (end < 0 || end >= length || at(end).second) break;
        if (at(end).first <= background + noise) break;
        end -= inward;
    }
    const int spread = std::abs(end - out);
    // The object's level: up the edge's slope into the object while a pixel
    // is well below the next one in, no further than the edge spreads out.
    int plateau = in;
    for (int k = 0; k < spread + 2; ++k) {
        const int next = plateau + inward;
        if (next < 0 || next >= length || !at(next).second) break;
        if (at(plateau).first - background >= 0.85 * (at(next).first - background)) break;
        plateau = next;
    }
    // Shading still rising into the object (a rim lit at a grazing angle is
    // darker than what lies inside) is followed back one pixel, to the edge.
    double object = at(plateau).first;
    const int next = plateau + inward;
    const bool rising = next >= 0 && next < length && at(next).second && at(next).first > object;
    // How far the object's colour is followed back past the plateau's.
    double back = 0;
    if (rising) {
        const double followed = std::max(2 * object - at(next).first, background + 0.5 * (object - background));
        back = (object - followed) / (at(next).first - object);
        object = followed;
    }
    if (object - background <= 2 * noise + 1) return 0.5 * (in + out);
    const ColourPair top = colours(plateau), beyond = rising ? colours(next) : top;
    double objectColour[3] = {0, 0, 0};
    if (top.frame)
        for (int ch = 0; ch < 3; ++ch) objectColour[ch] = top.frame[ch] + back * (top.frame[ch] - beyond.frame[ch]);
    // Object colours closer than this to a pixel's background leave its
    // coverage to the levels.
    const double unclear = 3 * (2 * noise + 1) * (2 * noise + 1);
    double covered = 0;
    for (int i = plateau - inward; i != end; i -= inward) {
        if (i < 0 || i >= length) break;
        double a = (at(i).first - background) / (object - background);
        if (top.frame) {
            const ColourPair here = colours(i);
            double along = 0, square = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const double toObject = objectColour[ch] - here.background[ch];
                along += (here.frame[ch] - here.background[ch]) * toObject;
                square += toObject * toObject;
            }
            if (square > unclear) a = along / square;
        }
        covered += std::clamp(a, -0.25, 1.0);
    }
    // From the plateau's outer side outwards.
    return plateau - inward * (0.5 + covered);
}

void FindCrossings(const Picture& p, double background, double noise, std::vector<Crossing>* crossings) {
    const int w = p.width, h = p.height;
    for (int r = 0; r < h; ++r) {
        const uint8_t* m = p.mask + r * w;
        for (int c = 0; c + 1 < w; ++c) {
            if (m[c] == m[c + 1]) continue;
            const int in = m[c] ? c : c + 1, out = m[c] ? c + 1 : c;
            const uint8_t* object = p.rgb ? p.ObjectColourNear(in, r) : nullptr;
            double gx = 0, gy = 0;
            p.EdgeGradient(c, r, c + 1, r, object, &gx, &gy);
            const double length = std::hypot(gx, gy);
            const double sense = in < out ? -1 : 1;
            // Only where the grey levels rise across the change into the
            // object, and mostly along the row: the columns take the rest.
            if (length == 0 || !(gx * sense >= 0.5 * length)) continue;
            gx /= length;
            gy /= length;
            auto colours = [&](int i) { return p.ColoursAt(i, r); };
            double x;
            if (p.rgb) {
                // Levels as the inside pixel's colour shows through each
                // pixel, whatever lies behind it.
                const double level = p.Difference(object);
                auto at = [&](int i) { return std::pair<double, bool>(level * p.Shows(i, r, object), m[i] != 0); };
                x = CrossingAlong(at, colours, w, in, out, 0.0, noise);
            } else {
                auto at = [&](int i) { return std::pair<int, bool>(p.grey[r * w + i], m[i] != 0); };
                x = CrossingAlong(at, colours, w, in, out, background, noise);
            }
            crossings->push_back({static_cast<float>(x), static_cast<float>(r), static_cast<float>(gx),
                                  static_cast<float>(gy), static_cast<float>(0.5 / std::fabs(gx))});
        }
    }
    for (int c = 0; c < w; ++c) {
        for (int r = 0; r + 1 < h; ++r) {
            const bool top = p.mask[r * w + c] != 0, bottom = p.mask[(r + 1) * w + c] != 0;
            if (top == bottom) continue;
            const int in = top ? r : r + 1, out = top ? r + 1 : r;
            const uint8_t* object = p.rgb ? p.ObjectColourNear(c, in) : nullptr;
            double gx = 0, gy = 0;
            p.EdgeGradient(c, r, c, r + 1, object, &gx, &gy);
            const double length = std::hypot(gx, gy);
            const double sense = in < out ? -1 : 1;
            if (length == 0 || !(gy * sense >= 0.5 * length)) continue;
            gx /= length;
            gy /= length;
            auto colours = [&](int i) { return p.ColoursAt(c, i); };
            double y;
            if (p.rgb) {
                const double level = p.Difference(object);
                auto at = [&](int i) {
                    return std::pair<double, bool>(level * p.Shows(c, i, object), p.mask[i * w + c] != 0);
                };
                y = CrossingAlong(at, colours, h, in, out, 0.0, noise);
            } else {
                auto at = [&](int i) {
                    return std::pair<int, bool>(p.grey[i * w + c], p.mask[i * w + c] != 0);
                };
                y = CrossingAlong(at, colours, h, in, out, background, noise);
            }
            crossings->push_back({static_cast<float>(c), static_cast<float>(y), static_cast<float>(gx),
                                  static_cast<float>(gy), static_cast<float>(0.5 / std::fabs(gy))});
        }
    }
}

}  // namespace

std::vector<uint8_t> ObjectMask(const uint8_t* grey, int width, int height, int threshold) {
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = grey[i] > threshold ? 1 : 0;
    DropSpecks(mask, width, height);
    FillHoles(mask, width, height);
    return mask;
}

Silhouette MakeSilhouette(const uint8_t* grey, int width, int height, int threshold,
                          const BackgroundLevel& background, const uint8_t* rgb, const uint8_t* backgroundRgb) {
    Silhouette silhouette(width, height);
    const std::vector<uint8_t> mask = ObjectMask(grey, width, height, threshold);
    // Levels this close to the background's are taken for its noise.
    const double noise = std::min(1.0 + 1.5 * background.spread, 0.5 * std::max(0.0, threshold - background.mean));

    std::vector<Crossing> crossings;
    Picture picture{grey, mask.data(), width, height};
    if (rgb && backgroundRgb) {
        picture.rgb = rgb;
        picture.backgroundRgb = backgroundRgb;
    }
    FindCrossings(picture, background.mean, noise, &crossings);

    // Each pixel near the outline takes its distance to the nearest stretch of
    // it; the side comes from that stretch when it is close, else the mask.
    constexpr float kFar = 1e30f;
    std::vector<float> nearest(mask.size(), kFar);
    std::vector<float> side(mask.size(), 0);
    const int reach = static_cast<int>(std::ceil(Silhouette::kReach)) + 1;
    for (const Crossing& x : crossings) {
        const int c0 = std::max(0, static_cast<int>(std::floor(x.x)) - reach);
        const int c1 = std::min(width - 1, static_cast<int>(std::ceil(x.x)) + reach);
        const int r0 = std::max(0, static_cast<int>(std::floor(x.y)) - reach);
        const int r1 = std::min(height - 1, static_cast<int>(std::ceil(x.y)) + reach);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                const float dx = c - x.x, dy = r - x.y;
                const float across = dx * x.nx + dy * x.ny;   // > 0 inside
                const float along = dy * x.nx - dx * x.ny;
                const float beyond = std::max(0.0f, std::fabs(along) - x.halfLength);
                const float d2 = across * across + beyond * beyond;
                const size_t i = static_cast<size_t>(r) * width + c;
                if (d2 < nearest[i]) {
                    nearest[i] = d2;
                    side[i] = across;
                }
            }
        }
    }
    // Whether a pixel lies beside the mask's change, where the outline may
    // pass either side of it.
    auto beside = [&](int c, int r) {
        const uint8_t m = mask[static_cast<size_t>(r) * width + c];
        for (int j = std::max(0, r - 1); j <= std::min(height - 1, r + 1); ++j)
            for (int i = std::max(0, c - 1); i <= std::min(width - 1, c + 1); ++i)
                if (mask[static_cast<size_t>(j) * width + i] != m) return true;
        return false;
    };
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const size_t i = static_cast<size_t>(r) * width + c;
            const bool inMask = mask[i] != 0;
            if (nearest[i] >= Silhouette::kReach * Silhouette::kReach) {
                if (inMask) silhouette.Set(c, r, -Silhouette::kReach);  // the rest is outside already
                continue;
            }
            const float d = std::sqrt(nearest[i]);
            const bool inside = d < 1.0f && beside(c, r) ? side[i] > 0 : inMask;
            silhouette.Set(c, r, inside ? -d : d);
        }
    }
    return silhouette;
}

bool SilhouettesFillTheFrame(const std::vector<Silhouette>& silhouettes) {
    for (const Silhouette& s : silhouettes) {
        const int w = s.Width(), h = s.Height();
        bool left = false, right = false;
        size_t inside = 0;
        for (int r = 0; r < h; ++r) {
            left = left || s.At(0, r) < 0;
            right = right || s.At(w - 1, r) < 0;
            for (int c = 0; c < w; ++c) inside += s.At(c, r) < 0 ? 1 : 0;
        }
        if (!(left && right) && inside * 10 <= static_cast<size_t>(w) * h * 9) return false;
    }
    return !silhouettes.empty();
}

}  // namespace recon
