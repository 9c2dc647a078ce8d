// The visual hull as a field: every grid point gets the largest, over the
// frames, of its signed distance to the frame's silhouette outline, so it is
// inside only where it projects inside the object in every frame.
#pragma once

#include <functional>
#include <vector>

#include "recon/block_field.h"
#include "recon/camera.h"
#include "recon/marching_cubes.h"
#include "recon/silhouette.h"

namespace recon {

struct HullField {
    BlockField field;         // cells, negative inside, truncated to a few cells
    GridPlacement placement;  // where the grid's points are, in file coordinates
};

// Where each silhouette stands in the turn when some frames are missing or a
// turn takes a fraction of a frame more: silhouette i is frame number[i] of a
// turn of `frames`, the numbers rising. Empty: silhouette i is frame i of
// them all, which make one turn.
struct TurnPlaces {
    std::vector<int> number;
    double frames = 0;
};

constexpr int kMinResolution = 8;
constexpr int kMaxResolution = 1024;

// Carves a grid of `resolution` cells (clamped to kMinResolution ..
// kMaxResolution) along the object's longest side from the silhouettes of
// frames 0 .. F - 1 of one turn, seen through `camera` (whose size they
// share). The grid is bounded by what the silhouettes show: a cylinder about
// the axis as wide as their widest column, as tall as their rows. Values are
// exact only near the surface, which is all marching cubes reads. When no
// silhouette holds any object pixel the field has no points. keepGoing(done,
// total) is asked on the calling thread between steps; false stops the work
// and CarveField returns false. Throws std::bad_alloc when memory runs out.
bool CarveField(const std::vector<Silhouette>& silhouettes, const Camera& camera, int resolution,
                const std::function<bool(int, int)>& keepGoing, HullField* hull,
                const TurnPlaces& places = TurnPlaces());

}  // namespace recon
