#include "scan/voxel_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/mc_tables.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORVALE_SCAN_SSE 1
#else
#define ORVALE_SCAN_SSE 0
#endif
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

// The grid's normal at a point P from the centre: away from the centre with
// magnitude 1/|P|, divided by the squared length. The centre itself has no
// direction and gets the zero vector, so that an edge from it takes the
// direction of its other end. Only the points next to the surface need it,
// so it is worked out where it is read.
inline Vec3 FieldNormal(float px, float py, float pz) {
    const Vec3 p = {px, py, pz};
    const float l = Dot(p, p);
    if (l == 0.0f) {
        return Vec3{0.0f, 0.0f, 0.0f};
    }
    return p / l;
}

// The vertex where the field crosses the iso level between corners A and B,
// and its normal; inline, as marching cubes runs it for every crossed edge.
inline void Interpolate(float iso, Vec3& outPosition, Vec3& outNormal, const Vec3& pA, const Vec3& pB,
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

// Per cube edge: the corner at its lower end and its direction from A to
// B (0 +x, 1 -x, 2 +y, 3 -y, 4 +z).
const int kEdgeSlots = 5;
const int kEdgeLowerCorner[12] = {0, 1, 3, 0, 4, 5, 7, 4, 0, 1, 2, 3};
const int kEdgeSlot[12] = {0, 2, 1, 3, 0, 2, 1, 3, 4, 4, 4, 4};

inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// flags[i] = 1 where inside[i] is not 0, else 0.
inline void InsideFlags(const int32_t* inside, int count, uint8_t* flags) {
    int i = 0;
#if ORVALE_SCAN_SSE
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + i)), zero);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + i + 4)), zero);
        const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + i + 8)), zero);
        const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inside + i + 12)), zero);
        const __m128i zeros = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(flags + i), _mm_andnot_si128(zeros, one));
    }
#endif
    for (; i < count; ++i) {
        flags[i] = static_cast<uint8_t>(inside[i] != 0);
    }
}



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
    fieldNormals = nullptr;
    fieldStamps = nullptr;
    planeEdges = nullptr;
    edgeStampBase = 0;
    fieldPass = 0;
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
    delete[] fieldNormals;
    delete[] fieldStamps;
    delete[] planeEdges;
    planeEdges = nullptr;
    positions = nullptr;
    normals = nullptr;
    triangles = nullptr;
    fieldNormals = nullptr;
    fieldStamps = nullptr;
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
    // The field covers every point the fixed arrays can hold.
    fieldNormals = new (std::nothrow) Vec3[kMaxPoints];
    fieldStamps = new (std::nothrow) uint32_t[kMaxPoints]();
    planeEdges = new (std::nothrow) EdgeEntry[2 * sizeX * sizeY * kEdgeSlots]();
    edgeStampBase = 0;
    fieldPass = 0;
    if (positions == nullptr || normals == nullptr || triangles == nullptr || fieldNormals == nullptr ||
        fieldStamps == nullptr || planeEdges == nullptr) {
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
    Interpolate(iso, outPosition, outNormal, pA, pB, nA, nB, dA, dB);
}

int VoxelGrid::Polygonise() {
    if (buffersAllocated == 0) {
        return 0;
    }
    int strideY = sizeX;
    int strideZ = sizeX * sizeY;
    const double halfWidthX = sizeX * cellSize * 0.5;
    const double halfWidthY = sizeY * cellSize * 0.5;
    const double halfWidthZ = sizeZ * cellSize * 0.5;
    // A new pass makes every stamp stale; after 2^32 passes the stamps start
    // over from a cleared table.
    if (++fieldPass == 0) {
        std::fill(fieldStamps, fieldStamps + kMaxPoints, 0u);
        fieldPass = 1;
    }
    // Each plane of grid points gets a stamp of its own in every pass, so
    // that the two-plane edge store needs no clearing as it rolls up the grid.
    const int planePoints = sizeX * sizeY;
    if (edgeStampBase > UINT32_MAX - static_cast<uint32_t>(sizeZ)) {
        for (int i = 0; i < 2 * planePoints * kEdgeSlots; ++i) {
            planeEdges[i].stamp = 0;
        }
        edgeStampBase = 0;
    }
    const uint32_t planeStamp0 = edgeStampBase + 1;
    edgeStampBase += static_cast<uint32_t>(sizeZ);

    vertexCount = 0;
    triangleCount = 0;
    int halfX = sizeX / 2;
    int halfY = sizeY / 2;
    int halfZ = sizeZ / 2;
    // Per grid point of a row, four inside bits: the point (bit 0), the one
    // above it in y (bit 1), the one above in z (bit 2) and the one above in
    // both (bit 3). Two neighbouring columns give the cube index, so a cube
    // with no crossed edge costs two table look-ups and nothing more.
    static const uint8_t kLowCorners[16] = {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x18, 0x19,
                                            0x80, 0x81, 0x88, 0x89, 0x90, 0x91, 0x98, 0x99};
    static const uint8_t kHighCorners[16] = {0x00, 0x02, 0x04, 0x06, 0x20, 0x22, 0x24, 0x26,
                                             0x40, 0x42, 0x44, 0x46, 0x60, 0x62, 0x64, 0x66};
    // One byte per grid point: inside or not.
    uint8_t flags[kMaxPoints];
    uint8_t columns[kMaxPoints];
    InsideFlags(inside, sizeX * sizeY * sizeZ, flags);
    // Each edge of a cube as a grid point (the cube's corner at the edge's
    // lower end) and one of five directions: +x, -x, +y, -y, +z. Within a
    // plane of the store, the entry's offset from the cube's lowest point.
    int edgeOffset[12];
    for (int e = 0; e < 12; ++e) {
        const int* lower = kCubeCorner[kEdgeLowerCorner[e]];
        edgeOffset[e] = (lower[0] + strideY * lower[1]) * kEdgeSlots + kEdgeSlot[e];
    }
    EdgeEntry* layerEdges[12];
    uint32_t layerStamps[12];
    // A cube corner's position, normal and density; only the corners of
    // edges not yet worked out are read.
    auto corner = [&](int x, int y, int z, int i, Vec3& position, Vec3& normal, float& grey) {
        const int gx = x + kCubeCorner[i][0];
        const int gy = y + kCubeCorner[i][1];
        const int gz = z + kCubeCorner[i][2];
        const int index = gx + strideY * gy + strideZ * gz;
        position.x = static_cast<float>((gx - halfX) * cellSize);
        position.y = static_cast<float>((gy - halfY) * cellSize);
        position.z = static_cast<float>((gz - halfZ) * cellSize);
        grey = density[index];
        if (fieldStamps[index] != fieldPass) {
            fieldStamps[index] = fieldPass;
            fieldNormals[index] = FieldNormal(static_cast<float>(gx * cellSize - halfWidthX),
                                              static_cast<float>(gy * cellSize - halfWidthY),
                                              static_cast<float>(gz * cellSize - halfWidthZ));
        }
        normal = fieldNormals[index];
    };
    const EdgeEntry* edgeAt[12];
    int layerSet = -1;
    for (int z = 0; z < sizeZ - 1; ++z) {
        for (int y = 0; y < sizeY - 1; ++y) {
            const uint8_t* f00 = flags + strideY * y + strideZ * z;
            const uint8_t* f10 = f00 + strideY;
            const uint8_t* f01 = f00 + strideZ;
            const uint8_t* f11 = f01 + strideY;
            // Each byte is 0 or 1, so the four shifted copies never carry
            // into the next byte.
            uint64_t anyWide = 0;
            uint64_t allWide = ~0ull;
            int x = 0;
            for (; x + 8 <= sizeX; x += 8) {
                const uint64_t bits = Load8(f00 + x) | Load8(f10 + x) << 1 | Load8(f01 + x) << 2 | Load8(f11 + x) << 3;
                std::memcpy(columns + x, &bits, 8);
                anyWide |= bits;
                allWide &= bits;
            }
            const uint64_t allBytes = 0x0F0F0F0F0F0F0F0Full & allWide;
            unsigned anyBits = static_cast<unsigned>(anyWide | anyWide >> 32);
            anyBits |= anyBits >> 16;
            anyBits |= anyBits >> 8;
            unsigned allBits = allBytes == 0x0F0F0F0F0F0F0F0Full || x == 0 ? 15u : 0u;
            for (; x < sizeX; ++x) {
                const unsigned bits = f00[x] | f10[x] << 1 | f01[x] << 2 | f11[x] << 3;
                columns[x] = static_cast<uint8_t>(bits);
                anyBits |= bits;
                allBits &= bits;
            }
            const unsigned any = anyBits & 15u;
            const unsigned all = allBits;
            if (any == 0 || all == 15) {
                continue;  // every cube of the row all outside or all inside
            }
            if (layerSet != z) {
                // Plane z of the store holds the bottom of the layer and its
                // edges up in z; plane z + 1 the top, which the next layer
                // takes as its bottom.
                layerSet = z;
                for (int e = 0; e < 12; ++e) {
                    const int plane = z + kCubeCorner[kEdgeLowerCorner[e]][2];
                    layerEdges[e] = planeEdges + (plane & 1) * planePoints * kEdgeSlots + edgeOffset[e];
                    layerStamps[e] = planeStamp0 + static_cast<uint32_t>(plane);
                }
            }
            for (x = 0; x < sizeX - 1; ++x) {
                const int cubeIndex = kLowCorners[columns[x]] | kHighCorners[columns[x + 1]];
                const int edges = EdgeTable[cubeIndex];
                if (edges == 0) {
                    continue;
                }
                // A grid edge taken in the same direction gives the same
                // vertex in every cube that shares it: it is worked out once.
                const int cubeBase = (x + strideY * y) * kEdgeSlots;
                // Each corner read at most once for the cube.
                Vec3 cornerPosition[8], cornerNormal[8];
                float cornerGrey[8];
                unsigned read = 0;
                auto cornerOnce = [&](int i) {
                    if (!(read & (1u << i))) {
                        read |= 1u << i;
                        corner(x, y, z, i, cornerPosition[i], cornerNormal[i], cornerGrey[i]);
                    }
                };
                for (int e = 0; e < 12; ++e) {
                    if (edges & (1 << e)) {
                        EdgeEntry& entry = layerEdges[e][cubeBase];
                        edgeAt[e] = &entry;
                        if (entry.stamp == layerStamps[e]) {
                            continue;
                        }
                        const int a = kCubeEdge[e][0], b = kCubeEdge[e][1];
                        cornerOnce(a);
                        cornerOnce(b);
                        Interpolate(kIsoLevel, entry.position, entry.normal, cornerPosition[a], cornerPosition[b],
                                    cornerNormal[a], cornerNormal[b], cornerGrey[a], cornerGrey[b]);
                        entry.stamp = layerStamps[e];
                    }
                }
                // The buffers hold five triangles for every cube, so every
                // triangle of the grid fits.
                const int8_t* list = TriangleTable[cubeIndex];
                for (int k = 0; list[k] != -1; k += 3) {
                    int v = vertexCount;
                    const EdgeEntry& p = *edgeAt[list[k]];
                    const EdgeEntry& q = *edgeAt[list[k + 1]];
                    const EdgeEntry& r = *edgeAt[list[k + 2]];
                    positions[v] = p.position;
                    positions[v + 1] = q.position;
                    positions[v + 2] = r.position;
                    normals[v] = p.normal;
                    normals[v + 1] = q.normal;
                    normals[v + 2] = r.normal;
                    triangles[triangleCount].a = v;
                    triangles[triangleCount].b = v + 1;
                    triangles[triangleCount].c = v + 2;
                    triangleCount += 1;
                    vertexCount += 3;
                }
            }
        }
    }
    return 1;
}
