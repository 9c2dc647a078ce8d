// The camera found from the video itself: where the turntable's axis stands in
// the picture.
#pragma once

#include <vector>

#include "recon/silhouette.h"

namespace recon {

// The turntable axis as a line in the picture: through (column, middle row),
// its top leaning right by `roll` degrees (the picture turned clockwise on the
// screen about that point).
struct AxisLine {
    double column = 0;
    double roll = 0;  // degrees
};

// The axis from the silhouettes of a whole turn: the line that the union of
// all silhouettes is mirror symmetric about. Rows are taken square to the
// line; with a pinhole camera (focal > 0) the middle of a row is taken by
// angle seen from the camera, where the swept object is symmetric. False when
// too few rows show both of the union's sides inside the frame.
bool EstimateAxis(const std::vector<Silhouette>& silhouettes, double focal, AxisLine* axis);

// The silhouette as it would be with the axis upright (roll 0) through the
// same point: the picture turned back about (axis.column, middle row). A
// distance field keeps its values under a turn, so the samples are the same
// distances.
Silhouette Upright(const Silhouette& silhouette, const AxisLine& axis);

// Where a point of a picture upright about `axis` lies in the same picture
// upright about `held` instead (roll 0: as filmed), in a frame `height` rows
// high: a turn and a shift, (u, v) -> (xx u + xy v + x0, yx u + yy v + y0).
struct Placement {
    double xx = 1, xy = 0, x0 = 0, yx = 0, yy = 1, y0 = 0;
    double U(double u, double v) const { return xx * u + xy * v + x0; }
    double V(double u, double v) const { return yx * u + yy * v + y0; }
    // The other way (the turn's inverse is its transpose).
    double BackU(double u, double v) const { return xx * (u - x0) + yx * (v - y0); }
    double BackV(double u, double v) const { return xy * (u - x0) + yy * (v - y0); }
};
Placement PlacementOf(const AxisLine& held, const AxisLine& axis, int height);

// A silhouette upright about `held` turned upright about `axis` instead: as
// Upright gives it from the picture as filmed, resampled once more.
Silhouette Upright(const Silhouette& silhouette, const AxisLine& held, const AxisLine& axis);

// How many frames make one turn, from how each frame's silhouette matches
// frame 0's (the turn repeats it) and frame 0's mirror image about the
// upright axis at `axisColumn` (half a turn shows it, seen from behind).
struct TurnLength {
    enum class Kind {
        Whole,    // `frames` frames make a turn; the video holds at least one
        Short,    // the video covers `degrees` of a turn, fewer than 360
        Unknown,  // the silhouettes cannot tell (an object the same all round)
    };
    Kind kind = Kind::Unknown;
    double frames = 0;   // frames per turn, to a fraction of a frame
    double degrees = 0;  // how much of a turn the video covers
    // Unless Whole: frames to the first frame's repeat (to a fraction) whose
    // mirror image half way did not show clearly, the repeat that came
    // closest; 0: none. Through a lens near a deep object, the far side
    // differs from the mirror image by more than a change of scale, and a
    // turn of this length can still be what the video shows.
    double repeat = 0;
};
TurnLength EstimateTurn(const std::vector<Silhouette>& silhouettes, double axisColumn);

// Whether a roll turns the frame's top and bottom rows by so little that the
// silhouettes are as good left as they are.
bool NegligibleRoll(double roll, int height);

}  // namespace recon
