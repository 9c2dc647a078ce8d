// How far the carving grid must reach: every point of the object lies inside
// every silhouette, so within what the frames' outlines bound.
#pragma once

#include "recon/camera.h"

namespace recon {

// Steepest change of the silhouette's bilinear distance, pixels per pixel.
constexpr double kCarveSlope = 1.5;

// The silhouettes' extent in the image, widened by the outline's margin.
struct ImageBox {
    double left, right, top, bottom;
};

// A cylinder about the axis in file coordinates, and how many cells a
// frame's value may change per cell of the grid (more through a pinhole,
// whose rays spread).
struct GridBounds {
    double radius;
    double yLow, yHigh;
    double slope;
};

// For `frames` views (upright: no roll) of which the widest gap leaves any
// direction at most halfGap radians from a view (pi / frames for a whole
// turn; 0 for fewer than three frames, which bound nothing that way).
GridBounds BoundsOfGrid(const Camera& camera, const ImageBox& box, double halfGap, int frames);

}  // namespace recon
