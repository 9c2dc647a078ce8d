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
// Pitch (degrees, positive: the camera looks down on the turntable) tilts the
// camera about a horizontal line square to the axis: with s = sin pitch,
// c = cos pitch it looks along d = (0, -s, -c) and the picture's up is
// e = (0, c, -s). For a turned point (x, y, z):
// Orthographic (focal 0): image point (axisColumn + x, midRow - (c y - s z)).
// Pinhole: the camera's centre is at focal from (midColumn - axisColumn, 0, 0)
// against d, at C = (midColumn - axisColumn, focal s, focal c), with the
// principal point at the frame's middle; with the depth along d
// depth = focal - s y - c z,
//   u = midColumn + focal (x - (midColumn - axisColumn)) / depth
//   v = midRow - focal (c y - s z) / depth.
// Either way the origin (the axis's point on the middle row) lands on
// (axisColumn, midRow), and pitch 0 looks level along -z.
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
    double pitch = 0;        // degrees, positive looks down

    double MidColumn() const { return (width - 1) * 0.5; }
    double MidRow() const { return (height - 1) * 0.5; }
};

// The turned point of frame k, framesPerTurn (to a fraction) making a turn,
// in the camera's image.
struct ImagePoint {
    double u;
    double v;
};

// The turn of frame k as a cosine and sine, signed for the camera's sense.
struct Turn {
    double cosine;
    double sine;
};
Turn TurnOf(const Camera& camera, int k, double framesPerTurn);

// p = (x, y, z) in object coordinates, turned by `turn`, projected. A point at
// or behind a pinhole camera's centre gets a non-finite result.
ImagePoint Project(const Camera& camera, const Turn& turn, double x, double y, double z);

// How near an already turned point is to the camera along its view direction
// (s y + c z; larger is nearer), and the way from it towards the camera: d
// reversed for orthographic, to the centre for a pinhole (not of unit length).
double Nearness(const Camera& camera, double y, double z);
struct Direction {
    double x, y, z;
};
Direction TowardsCamera(const Camera& camera, double x, double y, double z);

}  // namespace recon
