#include "recon/camera_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recon/parallel.h"

namespace recon {
namespace {

const double kGolden = 0.5 * (std::sqrt(5.0) - 1);

struct OutlinePoint {
    double u, v;
};

// Points on a frame's outline, between pixels where the distance changes
// sign, at most `most` spread along it; none within two pixels of the
// frame's border, where the frame cuts the object rather than its outline.
std::vector<OutlinePoint> OutlineOf(const Silhouette& s, int most) {
    std::vector<OutlinePoint> all;
    for (int r = 2; r + 2 < s.Height(); ++r)
        for (int c = 2; c + 2 < s.Width(); ++c) {
            const float a = s.At(c, r), right = s.At(c + 1, r), below = s.At(c, r + 1);
            if ((a <= 0) != (right <= 0)) all.push_back({c + a / (a - right), static_cast<double>(r)});
            if ((a <= 0) != (below <= 0)) all.push_back({static_cast<double>(c), r + a / (a - below)});
        }
    if (static_cast<int>(all.size()) <= most) return all;
    std::vector<OutlinePoint> some;
    for (int i = 0; i < most; ++i) some.push_back(all[static_cast<size_t>(i) * all.size() / most]);
    return some;
}

// The ray through image point (u, v) of the upright camera in a frame turned
// by `turn`, in object coordinates, by how near a point is to the camera
// (Nearness): origin + t direction.
struct Ray {
    double ox, oy, oz, dx, dy, dz;
};

Ray RayOf(const Camera& camera, const Turn& turn, double u, double v) {
    const double a = camera.pitch * 3.14159265358979323846 / 180;
    const double s = camera.pitch == 0 ? 0 : std::sin(a), c = camera.pitch == 0 ? 1 : std::cos(a);
    // In turned coordinates: the point q of the ray at nearness 0, where the
    // picture's scale is that at the axis, and the way towards the camera
    // per unit of nearness (to the centre of a pinhole).
    const double up = camera.MidRow() - v;
    const double qx = u - camera.axisColumn, qy = up * c, qz = -up * s;
    double wx = 0, wy = s, wz = c;
    if (camera.focal > 0) {
        wx = -(u - camera.MidColumn()) / camera.focal;
        wy = s - qy / camera.focal;
        wz = c - qz / camera.focal;
    }
    // Turned back: x = tx cos - tz sin, z = tx sin + tz cos.
    const double tc = turn.cosine, ts = turn.sine;
    return {qx * tc - qz * ts, qy, qx * ts + qz * tc, wx * tc - wz * ts, wy, wx * ts + wz * tc};
}

// The picked frames' silhouettes and outline points, made once for every
// camera a search tries.
class Probe {
public:
    Probe(const TurnSilhouettes& turn, double axisColumn, const CameraSearchOptions& options)
        : turnFrames_(turn.turnFrames) {
        const int count = static_cast<int>(turn.upright.size());
        const int picked = std::max(1, std::min(options.frames, count));
        for (int n = 0; n < picked; ++n) {
            const int i = static_cast<int>(static_cast<int64_t>(n) * count / picked);
            const Silhouette& s = turn.upright[i];
            frames_.push_back(turn.places.empty() ? i : turn.places[i]);
            silhouettes_.push_back(s);
            outlines_.push_back(OutlineOf(s, options.outlinePoints));
            int l, r, t, b;
            if (s.Extent(&l, &r, &t, &b)) {
                reach_ = std::max({reach_, axisColumn - l + 1, r + 1 - axisColumn});
                const double mid = (s.Height() - 1) * 0.5;
                tall_ = std::max({tall_, mid - t + 1, b + 1 - mid});
            }
        }
    }

    // How far the object reaches from the axis across the picture, pixels.
    double Reach() const { return reach_; }

    double Measure(const Camera& camera) const {
        const int count = static_cast<int>(frames_.size());
        std::vector<Turn> turns;
        for (int k : frames_) turns.push_back(TurnOf(camera, k, turnFrames_));
        // The object lies within its reach of the axis (a pinhole sees it no
        // smaller than that) and, tilted, its height adds to its nearness.
        const double pitch = std::fabs(std::sin(camera.pitch * 3.14159265358979323846 / 180));
        const double depth = 1.3 * (reach_ + pitch * (tall_ + reach_));
        const double tLow = -depth;
        const double tHigh = camera.focal > 0 ? std::min(depth, 0.9 * camera.focal) : depth;
        std::vector<double> sums(count, 0);
        std::vector<int> points(count, 0);
        ParallelFor(count, 1, [&](int begin, int end) {
            std::vector<int> others;
            for (int i = begin; i < end; ++i) {
                // The frames that see the ray most from the side first: they
                // rule out a depth soonest.
                others.clear();
                for (int j = 0; j < count; ++j)
                    if (j != i) others.push_back(j);
                auto across = [&](int j) {
                    return std::fabs(turns[j].sine * turns[i].cosine - turns[j].cosine * turns[i].sine);
                };
                std::stable_sort(others.begin(), others.end(), [&](int a, int b) { return across(a) > across(b); });
                for (const OutlinePoint& p : outlines_[i]) {
                    sums[i] += std::max(0.0, Closest(camera, turns, others, RayOf(camera, turns[i], p.u, p.v), tLow, tHigh));
                    ++points[i];
                }
            }
        });
        double sum = 0;
        int n = 0;
        for (int i = 0; i < count; ++i) {
            sum += sums[i];
            n += points[i];
        }
        return n > 0 ? sum / n : Silhouette::kReach;
    }

private:
    // The least over the ray's depths in [tLow, tHigh] of the largest distance
    // in the other frames: sampled, then narrowed about the best sample.
    double Closest(const Camera& camera, const std::vector<Turn>& turns, const std::vector<int>& others, const Ray& ray,
                   double tLow, double tHigh) const {
        // The largest distance at depth t, or some value at least `bound`
        // once it is known to reach it.
        auto largest = [&](double t, double bound) {
            const double x = ray.ox + t * ray.dx, y = ray.oy + t * ray.dy, z = ray.oz + t * ray.dz;
            double most = -Silhouette::kReach;
            for (int j : others) {
                const ImagePoint q = Project(camera, turns[j], x, y, z);
                most = std::max(most, static_cast<double>(silhouettes_[j].Sample(q.u, q.v)));
                if (most >= bound) break;
            }
            return most;
        };
        constexpr int kSamples = 48, kNarrowing = 14;
        const double step = (tHigh - tLow) / kSamples;
        double best = Silhouette::kReach;
        int at = 0;
        for (int n = 0; n <= kSamples; ++n) {
            const double value = largest(tLow + step * n, best);
            if (value < best) {
                best = value;
                at = n;
            }
        }
        double lo = tLow + step * (at - 1), hi = tLow + step * (at + 1);
        const double unbounded = 2 * Silhouette::kReach;
        double a = hi - kGolden * (hi - lo), b = lo + kGolden * (hi - lo);
        double fa = largest(a, unbounded), fb = largest(b, unbounded);
        for (int n = 0; n < kNarrowing; ++n) {
            if (fa < fb) {
                hi = b;
                b = a;
                fb = fa;
                a = hi - kGolden * (hi - lo);
                fa = largest(a, unbounded);
            } else {
                lo = a;
                a = b;
                fa = fb;
                b = lo + kGolden * (hi - lo);
                fb = largest(b, unbounded);
            }
        }
        return std::min({best, fa, fb});
    }

    int turnFrames_;
    std::vector<int> frames_;
    std::vector<Silhouette> silhouettes_;
    std::vector<std::vector<OutlinePoint>> outlines_;
    double reach_ = 0;
    double tall_ = 0;  // how far it reaches from the middle row
};

}  // namespace

double Incoherence(const TurnSilhouettes& turn, const Camera& camera, const CameraSearchOptions& options) {
    Camera c = camera;
    c.roll = 0;
    return Probe(turn, camera.axisColumn, options).Measure(c);
}

bool FindFocal(const TurnSilhouettes& turn, const Camera& camera, const CameraSearchOptions& options,
               const std::function<bool(int, int)>& keepGoing, FocalFound* found) {
    if (turn.upright.empty()) return false;
    const Probe probe(turn, camera.axisColumn, options);
    Camera trial = camera;
    trial.roll = 0;
    // Searched by the inverse focal, 0 being orthographic: a wrong one moves
    // the outlines in proportion to how far it is off.
    constexpr int kGrid = 11;        // half the width to 16 times, a factor sqrt 2 apart
    constexpr int kNarrowing = 12;   // the best's bracket to under 1 % of it
    const int total = kGrid + 1 + kNarrowing + 2;
    int done = 0;
    bool stopped = false;
    auto at = [&](double inverse) {
        if (stopped || (keepGoing && !keepGoing(done, total))) {
            stopped = true;
            return 0.0;
        }
        ++done;
        trial.focal = inverse > 0 ? 1 / inverse : 0;
        return probe.Measure(trial);
    };
    std::vector<double> inverses{0}, values{at(0)};
    for (int i = kGrid - 1; i >= 0; --i) {
        const double focal = 0.5 * camera.width * std::pow(std::sqrt(2.0), i);
        // A camera within the object's reach filmed nothing like it.
        if (focal < 1.5 * probe.Reach()) break;
        inverses.push_back(1 / focal);
        values.push_back(at(1 / focal));
    }
    const int n = static_cast<int>(inverses.size());
    const int best = static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
    double lo = inverses[std::max(0, best - 1)], hi = inverses[std::min(n - 1, best + 1)];
    double bestInverse = inverses[best], bestValue = values[best];
    double a = hi - kGolden * (hi - lo), b = lo + kGolden * (hi - lo);
    double fa = at(a), fb = at(b);
    for (int step = 0; step < kNarrowing; ++step) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - kGolden * (hi - lo);
            fa = at(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + kGolden * (hi - lo);
            fb = at(b);
        }
    }
    if (stopped) return false;
    for (const auto& [inverse, value] : {std::make_pair(a, fa), std::make_pair(b, fb)})
        if (value < bestValue) {
            bestValue = value;
            bestInverse = inverse;
        }
    found->orthographic = values[0];
    found->incoherence = bestValue;
    found->focal = bestInverse > 0 ? 1 / bestInverse : 0;
    // So long a lens that depth moves the outline by under a tenth of a
    // pixel is as good as orthographic.
    if (found->focal > 0 && probe.Reach() * probe.Reach() / found->focal < 0.1) {
        found->focal = 0;
        found->incoherence = values[0];
    }
    return true;
}

}  // namespace recon
