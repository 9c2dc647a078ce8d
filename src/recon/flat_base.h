// A flat face for a hull mesh to stand on.
#pragma once

#include "recon/mesh.h"

namespace recon {

// Cuts a closed, welded, outward mesh at `thickness` above its lowest point,
// drops what lies below and closes the cut with flat triangles facing
// straight down, so that the model stands on them. The cut points take the
// colour and normal between the ends of the edge they lie on. Returns the
// height of the cut, every vertex at or above it; NaN, the mesh untouched,
// when the cut could not be closed.
float FlatBase(float thickness, Mesh* mesh);

}  // namespace recon
