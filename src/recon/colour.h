// Vertex colours from the frames that see each vertex best.
#pragma once

#include <vector>

#include "recon/camera.h"
#include "recon/frames.h"
#include "recon/mesh.h"

namespace recon {

// Gives every vertex of `mesh` a colour: from the few kept frames (of a turn
// of frameCount frames) that face it most squarely among those where the mesh
// itself does not hide it, blended by how much better each faces it than the
// next best, so that the colour changes smoothly where one frame takes over
// from another. Vertices that no frame sees (the top and bottom, for a level
// camera) take their neighbours' colour. No colours without frames.
void ColourMesh(const std::vector<ColourFrame>& frames, const Camera& camera, double framesPerTurn, Mesh* mesh);

}  // namespace recon
