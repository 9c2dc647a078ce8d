#include "scan/voxel_grid.h"

#include <cmath>
#include <new>

#include "scan/mc_tables.h"
#include "view/sine_table.h"

const int kCubeCorner[8][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
};

const int kCubeEdge[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

namespace {

const float kIsoLevel = 32.0f;

// A vertex whose interpolated normal has no direction (it lies on the grid
// centre, where the field is zero) faces the viewer.
const Vec3 kFallbackNormal = {0.0f, 0.0f, 1.0f};

}  // namespace

VoxelGrid::VoxelGrid() {
    FillSineTable();
    buffersAllocated = 0;
    positions = nullptr;
    normals = nullptr;
    vertexCount = 0;
    triangles = nullptr;
    triangleCount = 0;
    vertexCapacity = 0;
    triangleCapacity = 0;
}

VoxelGrid::~VoxelGrid() {
    if (buffersAllocated != 0) {
        ReleaseBuffers();
    }
}

void VoxelGrid::ReleaseBuffers() {
    delete[] positions;
    delete[] normals;
    delete[] triangles;
    positions = nullptr;
    normals = nullptr;
    triangles = nullptr;
    vertexCapacity = 0;
    triangleCapacity = 0;
    buffersAllocated = 0;
}

int VoxelGrid::Allocate(int sizeX, int sizeY, int sizeZ, int cellSize) {
    if (buffersAllocated != 0) {
        ReleaseBuffers();
    }
    this->sizeX = sizeX;
    this->sizeY = sizeY;
    this->sizeZ = sizeZ;
    this->cellSize = cellSize;
    // The arrays are of fixed size: a grid that does not fit gets no buffers,
    // so that Polygonise never runs over it.
    if (sizeX <= 0 || sizeY <= 0 || sizeZ <= 0 || sizeX > kMaxPoints || sizeY > kMaxPoints / sizeX ||
        sizeZ > kMaxPoints / (sizeX * sizeY)) {
        return 0;
    }
    int points = sizeX * sizeY * sizeZ;
    int cubes = (sizeX - 1) * (sizeY - 1) * (sizeZ - 1);
    int vertices = points * 3;  // 36 bytes per point
    if (cubes * 15 > vertices) {
        vertices = cubes * 15;
    }
    int tris = points * 3;
    if (cubes * 5 > tris) {
        tris = cubes * 5;
    }
    positions = new (std::nothrow) Vec3[vertices];
    normals = new (std::nothrow) Vec3[vertices];
    triangles = new (std::nothrow) Triangle[tris];
    if (positions == nullptr || normals == nullptr || triangles == nullptr) {
        ReleaseBuffers();
        return 0;
    }
    vertexCapacity = vertices;
    triangleCapacity = tris;
    buffersAllocated = 1;
    return 1;
}

void VoxelGrid::InterpolateEdge(float iso, Vec3& outPosition, Vec3& outNormal, const Vec3& pA, const Vec3& pB,
                                const Vec3& nA, const Vec3& nB, float dA, float dB) {
    float t = (iso - dA) / (dB - dA);
    outPosition = pA + (pB - pA) * t;
    Vec3 n = nA + (nB - nA) * t;
    float len = static_cast<float>(std::sqrt(Dot(n, n)));
    if (!(len > 0.0f) || std::isinf(len)) {
        outNormal = kFallbackNormal;
        return;
    }
    outNormal = n / len;
}

int VoxelGrid::Polygonise() {
    if (buffersAllocated == 0) {
        return 0;
    }
    int points = sizeX * sizeY * sizeZ;
    Vec3* field = new (std::nothrow) Vec3[points];
    if (field == nullptr) {
        return 0;
    }
    int strideY = sizeX;
    int strideZ = sizeX * sizeY;

    // Normals point away from the grid centre with magnitude 1/|P|. The centre
    // itself has no direction: it gets the zero vector, so that an edge from
    // it takes the direction of its other end.
    for (int z = 0; z < sizeZ; ++z) {
        for (int y = 0; y < sizeY; ++y) {
            for (int x = 0; x < sizeX; ++x) {
                Vec3 p;
                p.x = static_cast<float>(x * cellSize - sizeX * cellSize * 0.5);
                p.y = static_cast<float>(y * cellSize - sizeY * cellSize * 0.5);
                p.z = static_cast<float>(z * cellSize - sizeZ * cellSize * 0.5);
                float l = Dot(p, p);
                Vec3& n = field[x + strideY * y + strideZ * z];
                if (l == 0.0f) {
                    n = Vec3{0.0f, 0.0f, 0.0f};
                } else {
                    n = p / l;
                }
            }
        }
    }

    vertexCount = 0;
    triangleCount = 0;
    int halfX = sizeX / 2;
    int halfY = sizeY / 2;
    int halfZ = sizeZ / 2;
    Vec3 cornerPosition[8];
    Vec3 cornerNormal[8];
    float cornerDensity[8];
    Vec3 edgeVertex[12];
    Vec3 edgeNormal[12];
    for (int z = 0; z < sizeZ - 1; ++z) {
        for (int y = 0; y < sizeY - 1; ++y) {
            for (int x = 0; x < sizeX - 1; ++x) {
                int cubeIndex = 0;
                for (int i = 0; i < 8; ++i) {
                    int gx = x + kCubeCorner[i][0];
                    int gy = y + kCubeCorner[i][1];
                    int gz = z + kCubeCorner[i][2];
                    int index = gx + strideY * gy + strideZ * gz;
                    cornerPosition[i].x = static_cast<float>((gx - halfX) * cellSize);
                    cornerPosition[i].y = static_cast<float>((gy - halfY) * cellSize);
                    cornerPosition[i].z = static_cast<float>((gz - halfZ) * cellSize);
                    if (inside[index] != 0) {
                        cubeIndex |= 1 << i;
                    }
                    cornerDensity[i] = density[index];
                    cornerNormal[i] = field[index];
                }
                int edges = EdgeTable[cubeIndex];
                if (edges == 0) {
                    continue;
                }
                for (int e = 0; e < 12; ++e) {
                    if (edges & (1 << e)) {
                        int a = kCubeEdge[e][0];
                        int b = kCubeEdge[e][1];
                        InterpolateEdge(kIsoLevel, edgeVertex[e], edgeNormal[e], cornerPosition[a], cornerPosition[b],
                                        cornerNormal[a], cornerNormal[b], cornerDensity[a], cornerDensity[b]);
                    }
                }
                // The buffers hold five triangles for every cube, so every
                // triangle of the grid fits.
                const int8_t* row = TriangleTable[cubeIndex];
                for (int k = 0; row[k] != -1; k += 3) {
                    int v = vertexCount;
                    positions[v] = edgeVertex[row[k]];
                    positions[v + 1] = edgeVertex[row[k + 1]];
                    positions[v + 2] = edgeVertex[row[k + 2]];
                    normals[v] = edgeNormal[row[k]];
                    normals[v + 1] = edgeNormal[row[k + 1]];
                    normals[v + 2] = edgeNormal[row[k + 2]];
                    triangles[triangleCount].a = v;
                    triangles[triangleCount].b = v + 1;
                    triangles[triangleCount].c = v + 2;
                    triangleCount += 1;
                    vertexCount += 3;
                }
            }
        }
    }
    delete[] field;
    return 1;
}
