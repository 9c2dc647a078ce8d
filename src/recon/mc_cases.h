// The marching-cubes numbering and cases for the hull's field.
//
// Corners of a cube whose lowest grid point is (x, y, z), as offsets:
//   0 (0,0,0)  1 (1,0,0)  2 (1,1,0)  3 (0,1,0)
//   4 (0,0,1)  5 (1,0,1)  6 (1,1,1)  7 (0,1,1)
// Edges, as corner pairs:
//   0: 0-1  1: 1-2  2: 2-3  3: 3-0  4: 4-5  5: 5-6  6: 6-7  7: 7-4
//   8: 0-4  9: 1-5  10: 2-6  11: 3-7
#pragma once

#include <cstdint>

namespace recon {

constexpr int kCornerOffset[8][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
};
constexpr int kEdgeCorners[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// Per cube index (bit i set when corner i is inside): up to five triangles as
// edge triples, ended by -1, wound counter-clockwise seen from outside. Two
// cubes that share a face cut it the same way, so the surface has no cracks.
const int8_t* CubeTriangles(int index);

}  // namespace recon
