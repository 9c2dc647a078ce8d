#include "recon/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "recon/parallel.h"

namespace recon {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The signed distance to the union of all silhouettes (as far as the frames'
// own truncation lets it be one): the least over the frames at each pixel.
struct Union {
    int width = 0, height = 0;
    std::vector<float> distance;

    float At(int c, int r) const {
        if (r < 0 || r >= height) return Silhouette::kReach;
        c = std::min(std::max(c, 0), width - 1);
        return distance[static_cast<size_t>(r) * width + c];
    }
    // Bilinear; outside the frame is outside.
    float Sample(double u, double v) const {
        if (!(u >= 0 && u <= width - 1 && v >= 0 && v <= height - 1)) return Silhouette::kReach;
        const int c = std::min(static_cast<int>(u), width - 2 < 0 ? 0 : width - 2);
        const int r = std::min(static_cast<int>(v), height - 2 < 0 ? 0 : height - 2);
        const float fu = static_cast<float>(u - c), fv = static_cast<float>(v - r);
        const float top = At(c, r) + (At(c + 1, r) - At(c, r)) * fu;
        const float bottom = At(c, r + 1) + (At(c + 1, r + 1) - At(c, r + 1)) * fu;
        return top + (bottom - top) * fv;
    }
};

Union UnionOf(const std::vector<Silhouette>& silhouettes) {
    Union all;
    all.width = silhouettes[0].Width();
    all.height = silhouettes[0].Height();
    all.distance.assign(static_cast<size_t>(all.width) * all.height, Silhouette::kReach);
    ParallelFor(all.height, 8, [&](int begin, int end) {
        for (const Silhouette& s : silhouettes)
            for (int r = begin; r < end; ++r) {
                float* row = &all.distance[static_cast<size_t>(r) * all.width];
                for (int c = 0; c < all.width; ++c) row[c] = std::min(row[c], s.At(c, r));
            }
    });
    return all;
}

// Along the line from `from` in direction `step` (unit), the distance t of
// the first crossing into the union, from outside; false when none within
// `reach` or when the line starts inside.
bool FirstCrossing(const Union& all, double u0, double v0, double du, double dv, double reach, double* t) {
    double previous = all.Sample(u0, v0);
    if (previous <= 0) return false;
    for (double s = 1; s <= reach; s += 1) {
        const double value = all.Sample(u0 + s * du, v0 + s * dv);
        if (value <= 0) {
            *t = s - value / (value - previous);
            return true;
        }
        previous = value;
    }
    return false;
}

struct RowMiddle {
    double u, v;
};

// The union's middles on rows square to the line u = column + slope (v - mid).
std::vector<RowMiddle> Middles(const Union& all, double column, double slope, double focal) {
    const double mid = (all.height - 1) * 0.5, midColumn = (all.width - 1) * 0.5;
    const double norm = std::sqrt(1 + slope * slope);
    const double nu = 1 / norm, nv = -slope / norm;  // square to the line, to the right
    const double reach = std::hypot(all.width, all.height);
    std::vector<RowMiddle> middles;
    for (int r = 0; r < all.height; ++r) {
        // The line's point at row r and the frame's extent along the square.
        const double au = column + slope * (r - mid), av = r;
        const double lu = au - reach * nu, lv = av - reach * nv;
        const double ru = au + reach * nu, rv = av + reach * nv;
        // Start at the frame's border on each side: a union touching it has no
        // outer side there.
        auto entry = [&](double fu, double fv, double du, double dv, double* t) {
            // Walk in from far outside until inside the frame, then look.
            double s = 0;
            while (s < 2 * reach && !(fu + s * du >= 0 && fu + s * du <= all.width - 1 && fv + s * dv >= 0 &&
                                      fv + s * dv <= all.height - 1))
                s += 1;
            if (s >= 2 * reach) return false;
            double inner;
            if (!FirstCrossing(all, fu + s * du, fv + s * dv, du, dv, 2 * reach - s, &inner)) return false;
            *t = s + inner;
            return true;
        };
        double tl, tr;
        if (!entry(lu, lv, nu, nv, &tl) || !entry(ru, rv, -nu, -nv, &tr)) continue;
        // Signed distances from the line's point along the square.
        const double left = tl - reach, right = reach - tr;
        if (!(right > left)) continue;
        double offset = 0.5 * (left + right);
        if (focal > 0) {
            // Unrolled, the square is a row: the middle by angle seen from the camera.
            const double a = std::atan((column + left - midColumn) / focal);
            const double b = std::atan((column + right - midColumn) / focal);
            offset = midColumn + focal * std::tan(0.5 * (a + b)) - column;
        }
        middles.push_back({au + offset * nu, av + offset * nv});
    }
    return middles;
}

// Least squares u = column + slope (v - mid) through the points of `use`.
bool FitLine(const std::vector<RowMiddle>& points, const std::vector<bool>& use, double mid, double* column,
             double* slope) {
    double n = 0, sv = 0, su = 0, svv = 0, suv = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!use[i]) continue;
        const double v = points[i].v - mid;
        n += 1;
        sv += v;
        su += points[i].u;
        svv += v * v;
        suv += v * points[i].u;
    }
    if (n < 3) return false;
    const double det = n * svv - sv * sv;
    if (!(det > 1e-9 * n * n)) {
        *slope = 0;
        *column = su / n;
        return true;
    }
    *slope = (n * suv - sv * su) / det;
    *column = (su - *slope * sv) / n;
    return true;
}

}  // namespace

bool EstimateAxis(const std::vector<Silhouette>& silhouettes, double focal, AxisLine* axis) {
    if (silhouettes.empty() || silhouettes[0].Width() < 2 || silhouettes[0].Height() < 2) return false;
    const Union all = UnionOf(silhouettes);
    const double mid = (all.height - 1) * 0.5;
    double column = (all.width - 1) * 0.5, slope = 0;
    bool found = false;
    // The rows square to the line depend on the line: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const std::vector<RowMiddle> middles = Middles(all, column, slope, focal);
        std::vector<bool> use(middles.size(), true);
        double c, s;
        if (!FitLine(middles, use, mid, &c, &s)) break;
        // Rows far off the line (a cap cut by the frame, a stray speck, a
        // rolled corner whose row meets the top) are left out, and the line
        // fitted again, until the rows left stay the same: far ones pull
        // the first fits towards themselves.
        bool fitted = true;
        for (int pass = 0; pass < 8; ++pass) {
            std::vector<double> residuals;
            for (const RowMiddle& m : middles) residuals.push_back(std::fabs(m.u - (c + s * (m.v - mid))));
            std::vector<double> sorted = residuals;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            const double limit = 3 * sorted[sorted.size() / 2] + 0.25;
            std::vector<bool> kept(middles.size());
            for (size_t i = 0; i < middles.size(); ++i) kept[i] = residuals[i] <= limit;
            if (pass > 0 && kept == use) break;
            use = kept;
            if (!FitLine(middles, use, mid, &c, &s)) {
                fitted = false;
                break;
            }
        }
        if (!fitted) break;
        column = c;
        slope = s;
        found = true;
    }
    if (!found) return false;
    axis->column = column;
    axis->roll = -std::atan(slope) * 180 / kPi;
    return true;
}

Silhouette Upright(const Silhouette& silhouette, const AxisLine& axis) {
    const int width = silhouette.Width(), height = silhouette.Height();
    Silhouette upright(width, height);
    const double a = axis.roll * kPi / 180, cosine = std::cos(a), sine = std::sin(a);
    const double cu = axis.column, cv = (height - 1) * 0.5;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Where the upright point lands in the rolled picture.
            const double du = c - cu, dv = r - cv;
            upright.Set(c, r, silhouette.Sample(cu + cosine * du - sine * dv, cv + sine * du + cosine * dv));
        }
    return upright;
}

Placement PlacementOf(const AxisLine& held, const AxisLine& axis, int height) {
    // The point q upright about the axis is p = P1 + R(roll1) (q - P1) as
    // filmed, which the held picture shows at P0 + R(-roll0) (p - P0); P0
    // and P1 on the middle row.
    const double mid = (height - 1) * 0.5;
    const double a0 = held.roll * kPi / 180, d = (axis.roll - held.roll) * kPi / 180;
    const double c0 = std::cos(a0), s0 = std::sin(a0), cd = std::cos(d), sd = std::sin(d);
    Placement p;
    p.xx = cd;
    p.xy = -sd;
    p.yx = sd;
    p.yy = cd;
    const double shift = axis.column - held.column;
    p.x0 = held.column + c0 * shift - (cd * axis.column - sd * mid);
    p.y0 = mid - s0 * shift - (sd * axis.column + cd * mid);
    return p;
}

Silhouette Upright(const Silhouette& silhouette, const AxisLine& held, const AxisLine& axis) {
    const int width = silhouette.Width(), height = silhouette.Height();
    const Placement place = PlacementOf(held, axis, height);
    Silhouette upright(width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) upright.Set(c, r, silhouette.Sample(place.U(c, r), place.V(c, r)));
    return upright;
}

namespace {

// The area by which frame k's coverage differs from a reference's, over the
// box that holds every silhouette.
struct Box {
    int left, right, top, bottom;
};

float Coverage(float distance) { return std::min(1.0f, std::max(0.0f, 0.5f - distance)); }

// Where between frames the best match of a reference lies, near frame m:
// the distances move with the turn, so between two neighbouring frames they
// are taken as blending in proportion (least squares over the pixels near
// every outline involved); of the frames before and after m, the pair that
// fits better.
double MatchBetweenFrames(const std::vector<Silhouette>& silhouettes, int m, const std::vector<float>& reference,
                          const Box& box, double* weight = nullptr) {
    const int count = static_cast<int>(silhouettes.size());
    const float near = Silhouette::kReach - 1;
    const int boxWidth = box.right - box.left + 1;
    double best = m, bestResidual = -1;
    for (int a = m - 1; a <= m; ++a) {
        const int b = a + 1;
        if (a < 0 || b >= count) continue;
        double cross = 0, square = 0, base = 0;
        for (int r = box.top; r <= box.bottom; ++r)
            for (int c = box.left; c <= box.right; ++c) {
                const float x = silhouettes[a].At(c, r), y = silhouettes[b].At(c, r);
                const float ref = reference[static_cast<size_t>(r - box.top) * boxWidth + (c - box.left)];
                if (std::fabs(x) >= near || std::fabs(y) >= near || std::fabs(ref) >= near) continue;
                const double step = y - x, off = ref - x;
                cross += off * step;
                square += step * step;
                base += off * off;
            }
        if (!(square > 0)) continue;
        const double blend = std::min(1.0, std::max(0.0, cross / square));
        // What is left unexplained: base - 2 blend cross + blend^2 square.
        const double residual = base - 2 * blend * cross + blend * blend * square;
        if (bestResidual < 0 || residual < bestResidual) {
            bestResidual = residual;
            best = a + blend;
            if (weight) *weight = square;
        }
    }
    return best;
}

std::vector<float> BoxDistances(const Silhouette& silhouette, const Box& box) {
    std::vector<float> distances;
    distances.reserve(static_cast<size_t>(box.right - box.left + 1) * (box.bottom - box.top + 1));
    for (int r = box.top; r <= box.bottom; ++r)
        for (int c = box.left; c <= box.right; ++c) distances.push_back(silhouette.At(c, r));
    return distances;
}

// The turn's length refined from every frame that repeats inside the video,
// near `period`. A blend between two frames misplaces a repeat where the
// outline's path bends, by as much as the bend over the speed; matched the
// other way round (a frame a turn on placed among the frames a turn before)
// the same bend misplaces it by as much the other way, so both ways together
// cancel it. Each match is weighted by how far the outline moves between
// the frames it blends: where it barely moves, the blend says little.
double RefinePeriod(const std::vector<Silhouette>& silhouettes, double period, const Box& box) {
    const int count = static_cast<int>(silhouettes.size());
    struct Match {
        double period = 0, weight = 0;
    };
    // Forward j < count - period - 1: frame j placed among frames near j + period.
    // Backward m >= period + 1: frame m placed among frames near m - period.
    const int forwardFrames = std::max(0, static_cast<int>(std::ceil(count - 1 - period)));
    const int firstBack = static_cast<int>(std::ceil(period + 1));
    const int backwardFrames = std::max(0, count - firstBack);
    // A long video's frames spread evenly, a few dozen each way: enough to
    // even out how unevenly the outline moves, at a bounded cost.
    constexpr int kMostEachWay = 24;
    const int forward = std::min(forwardFrames, kMostEachWay), backward = std::min(backwardFrames, kMostEachWay);
    auto spread = [](int i, int n, int frames) { return n < frames ? static_cast<int>(int64_t{i} * frames / n) : i; };
    std::vector<Match> matches(forward + backward);
    ParallelFor(forward + backward, 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            Match& match = matches[i];
            if (i < forward) {
                const int j = spread(i, forward, forwardFrames);
                const int near = std::min(count - 2, static_cast<int>(std::lround(j + period)));
                match.period = MatchBetweenFrames(silhouettes, near, BoxDistances(silhouettes[j], box), box,
                                                  &match.weight) - j;
            } else {
                const int m = firstBack + spread(i - forward, backward, backwardFrames);
                const int near = std::max(1, static_cast<int>(std::lround(m - period)));
                match.period = m - MatchBetweenFrames(silhouettes, near, BoxDistances(silhouettes[m], box), box,
                                                      &match.weight);
            }
        }
    });
    double sum = 0, weights = 0;
    for (const Match& match : matches) {
        // A match that strays a frame from the rest found another likeness.
        if (!(std::fabs(match.period - period) < 1)) continue;
        sum += match.weight * match.period;
        weights += match.weight;
    }
    return weights > 0 ? sum / weights : period;
}

// How far frame h's coverage is from the mirror image of frame 0 about the
// upright axis, as close as a change of scale about the picture's middle
// brings them. Through a lens the object half a turn on stands as far
// behind the axis as it stood before it, and looks smaller or larger by
// (focal - depth) / (focal + depth), but the same shape; seen
// orthographically the scale stays 1, which is always tried. `widest` bounds
// how far the scale may go each way.
class ScaledMirror {
public:
    ScaledMirror(const Silhouette& first, double axisColumn, const Box& box, double widest)
        : first_(first), axis_(axisColumn), box_(box), widest_(widest) {}

    double Mismatch(const Silhouette& frame) const {
        // The scale searched on every other row and column, the best then
        // weighed on every pixel, as the plain mirror is.
        const double reach = std::log(widest_);
        constexpr int kGrid = 6;  // each way
        double best = At(frame, 0, 2), bestAt = 0;
        for (int i = -kGrid; i <= kGrid; ++i) {
            if (i == 0) continue;
            const double at = reach * i / kGrid;
            const double value = At(frame, at, 2);
            if (value < best) best = value, bestAt = at;
        }
        // Golden sections between the grid's neighbours of the best.
        const double golden = 0.5 * (std::sqrt(5.0) - 1);
        double lo = bestAt - reach / kGrid, hi = bestAt + reach / kGrid;
        double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
        double fa = At(frame, a, 2), fb = At(frame, b, 2);
        for (int n = 0; n < 8; ++n) {
            if (fa < fb) {
                hi = b, b = a, fb = fa;
                a = hi - golden * (hi - lo);
                fa = At(frame, a, 2);
            } else {
                lo = a, a = b, fa = fb;
                b = lo + golden * (hi - lo);
                fb = At(frame, b, 2);
            }
        }
        if (fa < best) best = fa, bestAt = a;
        if (fb < best) best = fb, bestAt = b;
        return std::min(At(frame, bestAt, 1), At(frame, 0, 1));
    }

private:
    // At the scale exp(logScale), on every `step`th row and column (the sum
    // as for every pixel): the mirror image's distances grow with it.
    double At(const Silhouette& frame, double logScale, int step) const {
        const double scale = std::exp(logScale), shrink = 1 / scale;
        const double midColumn = (first_.Width() - 1) * 0.5, midRow = (first_.Height() - 1) * 0.5;
        double sum = 0;
        for (int r = box_.top; r <= box_.bottom; r += step) {
            const double v = midRow + (r - midRow) * shrink;
            for (int c = box_.left; c <= box_.right; c += step) {
                const double u = midColumn + (c - midColumn) * shrink;
                const float mirror = static_cast<float>(scale * first_.Sample(2 * axis_ - u, v));
                sum += std::fabs(Coverage(frame.At(c, r)) - Coverage(mirror));
            }
        }
        return sum * step * step;
    }

    const Silhouette& first_;
    double axis_;
    Box box_;
    double widest_;
};

}  // namespace

TurnLength EstimateTurn(const std::vector<Silhouette>& silhouettes, double axisColumn) {
    TurnLength turn;
    const int count = static_cast<int>(silhouettes.size());
    turn.frames = count;
    turn.degrees = 360;
    if (count < 4) return turn;
    const int width = silhouettes[0].Width(), height = silhouettes[0].Height();
    Box box{width, -1, height, -1};
    for (const Silhouette& s : silhouettes) {
        int l, r, t, b;
        if (!s.Extent(&l, &r, &t, &b)) continue;
        box = {std::min(box.left, l), std::max(box.right, r), std::min(box.top, t), std::max(box.bottom, b)};
    }
    if (box.right < box.left) return turn;
    // A pixel's reach around the mirrored box too.
    const int reach = static_cast<int>(Silhouette::kReach) + 1;
    const double mirrorLow = 2 * axisColumn - box.right, mirrorHigh = 2 * axisColumn - box.left;
    box.left = std::max(0, static_cast<int>(std::floor(std::min<double>(box.left, mirrorLow))) - reach);
    box.right = std::min(width - 1, static_cast<int>(std::ceil(std::max<double>(box.right, mirrorHigh))) + reach);
    box.top = std::max(0, box.top - reach);
    box.bottom = std::min(height - 1, box.bottom + reach);
    const int boxWidth = box.right - box.left + 1;

    std::vector<float> first, mirror, firstDistance, mirrorDistance;
    for (int r = box.top; r <= box.bottom; ++r)
        for (int c = box.left; c <= box.right; ++c) {
            firstDistance.push_back(silhouettes[0].At(c, r));
            mirrorDistance.push_back(silhouettes[0].Sample(2 * axisColumn - c, r));
            first.push_back(Coverage(firstDistance.back()));
            mirror.push_back(Coverage(mirrorDistance.back()));
        }
    std::vector<double> same(count, 0), mirrored(count, 0), steps(count - 1, 0);
    ParallelFor(count, 1, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            double a = 0, b = 0, step = 0;
            for (int r = box.top; r <= box.bottom; ++r) {
                const size_t row = static_cast<size_t>(r - box.top) * boxWidth;
                for (int c = box.left; c <= box.right; ++c) {
                    const float here = Coverage(silhouettes[k].At(c, r));
                    a += std::fabs(here - first[row + c - box.left]);
                    b += std::fabs(here - mirror[row + c - box.left]);
                    if (k + 1 < count) step += std::fabs(here - Coverage(silhouettes[k + 1].At(c, r)));
                }
            }
            same[k] = a;
            mirrored[k] = b;
            if (k + 1 < count) steps[k] = step;
        }
    });
    double largest = 0;
    for (int k = 1; k < count; ++k) largest = std::max(largest, same[k]);
    // Too little change for a turn to show (codecs alone move an outline by
    // about this much).
    if (largest < 20) return turn;
    // A repeat lies within half a frame's step of a frame: a frame matches
    // it by less than the usual step from one frame to the next.
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double match = 0.75 * sorted[sorted.size() / 2];
    // The widest change of scale: a lens no nearer than half the frame's
    // width, nor within one and a half times the object's reach of the axis.
    const double objectReach = std::max(axisColumn - box.left, box.right - axisColumn);
    const double nearest = std::max(0.5 * width, 1.5 * objectReach);
    const ScaledMirror scaled(silhouettes[0], axisColumn, box,
                              objectReach > 0 ? (nearest + objectReach) / (nearest - objectReach) : 1);
    auto lowAt = [&](const std::vector<double>& d, int k) {
        return d[k] <= match && d[k] <= d[k - 1] && (k + 1 >= count || d[k] <= d[k + 1]);
    };
    // The first frame that shows frame 0 again, half way to which the mirror
    // image shows: an object alike after part of a turn matches sooner, but
    // its mirror image does not half way there.
    // The repeat whose mirror image half way came closest, of those that
    // missed it: a lens near a deep object may hide it.
    double closestMiss = -1, nearestRough = 0;
    auto withRepeat = [&](TurnLength length) {
        if (closestMiss >= 0) length.repeat = RefinePeriod(silhouettes, nearestRough, box);
        return length;
    };
    for (int k = 3; k < count; ++k) {
        if (!lowAt(same, k)) continue;
        const double rough = MatchBetweenFrames(silhouettes, k, firstDistance, box);
        const int half = static_cast<int>(std::lround(0.5 * rough));
        const int low = std::max(1, half - 1), high = std::min(count - 1, half + 1);
        double closest = INFINITY;
        for (int h = low; h <= high; ++h) closest = std::min(closest, mirrored[h]);
        for (int h = low; h <= high && closest > match; ++h)
            closest = std::min(closest, scaled.Mismatch(silhouettes[h]));
        if (closest > match) {
            if (k < count - 1 && (closestMiss < 0 || closest < closestMiss)) {
                closestMiss = closest;
                nearestRough = rough;
            }
            continue;
        }
        if (k == count - 1) break;  // at the video's end: no frame after to place it by
        const double frames = RefinePeriod(silhouettes, rough, box);
        turn.kind = TurnLength::Kind::Whole;
        turn.frames = frames;
        turn.degrees = 360.0 * count / frames;
        return turn;
    }
    // No repeat inside the video: half a turn from the mirror image tells how
    // much it covers. A video of one turn exactly ends a frame short of a
    // repeat and shows the mirror image half way.
    const double tolerance = std::max(1.5, 0.03 * count);
    const int halfLow = static_cast<int>(std::floor(0.5 * (count - tolerance)));
    const int halfHigh = static_cast<int>(std::ceil(0.5 * (count + tolerance)));
    for (int h = std::max(1, halfLow); h <= std::min(count - 1, halfHigh); ++h)
        if (mirrored[h] <= match || scaled.Mismatch(silhouettes[h]) <= match) {
            turn.kind = TurnLength::Kind::Whole;
            return turn;
        }
    for (int h = halfHigh + 1; h < count - 1; ++h) {
        if (!lowAt(mirrored, h)) continue;
        turn.kind = TurnLength::Kind::Short;
        turn.frames = 2 * MatchBetweenFrames(silhouettes, h, mirrorDistance, box);
        turn.degrees = 360.0 * count / turn.frames;
        return withRepeat(turn);
    }
    // Nothing repeats and no half turn shows clearly (a pinhole camera sees
    // the far side smaller): taken for one turn, as the video is.
    return withRepeat(turn);
}

bool NegligibleRoll(double roll, int height) {
    return std::fabs(std::tan(roll * kPi / 180)) * 0.5 * height < 0.05;
}

}  // namespace recon
