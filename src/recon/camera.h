// How a point of the object lands in frame k of a turn.
//
// Object coordinates are the hull method's file coordinates: units are pixels
// at the turntable axis; x to the right, y up, z towards the camera, as the
// object stands in frame 0; the origin on the axis at the height of the
// frame's middle row. Pixel (column c, row r) has its centre at image point
// (c, r); a W x H frame's middle is ((W - 1) / 2, (H - 1) / 2).
//
// Frame k of F shows the object turned by a = 2 pi k / F about the y axis,
// counter-clockwise seen from above (the front moves to the right) unless
// `clockwise`: a point p is at Ry(+-a) p, with
// Ry(a) (x, y, z) = (x cos a + z sin a, y, -x sin a + z cos a).
// Orthographic (focal 0): image point (axisColumn + x, midRow - y). Pinhole:
// the camera's centre is at (midColumn - axisColumn, 0, focal), looking along
// -z with the principal point at the frame's middle:
//   u = midColumn + focal (x - (midColumn - axisColumn)) / (focal - z)
//   v = midRow - focal y / (focal - z).
// Roll (degrees): that picture turned clockwise on the screen about
// (axisColumn, midRow), so that a positive roll leans the axis's top right.
#pragma once

namespace recon {

struct Camera {
    int width = 0;
    int height = 0;
    double focal = 0;        // pixels; 0 for orthographic
    double axisColumn = 0;   // image column of the turntable axis
    bool clockwise = false;  // the turntable's sense seen from above
    double roll = 0;         // degrees

    double MidColumn() const { return (width - 1) * 0.5; }
    double MidRow() const { return (height - 1) * 0.5; }
};

// The turned point of frame k of frameCount in the camera's image.
struct ImagePoint {
    double u;
    double v;
};

// The turn of frame k as a cosine and sine, signed for the camera's sense.
struct Turn {
    double cosine;
    double sine;
};
Turn TurnOf(const Camera& camera, int k, int frameCount);

// p = (x, y, z) in object coordinates, turned by `turn`, projected. A point at
// or behind a pinhole camera's centre gets a non-finite result.
ImagePoint Project(const Camera& camera, const Turn& turn, double x, double y, double z);

}  // namespace recon
