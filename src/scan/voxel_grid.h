// The voxel grid with its mesh buffers and the surface extraction (marching
// cubes at a fixed iso level). It knows nothing of video or files.
#pragma once

#include <cstdint>

#include "common/vec3.h"
#include "common/triangle.h"

// Corners of a cube whose lowest grid point is (x, y, z), as offsets:
//   0 (0,0,0)  1 (1,0,0)  2 (1,1,0)  3 (0,1,0)
//   4 (0,0,1)  5 (1,0,1)  6 (1,1,1)  7 (0,1,1)
// Edges, from corner A to corner B (the interpolation runs from A to B):
//   0: 0-1  1: 1-2  2: 2-3  3: 3-0  4: 4-5  5: 5-6  6: 6-7  7: 7-4
//   8: 0-4  9: 1-5  10: 2-6  11: 3-7
extern const int kCubeCorner[8][3];
extern const int kCubeEdge[12][2];

class VoxelGrid {
public:
    // The grid the scan samples: 32 x 24 x 24 points, 10 pixels apart. The
    // arrays hold that many points and no more.
    static const int kScanSizeX = 32;
    static const int kScanSizeY = 24;
    static const int kScanSizeZ = 24;
    static const int kScanCellSize = 10;
    // Grid point (x, y, z) is entry x + sizeX*y + sizeX*sizeY*z.
    static const int kMaxPoints = kScanSizeX * kScanSizeY * kScanSizeZ;

    VoxelGrid();
    ~VoxelGrid();
    VoxelGrid(const VoxelGrid&) = delete;
    VoxelGrid& operator=(const VoxelGrid&) = delete;

    // Replaces the mesh buffers with new ones for a grid of the given size.
    // 0 when the sizes do not fit the arrays or memory runs out: no buffers
    // are then held (buffersAllocated 0).
    int Allocate(int sizeX, int sizeY, int sizeZ, int cellSize);

    // Marching cubes over the whole grid at iso level 32 into the mesh
    // buffers; 0 (nothing changed) without buffers.
    int Polygonise();

    static void InterpolateEdge(float iso, Vec3& outPosition, Vec3& outNormal, const Vec3& pA, const Vec3& pB,
                                const Vec3& nA, const Vec3& nB, float dA, float dB);

    int32_t sizeX;
    int32_t sizeY;
    int32_t sizeZ;
    int32_t cellSize;
    float density[kMaxPoints];
    int32_t inside[kMaxPoints];
    int32_t buffersAllocated;
    Vec3* positions;
    Vec3* normals;
    int32_t vertexCount;
    Triangle* triangles;
    int32_t triangleCount;
    // Room in the buffers: five triangles for every cube, the most any cube
    // yields, so that a noisy grid never runs out.
    int32_t vertexCapacity;
    int32_t triangleCapacity;

private:
    void ReleaseBuffers();

    // Scratch of Polygonise, for the two planes of grid points around the
    // cube layer being worked: per row of points its greys and the normal
    // field (rowData), and the vertices of its crossed grid edges in five
    // directions (edgeRows), both a component to an array so that four
    // points are worked at once. A row holds its data when its stamp is its
    // plane's in the current pass. Rows are padded so that four points read
    // from any point of a row stay in it.
    float* rowData;
    float* edgeRows;
    uint32_t* rowStamps;
    uint32_t stampBase;
    int32_t rowStride;
};
