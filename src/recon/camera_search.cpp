#include "recon/camera_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recon/calibrate.h"
#include "recon/parallel.h"

namespace recon {
namespace {

constexpr double kPi = 3.14159265358979323846;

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

// Camera's projection with its sines worked out once, for the many points
// a search projects (roll 0).
struct Lens {
    explicit Lens(const Camera& camera)
        : focal(camera.focal), axis(camera.axisColumn), mid(camera.MidColumn()), midRow(camera.MidRow()) {
        if (camera.pitch != 0) {
            const double a = camera.pitch * 3.14159265358979323846 / 180;
            s = std::sin(a);
            c = std::cos(a);
        }
    }
    ImagePoint Project(const Turn& turn, double x, double y, double z) const {
        const double tx = x * turn.cosine + z * turn.sine;
        const double tz = -x * turn.sine + z * turn.cosine;
        const double up = c * y - s * tz;
        if (focal == 0) return {axis + tx, midRow - up};
        const double depth = focal - s * y - c * tz;
        if (!(depth > 0)) return {-1e9, -1e9};  // behind the camera: outside every frame
        const double scale = focal / depth;
        return {mid + scale * (tx - (mid - axis)), midRow - scale * up};
    }
    double focal, axis, mid, midRow;
    double s = 0, c = 1;
};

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
            silhouettes_.push_back(&s);
            outlines_.push_back(OutlineOf(s, options.outlinePoints));
            starts_.push_back(starts_.back() + static_cast<int>(outlines_.back().size()));
            int l, r, t, b;
            if (s.Extent(&l, &r, &t, &b)) {
                reach_ = std::max({reach_, axisColumn - l + 1, r + 1 - axisColumn});
                const double mid = (s.Height() - 1) * 0.5;
                tall_ = std::max({tall_, mid - t + 1, b + 1 - mid});
            }
        }
        hints_.assign(static_cast<size_t>(starts_.back()), kSamples / 2);
    }

    // How far the object reaches from the axis across the picture, pixels.
    double Reach() const { return reach_; }

    // Through `camera`; with `place`, the camera sees the held pictures
    // moved by it.
    double Measure(const Camera& camera, const Placement* place = nullptr) const {
        const int count = static_cast<int>(frames_.size());
        const Lens lens(camera);
        std::vector<Turn> turns;
        for (int k : frames_) turns.push_back(TurnOf(camera, k, turnFrames_));
        // The object lies within its reach of the axis (a pinhole sees it no
        // smaller than that) and, tilted, its height adds to its nearness.
        const double pitch = std::fabs(std::sin(camera.pitch * 3.14159265358979323846 / 180));
        const double depth = 1.3 * (reach_ + pitch * (tall_ + reach_));
        const double tLow = -depth;
        const double tHigh = camera.focal > 0 ? std::min(depth, 0.9 * camera.focal) : depth;
        // The frames that see a ray most from the side first: they rule out
        // a depth soonest.
        std::vector<std::vector<int>> others(count);
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < count; ++j)
                if (j != i) others[i].push_back(j);
            auto across = [&](int j) {
                return std::fabs(turns[j].sine * turns[i].cosine - turns[j].cosine * turns[i].sine);
            };
            std::stable_sort(others[i].begin(), others[i].end(), [&](int a, int b) { return across(a) > across(b); });
        }
        // Spread by point rather than by frame: there are seldom as many
        // frames as threads, and a frame's points cost alike.
        const int total = starts_.back();
        std::vector<double> values(static_cast<size_t>(total));
        const int grain = std::max(1, total / (8 * WorkerCount()));
        ParallelFor(total, grain, [&](int begin, int end) {
            int i = static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), begin) - starts_.begin()) - 1;
            for (int k = begin; k < end; ++k) {
                while (k >= starts_[i + 1]) ++i;
                const OutlinePoint& held = outlines_[i][k - starts_[i]];
                const ImagePoint p = place ? ImagePoint{place->BackU(held.u, held.v), place->BackV(held.u, held.v)}
                                           : ImagePoint{held.u, held.v};
                values[k] = std::max(0.0, Closest(lens, turns, others[i], RayOf(camera, turns[i], p.u, p.v), tLow, tHigh,
                                                &hints_[k], place));
            }
        });
        // Summed frame by frame in a fixed order, whatever the threads.
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            double frameSum = 0;
            for (int k = starts_[i]; k < starts_[i + 1]; ++k) frameSum += values[k];
            sum += frameSum;
        }
        const int n = total;
        return n > 0 ? sum / n : Silhouette::kReach;
    }

private:
    // The least over the ray's depths in [tLow, tHigh] of the largest distance
    // in the other frames: sampled, then narrowed about the best sample.
    double Closest(const Lens& lens, const std::vector<Turn>& turns, const std::vector<int>& others, const Ray& ray,
                   double tLow, double tHigh, int* hint, const Placement* place) const {
        // The largest distance at depth t, or some value above `bound` once
        // it is known to exceed it. The frame that held the largest at the
        // depth before goes first: at a depth nearby it is most likely to
        // exceed the bound again.
        int lead = others.empty() ? -1 : others[0];
        auto largest = [&](double t, double bound) {
            const double x = ray.ox + t * ray.dx, y = ray.oy + t * ray.dy, z = ray.oz + t * ray.dz;
            double most = -Silhouette::kReach;
            int holder = lead;
            auto weigh = [&](int j) {
                ImagePoint q = lens.Project(turns[j], x, y, z);
                if (place) q = {place->U(q.u, q.v), place->V(q.u, q.v)};
                const double d = silhouettes_[j]->Sample(q.u, q.v);
                if (d > most) {
                    most = d;
                    holder = j;
                }
                return most > bound;
            };
            if (lead >= 0 && !weigh(lead))
                for (int j : others)
                    if (j != lead && weigh(j)) break;
            lead = holder;
            return most;
        };
        const double step = (tHigh - tLow) / kSamples;
        // The lowest sample (the first of equals), tried first where it was
        // for the camera before: the next camera differs little, and a low
        // bound early cuts the other samples short.
        double best = Silhouette::kReach;
        int at = -1;
        auto weigh = [&](int n) {
            const double value = largest(tLow + step * n, best);
            if (value < best || (value == best && at >= 0 && n < at)) {
                best = value;
                at = n;
            }
        };
        weigh(*hint);
        for (int n = 0; n <= kSamples; ++n)
            if (n != *hint) weigh(n);
        if (at < 0) at = 0;
        *hint = at;
        // Golden sections about the best sample. A new point is only worked
        // out as far as it takes to lose to the one it is weighed against;
        // one that lost becomes an end of the bracket and is not weighed again.
        double lo = tLow + step * (at - 1), hi = tLow + step * (at + 1);
        double a = hi - kGolden * (hi - lo), b = lo + kGolden * (hi - lo);
        double fa = largest(a, 2 * Silhouette::kReach);
        double fb = largest(b, fa);
        for (int n = 0; n < kDepthNarrowing; ++n) {
            if (fa < fb) {
                hi = b;
                b = a;
                fb = fa;
                a = hi - kGolden * (hi - lo);
                fa = largest(a, fb);
            } else {
                lo = a;
                a = b;
                fa = fb;
                b = lo + kGolden * (hi - lo);
                fb = largest(b, fa);
            }
        }
        return std::min({best, fa, fb});
    }

    static constexpr int kSamples = 24, kDepthNarrowing = 10;  // along each ray

    double turnFrames_;
    std::vector<int> frames_;
    std::vector<const Silhouette*> silhouettes_;  // the caller's, which outlive the probe
    std::vector<std::vector<OutlinePoint>> outlines_;
    std::vector<int> starts_{0};  // where each frame's points begin among all of them
    // Each point's best depth sample for the camera measured last; each
    // written only by the thread that measures that point.
    mutable std::vector<int> hints_;
    double reach_ = 0;
    double tall_ = 0;  // how far it reaches from the middle row
};

}  // namespace

double Incoherence(const TurnSilhouettes& turn, const Camera& camera, const CameraSearchOptions& options) {
    Camera c = camera;
    c.roll = 0;
    return Probe(turn, camera.axisColumn, options).Measure(c);
}

namespace {

struct Best {
    double at, value;
};

// The least of f over [lo, hi] (f taken to have one low there) by golden
// sections, `steps` of them, or `start` if nothing found is lower.
template <typename F>
Best Narrow(F f, double lo, double hi, int steps, Best start) {
    double a = hi - kGolden * (hi - lo), b = lo + kGolden * (hi - lo);
    double fa = f(a), fb = f(b);
    for (int step = 0; step < steps; ++step) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - kGolden * (hi - lo);
            fa = f(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + kGolden * (hi - lo);
            fb = f(b);
        }
    }
    if (fa < start.value) start = {a, fa};
    if (fb < start.value) start = {b, fb};
    return start;
}

// The best of f over `grid` (in order), then narrowed between its neighbours.
template <typename F>
Best Search(F f, const std::vector<double>& grid, int steps) {
    std::vector<double> values;
    for (double x : grid) values.push_back(f(x));
    const int n = static_cast<int>(grid.size());
    const int best = static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
    return Narrow(f, grid[std::max(0, best - 1)], grid[std::min(n - 1, best + 1)], steps, {grid[best], values[best]});
}

constexpr int kFocalGrid = 11;   // half the width to 16 times, a factor sqrt 2 apart
constexpr int kNarrowing = 10;   // a bracket to under a percent of it
constexpr double kPitchLow = -20, kPitchHigh = 40, kPitchStep = 10;  // degrees
// Focal length and pitch trade against each other along a slanting valley:
// searched together on a coarse grid (with fewer points), then each in turn
// within a shrinking bracket about the other's answer, and then along the
// way that took it.
constexpr int kRounds = 3;
constexpr double kRoundShrink = 0.5;  // each round's bracket against the one before
constexpr int kRoundNarrowing = 7;

// The coarse grid's probe: half the frames and outline points.
CameraSearchOptions Rougher(const CameraSearchOptions& options) {
    CameraSearchOptions fewer = options;
    fewer.frames = std::max(4, options.frames / 2);
    fewer.outlinePoints = std::max(8, options.outlinePoints / 2);
    return fewer;
}

}  // namespace

bool FindCamera(const TurnSilhouettes& turn, const Camera& camera, bool findFocal, bool findPitch,
                const CameraSearchOptions& options, const std::function<bool(int, int)>& keepGoing,
                CameraFound* found, const Placement* place) {
    if (turn.upright.empty()) return false;
    const Probe probe(turn, camera.axisColumn, options);
    const Probe rough(turn, camera.axisColumn, Rougher(options));
    Camera trial = camera;
    trial.roll = 0;
    found->focal = camera.focal;
    found->pitch = camera.pitch;

    // The focal length by its inverse, 0 being orthographic: a wrong one
    // moves the outlines in proportion to how far it is off.
    std::vector<double> inverses{0};
    for (int i = kFocalGrid - 1; i >= 0; --i) {
        const double focal = 0.5 * camera.width * std::pow(std::sqrt(2.0), i);
        // A camera within the object's reach filmed nothing like it.
        if (focal < 1.5 * probe.Reach()) break;
        inverses.push_back(1 / focal);
    }
    std::vector<double> pitches;
    for (double p = kPitchLow; p <= kPitchHigh + 1e-9; p += kPitchStep) pitches.push_back(p);
    const int focals = static_cast<int>(inverses.size()), tilts = static_cast<int>(pitches.size());
    const int total = findFocal && findPitch ? focals * tilts + kRounds * 3 * (3 + kRoundNarrowing) + 3
                                             : (findFocal ? focals : tilts) + 2 + kNarrowing + 3;
    int done = 0;
    bool stopped = false;
    struct Tried {
        const Probe* by;
        double focal, pitch, value;
    };
    std::vector<Tried> tried;
    auto measureBy = [&](const Probe& by, double focal, double pitch) {
        if (stopped || (keepGoing && !keepGoing(done, total))) {
            stopped = true;
            return 0.0;
        }
        ++done;
        // The rounds often come back to a camera already tried.
        for (const Tried& t : tried)
            if (t.by == &by && t.focal == focal && t.pitch == pitch) return t.value;
        trial.focal = focal;
        trial.pitch = pitch;
        tried.push_back({&by, focal, pitch, by.Measure(trial, place)});
        return tried.back().value;
    };
    const Probe* current = &probe;
    auto measure = [&](double focal, double pitch) { return measureBy(*current, focal, pitch); };
    auto toFocal = [](double inverse) { return inverse > 0 ? 1 / inverse : 0; };
    auto byInverse = [&](double inverse) { return measure(toFocal(inverse), found->pitch); };
    auto byPitch = [&](double pitch) { return measure(found->focal, pitch); };

    if (findFocal && findPitch) {
        int bestF = 0, bestP = 0;
        double bestValue = 0;
        for (int f = 0; f < focals; ++f)
            for (int p = 0; p < tilts; ++p) {
                const double value = measureBy(rough, toFocal(inverses[f]), pitches[p]);
                if ((f == 0 && p == 0) || value < bestValue) {
                    bestValue = value;
                    bestF = f;
                    bestP = p;
                }
            }
        double inverse = inverses[bestF];
        found->focal = toFocal(inverse);
        found->pitch = pitches[bestP];
        // Brackets of a grid step each way, by the inverse focal between the
        // neighbours' (orthographic and the longest lens bracket each other).
        double below = inverse - inverses[std::max(0, bestF - 1)];
        double above = inverses[std::min(focals - 1, bestF + 1)] - inverse;
        if (bestF == 0) below = 0;
        double pitchReach = kPitchStep;
        for (int round = 0; round < kRounds; ++round) {
            // The first round still on the rough probe: it only finds the valley.
            current = round == 0 ? &rough : &probe;
            const double startInverse = inverse, startPitch = found->pitch;
            inverse = Narrow(byInverse, std::max(0.0, inverse - below), inverse + above, kRoundNarrowing,
                             {inverse, byInverse(inverse)})
                          .at;
            found->focal = toFocal(inverse);
            found->pitch = Narrow(byPitch, found->pitch - pitchReach, found->pitch + pitchReach, kRoundNarrowing,
                                  {found->pitch, byPitch(found->pitch)})
                               .at;
            // The round's step points along the valley: on along it, or back.
            const double di = inverse - startInverse, dp = found->pitch - startPitch;
            if (di != 0 || dp != 0) {
                const double from = inverse, at = found->pitch;
                auto along = [&](double t) { return measure(toFocal(std::max(0.0, from + t * di)), at + t * dp); };
                const double t = Narrow(along, -1, 2, kRoundNarrowing, {0, along(0)}).at;
                inverse = std::max(0.0, from + t * di);
                found->focal = toFocal(inverse);
                found->pitch = at + t * dp;
            }
            below *= kRoundShrink;
            above *= kRoundShrink;
            pitchReach *= kRoundShrink;
        }
        current = &probe;
    } else if (findFocal) {
        found->focal = toFocal(Search(byInverse, inverses, kNarrowing).at);
    } else if (findPitch) {
        found->pitch = Search(byPitch, pitches, kNarrowing).at;
    }
    // What cannot be told apart (an object alike from every side, say) is
    // taken level and orthographic: a tilt or a lens must bring the outlines
    // closer by more than a hundredth of a pixel.
    constexpr double kGain = 0.01;
    double value = measure(found->focal, found->pitch);
    if (findPitch && found->pitch != 0) {
        const double level = measure(found->focal, 0);
        if (level <= value + kGain) {
            found->pitch = 0;
            value = level;
        }
    }
    found->orthographic = found->focal > 0 ? measure(0, found->pitch) : value;
    // So long a lens that depth moves the outline by under a tenth of a
    // pixel is as good as orthographic.
    if (findFocal && found->focal > 0 &&
        (found->orthographic <= value + kGain || probe.Reach() * probe.Reach() / found->focal < 0.1)) {
        found->focal = 0;
        value = found->orthographic;
    }
    found->incoherence = value;
    return !stopped;
}

namespace {

constexpr int kAxisRounds = 3;
constexpr double kAxisRoll = 6;           // degrees each way, the first round
constexpr double kAxisColumnShare = 0.05;  // of the width each way, the first round

}  // namespace

bool RefineAxis(const TurnSilhouettes& turn, const AxisLine& held, const Camera& camera, const AxisLine& start,
                const CameraSearchOptions& options, const std::function<bool(int, int)>& keepGoing,
                AxisFound* found) {
    if (turn.upright.empty()) return false;
    const Probe probe(turn, start.column, options);
    const Probe rough(turn, start.column, Rougher(options));
    const int total = 4 + kAxisRounds * 2 * (2 + kRoundNarrowing);
    int done = 0;
    bool stopped = false;
    const Probe* current = &rough;
    auto measure = [&](double column, double roll) {
        if (stopped || (keepGoing && !keepGoing(done, total))) {
            stopped = true;
            return 0.0;
        }
        ++done;
        Camera trial = camera;
        trial.axisColumn = column;
        trial.roll = 0;
        const Placement place = PlacementOf(held, AxisLine{column, roll}, camera.height);
        return current->Measure(trial, &place);
    };
    // A level start as well: where the union misleads, it misleads most
    // in the roll, and a turntable's camera is seldom rolled far.
    AxisLine axis = start;
    double value = measure(start.column, start.roll);
    if (start.roll != 0) {
        const double level = measure(start.column, 0);
        if (level < value) axis.roll = 0;
    }
    double columnReach = std::max(4.0, kAxisColumnShare * camera.width), rollReach = kAxisRoll;
    for (int round = 0; round < kAxisRounds; ++round) {
        current = round == 0 ? &rough : &probe;
        auto byColumn = [&](double c) { return measure(c, axis.roll); };
        axis.column = Narrow(byColumn, axis.column - columnReach, axis.column + columnReach, kRoundNarrowing,
                             {axis.column, byColumn(axis.column)})
                          .at;
        auto byRoll = [&](double r) { return measure(axis.column, r); };
        axis.roll =
            Narrow(byRoll, axis.roll - rollReach, axis.roll + rollReach, kRoundNarrowing, {axis.roll, byRoll(axis.roll)})
                .at;
        columnReach *= kRoundShrink;
        rollReach *= kRoundShrink;
    }
    current = &probe;
    found->axis = axis;
    found->incoherence = measure(axis.column, axis.roll);
    found->atStart = measure(start.column, start.roll);
    return !stopped;
}

}  // namespace recon
