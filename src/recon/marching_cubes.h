// The surface where a block field crosses 0, as a closed mesh.
#pragma once

#include "recon/block_field.h"
#include "recon/mesh.h"

namespace recon {

// Where the grid lies: point (i, j, k) is at (x + cell i, y + cell j, z + cell k).
struct GridPlacement {
    double x = 0, y = 0, z = 0;
    double cell = 1;
};

// Marching cubes at 0 over the whole field, on the worker threads. Points
// beyond the grid count as outside, so the surface always closes, even where
// the object reaches the grid's border. The mesh is welded (one vertex per
// crossed grid edge), every edge is shared by exactly two triangles, the
// triangles are counter-clockwise seen from outside, and the normals are the
// unit area-weighted sums of the faces around each vertex. The output does not
// depend on the number of threads. Throws std::bad_alloc when memory runs out.
Mesh MarchingCubes(const BlockField& field, const GridPlacement& placement);

}  // namespace recon
