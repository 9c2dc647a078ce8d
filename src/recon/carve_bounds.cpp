#include "recon/carve_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recon/silhouette.h"

namespace recon {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A step across the grid moves a pinhole's image point by up to the widest
// ray's slope more.
double PinholeSlope(const Camera& camera) {
    const double spread = 0.5 * std::hypot(camera.width, camera.height) / camera.focal;
    return kCarveSlope * (1.0 + spread) + Silhouette::kReach / camera.focal;
}

// Level: a row is a height (scaled by depth through a pinhole), and with F
// frames a point is at most halfGap from where it shows its full reach.
GridBounds LevelBounds(const Camera& camera, const ImageBox& box, double halfGap) {
    GridBounds bounds{0, 0, 0, kCarveSlope};
    const double mid = camera.MidColumn(), midRow = camera.MidRow();
    if (camera.focal == 0) {
        const double reach = std::max(camera.axisColumn - box.left, box.right - camera.axisColumn);
        bounds.radius = halfGap > 0 ? reach / std::cos(halfGap) : reach;
        bounds.yLow = midRow - box.bottom;
        bounds.yHigh = midRow - box.top;
        return bounds;
    }
    const double f = camera.focal;
    // How far from the axis the ray through column u passes.
    auto rayReach = [&](double u) {
        return f * std::fabs(u - camera.axisColumn) / std::sqrt((u - mid) * (u - mid) + f * f);
    };
    const double reach = std::max(rayReach(box.left), rayReach(box.right));
    const double toAxis = std::hypot(mid - camera.axisColumn, f);
    const double angle = halfGap > 0 ? std::min(1.2, halfGap * toAxis / (toAxis - reach)) : 0.0;
    bounds.radius = std::min(reach / std::cos(angle), 0.95 * toAxis);
    bounds.yLow = std::numeric_limits<double>::max();
    bounds.yHigh = -bounds.yLow;
    for (double v : {box.top, box.bottom}) {
        for (double z : {-bounds.radius, bounds.radius}) {
            const double y = (midRow - v) * (f - z) / f;
            bounds.yLow = std::min(bounds.yLow, y);
            bounds.yHigh = std::max(bounds.yHigh, y);
        }
    }
    bounds.slope = PinholeSlope(camera);
    return bounds;
}

// Tilted: a point of height y and radius rho shows a depth offset tz from
// -rho to rho over the turn, and with two frames or more some frame has it on
// either side of the axis: a row's plane bounds y by where it crosses the
// axis. A column's plane leans with the tilt, so its reach from the axis
// depends on the height.
GridBounds TiltedBounds(const Camera& camera, const ImageBox& box, double halfGap, int frames) {
    GridBounds bounds{0, 0, 0, kCarveSlope};
    const double pitch = camera.pitch * kPi / 180, s = std::sin(pitch), c = std::cos(pitch);
    const double mid = camera.MidColumn(), midRow = camera.MidRow(), offset = mid - camera.axisColumn;
    const double f = camera.focal;
    // y at row v where the turned depth offset is tz: from (c y - s tz) = t (f - s y - c tz)
    // for a pinhole with t = (midRow - v) / f, or c y - s tz = midRow - v.
    auto rowHeight = [&](double v, double tz) {
        if (f == 0) return (midRow - v + s * tz) / c;
        const double t = (midRow - v) / f, across = c + t * s;
        if (!(across > 0.05)) return (t > 0 ? 1.0 : -1.0) * 4.0 * f;  // a row near the vertical: far
        return (t * f + tz * (s - t * c)) / across;
    };
    auto heights = [&](double tzReach) {
        bounds.yLow = std::numeric_limits<double>::max();
        bounds.yHigh = -bounds.yLow;
        for (double v : {box.top, box.bottom}) {
            for (double tz : {-tzReach, tzReach}) {
                const double y = rowHeight(v, tz);
                bounds.yLow = std::min(bounds.yLow, y);
                bounds.yHigh = std::max(bounds.yHigh, y);
            }
        }
        // Only the row's crossing with the axis can bound both ways.
        if (frames >= 2) {
            bounds.yHigh = std::min(bounds.yHigh, std::max(rowHeight(box.top, 0), rowHeight(box.bottom, 0)));
            bounds.yLow = std::max(bounds.yLow, std::min(rowHeight(box.top, 0), rowHeight(box.bottom, 0)));
        }
    };
    if (f == 0) {
        const double reach = std::max(camera.axisColumn - box.left, box.right - camera.axisColumn);
        bounds.radius = std::max(halfGap > 0 ? reach / std::cos(halfGap) : reach, 0.5);
        heights(bounds.radius);
        return bounds;
    }
    // At height y the plane of column u meets the level plane in the line
    // tx + t c tz = offset + t (f - s y), t = (u - mid) / f.
    auto reachAt = [&](double y) {
        double reach = 0;
        for (double u : {box.left, box.right}) {
            const double t = (u - mid) / f;
            reach = std::max(reach, std::fabs(offset + t * (f - s * y)) / std::sqrt(1 + t * t * c * c));
        }
        return reach;
    };
    const double toAxis = std::hypot(offset, f * c);
    double reach = reachAt(0);
    for (int pass = 0; pass < 4; ++pass) {
        heights(std::min(reach, 0.95 * toAxis));
        reach = std::max(reachAt(bounds.yLow), reachAt(bounds.yHigh));
    }
    const double angle = halfGap > 0 ? std::min(1.2, halfGap * toAxis / std::max(toAxis - reach, 1.0)) : 0.0;
    bounds.radius = std::max(std::min(reach / std::cos(angle), 0.95 * toAxis), 0.5);
    heights(bounds.radius);
    bounds.slope = PinholeSlope(camera);
    return bounds;
}

}  // namespace

GridBounds BoundsOfGrid(const Camera& camera, const ImageBox& box, double halfGap, int frames) {
    GridBounds bounds = camera.pitch != 0 ? TiltedBounds(camera, box, halfGap, frames) : LevelBounds(camera, box, halfGap);
    bounds.radius = std::max(bounds.radius, 0.5);
    return bounds;
}

}  // namespace recon
