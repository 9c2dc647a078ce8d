/*
 * Turns object points about the turntable axis and projects them into the picture, and answers how
 * near a turned point is and which way the camera lies. Project takes a turn made beforehand by
 * TurnOf, applies turn, pitch and lens, and rolls the result last. The pitch's sine and cosine are
 * shared through a per-thread cache.
 */
#include "recon/camera.h"

#include <cmath>
#include <limits>

namespace recon {

Turn TurnOf(const Camera& camera, int k, double framesPerTurn) {
    const double angle = 2.0 * 3.14159265358979323846 * k / framesPerTurn;
    const double sine = std::sin(angle);
    return {std::cos(angle), camera.clockwise ? -sine : sine};
}

namespace {

// Rows grow downwards, so a positive angle turns clockwise: at roll 6, a point 100 rows above the
// middle moves about 10.5 columns right.
ImagePoint Rolled(const Camera& camera, ImagePoint p) {
    if (camera.roll == 0) return p;
    const double a = camera.roll * 3.14159265358979323846 / 180, cosine = std::cos(a), sine = std::sin(a);
    const double du = p.u - camera.axisColumn, dv = p.v - camera.MidRow();
    return {camera.axisColumn + cosine * du - sine * dv, camera.MidRow() + sine * du + cosine * dv};
}

struct Tilt {
    double sine, cosine;
};

Tilt TiltOf(const Camera& camera) {
    if (camera.pitch == 0) return {0, 1};
    // Points come by the million with one camera: its sine and cosine once.
    thread_local double pitch = 0;
    // Starts as the pair for pitch 0, matching the cached key, and being per thread needs no lock.
    thread_local Tilt tilt{0, 1};
    if (camera.pitch != pitch) {
        const double a = camera.pitch * 3.14159265358979323846 / 180;
        tilt = {std::sin(a), std::cos(a)};
        pitch = camera.pitch;
    }
    return tilt;
}

ImagePoint Unrolled(const Camera& camera, const Turn& turn, double x, double y, double z) {
    const double tx = x * turn.cosine + z * turn.sine;
    const double tz = -x * turn.sine + z * turn.cosine;
    const Tilt tilt = TiltOf(camera);
    // Height in the picture's plane; at pitch 0 these are y and focal - tz.
    const double up = camera.pitch == 0 ? y : tilt.cosine * y - tilt.sine * tz;
    if (camera.focal == 0) return {camera.axisColumn + tx, camera.MidRow() - up};
    const double depth = camera.pitch == 0 ? camera.focal - tz : camera.focal - tilt.sine * y - tilt.cosine * tz;
    // Written negated so that a NaN depth is caught too.
    if (!(depth > 0)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const double scale = camera.focal / depth;
    const double mid = camera.MidColumn();
    // At the origin the scale is 1 and the offset cancels to axisColumn, whatever the focal
    // length.
    return {mid + scale * (tx - (mid - camera.axisColumn)), camera.MidRow() - scale * up};
}

}  // namespace

ImagePoint Project(const Camera& camera, const Turn& turn, double x, double y, double z) {
    return Rolled(camera, Unrolled(camera, turn, x, y, z));
}

// Takes a point already turned; a pinhole's depth is focal minus this.
double Nearness(const Camera& camera, double y, double z) {
    const Tilt tilt = TiltOf(camera);
    return tilt.sine * y + tilt.cosine * z;
}

Direction TowardsCamera(const Camera& camera, double x, double y, double z) {
    const Tilt tilt = TiltOf(camera);
    if (camera.focal == 0) return {0, tilt.sine, tilt.cosine};
    return {camera.MidColumn() - camera.axisColumn - x, camera.focal * tilt.sine - y, camera.focal * tilt.cosine - z};
}

}  // namespace recon
