// The marching-cubes tables that both methods share. Corners and edges of a
// cube are numbered as in VoxelGrid (scan/voxel_grid.h) and recon/mc_cases.h;
// bit i of a cube index is set when corner i is inside.
#pragma once

#include <cstdint>

// Crossed edges per cube index: bit e set when edge e is crossed.
extern const uint16_t EdgeTable[256];

// Triangles per cube index as triples of edge numbers, ended by -1 (the 16th
// entry of every row is -1).
extern const int8_t TriangleTable[256][16];
