// Fewer triangles for a finished hull mesh: closed, welded and outward in,
// the same out.
#pragma once

#include <cstddef>

#include "recon/mesh.h"

namespace recon {

struct SimplifyOptions {
    size_t maxTriangles = 0;
    // Vertices at exactly this height stay at it (a flat base stays flat).
    bool keepPlane = false;
    float planeY = 0;
};

// Collapses edges, the cheapest first by the squared distance to the planes
// of the triangles each vertex stands for, until at most maxTriangles are
// left. A collapse is refused when its ends share a neighbour besides the two
// across the edge (it would pinch two sheets of the surface together), when
// it would leave a vertex in fewer than three triangles, or when it would turn
// a triangle over or flatten it: the result stays closed and outward by
// construction. A merged vertex takes the colour between its two ends, in
// proportion to where it lands; normals are recomputed from the triangles.
// False when no allowed collapse was left before reaching the target (the
// mesh then has as few as could be reached).
bool Simplify(const SimplifyOptions& options, Mesh* mesh);

}  // namespace recon
