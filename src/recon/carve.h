// The visual hull of a turn's silhouettes as a closed mesh.
#pragma once

#include <functional>
#include <vector>

#include "recon/camera.h"
#include "recon/hull_field.h"
#include "recon/mesh.h"
#include "recon/silhouette.h"

namespace recon {

struct CarveOptions {
    int resolution = 256;  // grid cells along the object's longest side, up to 1024
    TurnPlaces places;     // when frames are missing from the turn
};

// Frame k of silhouettes.size() (or as options.places says) shows the object turned by 2 pi k / F as
// `camera` says. The grid is bounded by the silhouettes' extent; a point's
// value is the largest of its silhouette distances over the frames, in grid
// units and truncated to a few cells; the mesh is the surface at 0, in file
// coordinates. keepGoing(done, total) is asked as the work goes on; false stops
// it and CarveHull returns false. An empty mesh when no point is inside every
// silhouette.
bool CarveHull(const std::vector<Silhouette>& silhouettes, const Camera& camera, const CarveOptions& options,
               const std::function<bool(int, int)>& keepGoing, Mesh* mesh);

}  // namespace recon
