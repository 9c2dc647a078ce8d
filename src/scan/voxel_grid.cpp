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

// The vertex where the field crosses the iso level between corners A and B,
// and its normal.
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

// Four lanes of floats. Every operation works lane by lane in the same
// single-precision steps as the scalar code, so a lane's result is the
// scalar one bit for bit.
#if ORVALE_SCAN_SSE
typedef __m128 F4;
inline F4 Load4(const float* p) { return _mm_loadu_ps(p); }
inline void Store4(float* p, F4 v) { _mm_storeu_ps(p, v); }
inline F4 Splat(float v) { return _mm_set1_ps(v); }
inline F4 Add(F4 a, F4 b) { return _mm_add_ps(a, b); }
inline F4 Sub(F4 a, F4 b) { return _mm_sub_ps(a, b); }
inline F4 Mul(F4 a, F4 b) { return _mm_mul_ps(a, b); }
inline F4 Div(F4 a, F4 b) { return _mm_div_ps(a, b); }
inline F4 Sqrt(F4 a) { return _mm_sqrt_ps(a); }
// n / len, or the fallback where len is not above zero (NaN included) or
// is infinite.
inline F4 NormalOrFallback(F4 n, F4 len, float fallback) {
    const F4 ok = _mm_and_ps(_mm_cmpgt_ps(len, _mm_setzero_ps()), _mm_cmplt_ps(len, _mm_set1_ps(HUGE_VALF)));
    return _mm_or_ps(_mm_and_ps(ok, _mm_div_ps(n, len)), _mm_andnot_ps(ok, _mm_set1_ps(fallback)));
}
// p / l, or zero where l is zero.
inline F4 DivOrZero(F4 p, F4 l) {
    return _mm_andnot_ps(_mm_cmpeq_ps(l, _mm_setzero_ps()), _mm_div_ps(p, l));
}
#else
struct F4 {
    float v[4];
};
inline F4 Load4(const float* p) { return F4{{p[0], p[1], p[2], p[3]}}; }
inline void Store4(float* p, F4 a) { std::memcpy(p, a.v, sizeof a.v); }
inline F4 Splat(float v) { return F4{{v, v, v, v}}; }
#define ORVALE_LANEWISE(name, expr)                 \
    inline F4 name(F4 a, F4 b) {                    \
        F4 r;                                       \
        for (int l = 0; l < 4; ++l) {               \
            r.v[l] = expr;                          \
        }                                           \
        return r;                                   \
    }
ORVALE_LANEWISE(Add, a.v[l] + b.v[l])
ORVALE_LANEWISE(Sub, a.v[l] - b.v[l])
ORVALE_LANEWISE(Mul, a.v[l] * b.v[l])
ORVALE_LANEWISE(Div, a.v[l] / b.v[l])
ORVALE_LANEWISE(DivOrZero, b.v[l] == 0.0f ? 0.0f : a.v[l] / b.v[l])
#undef ORVALE_LANEWISE
inline F4 Sqrt(F4 a) {
    for (int l = 0; l < 4; ++l) {
        a.v[l] = std::sqrt(a.v[l]);
    }
    return a;
}
inline F4 NormalOrFallback(F4 n, F4 len, float fallback) {
    for (int l = 0; l < 4; ++l) {
        n.v[l] = !(len.v[l] > 0.0f) || std::isinf(len.v[l]) ? fallback : n.v[l] / len.v[l];
    }
    return n;
}
#endif

// One end of four edges: its grey, position and normal.
struct EdgeEnds {
    F4 grey, position[3], normal[3];
};

// Interpolate on four edges at once, from A to B. The results go out as
// four lanes of each component in turn: position x, y, z, normal x, y, z.
inline void InterpolateFour(const EdgeEnds& a, const EdgeEnds& b, float* out) {
    const F4 t = Div(Sub(Splat(kIsoLevel), a.grey), Sub(b.grey, a.grey));
    F4 n[3];
    for (int c = 0; c < 3; ++c) {
        Store4(out + 4 * c, Add(a.position[c], Mul(Sub(b.position[c], a.position[c]), t)));
        n[c] = Add(a.normal[c], Mul(Sub(b.normal[c], a.normal[c]), t));
    }
    const F4 len = Sqrt(Add(Add(Mul(n[0], n[0]), Mul(n[1], n[1])), Mul(n[2], n[2])));
    Store4(out + 12, NormalOrFallback(n[0], len, kFallbackNormal.x));
    Store4(out + 16, NormalOrFallback(n[1], len, kFallbackNormal.y));
    Store4(out + 20, NormalOrFallback(n[2], len, kFallbackNormal.z));
}

// Per cube edge: the corner at its lower end and its direction from A to
// B (0 +x, 1 -x, 2 +y, 3 -y, 4 +z).
const int kEdgeLowerCorner[12] = {0, 1, 3, 0, 4, 5, 7, 4, 0, 1, 2, 3};
const int kEdgeSlot[12] = {0, 2, 1, 3, 0, 2, 1, 3, 4, 4, 4, 4};
// The edge store's arrays: four directions for each of the two planes,
// then +z for the layer between them; six components each.
const int kEdgeKinds = 9;
const int kVertexFloats = 6;
// The row data's arrays: grey and the normal field's three components.
const int kRowFloats = 4;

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
    rowData = nullptr;
    edgeRows = nullptr;
    rowStamps = nullptr;
    stampBase = 0;
    rowStride = 0;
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
    delete[] rowData;
    delete[] edgeRows;
    delete[] rowStamps;
    rowData = nullptr;
    edgeRows = nullptr;
    rowStamps = nullptr;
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
    // Four points read from the last group of a row, one on from it, stay
    // in the row; rows start four floats apart.
    rowStride = ((sizeX + 3) & ~3) + 4;
    const int planeFloats = sizeY * rowStride;
    // Two planes of row data and, after them, the x positions and the
    // normal field's x per point of a row.
    rowData = new (std::nothrow) float[(2 * kRowFloats + 2) * planeFloats]();
    edgeRows = new (std::nothrow) float[kEdgeKinds * kVertexFloats * planeFloats]();
    rowStamps = new (std::nothrow) uint32_t[7 * sizeY]();
    stampBase = 0;
    if (positions == nullptr || normals == nullptr || triangles == nullptr || rowData == nullptr ||
        edgeRows == nullptr || rowStamps == nullptr) {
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
    const int strideY = sizeX;
    const int strideZ = sizeX * sizeY;
    const double halfWidthX = sizeX * cellSize * 0.5;
    const double halfWidthY = sizeY * cellSize * 0.5;
    const double halfWidthZ = sizeZ * cellSize * 0.5;
    const int halfX = sizeX / 2;
    const int halfY = sizeY / 2;
    const int halfZ = sizeZ / 2;
    const int planeFloats = sizeY * rowStride;
    // Each plane of grid points gets a stamp of its own in every pass, so
    // that the two-plane store needs no clearing as it rolls up the grid;
    // when the stamps run out they start over from a cleared table.
    if (stampBase > UINT32_MAX - static_cast<uint32_t>(sizeZ)) {
        std::fill(rowStamps, rowStamps + 7 * sizeY, 0u);
        stampBase = 0;
    }
    const uint32_t planeStamp0 = stampBase + 1;
    stampBase += static_cast<uint32_t>(sizeZ);
    uint32_t* const dataStamps = rowStamps;
    uint32_t* const xStamps = rowStamps + 2 * sizeY;
    uint32_t* const yStamps = rowStamps + 4 * sizeY;
    uint32_t* const zStamps = rowStamps + 6 * sizeY;

    // A point's x position and the x the normal field is taken at, along a
    // row, the padding included.
    float* const positionX = rowData + 2 * kRowFloats * planeFloats;
    float* const fieldX = positionX + rowStride;
    auto positionY = [&](int y) { return static_cast<float>((y - halfY) * cellSize); };
    auto positionZ = [&](int z) { return static_cast<float>((z - halfZ) * cellSize); };

    vertexCount = 0;
    triangleCount = 0;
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
    uint8_t columns[kMaxPoints + 8];
    // Past the last point of a row, bytes read with it that tell nothing.
    std::memset(columns + sizeX, 0, 8);
    InsideFlags(inside, sizeX * sizeY * sizeZ, flags);

    // Row y of plane z's data: its greys, and the normal field, away from
    // the centre with magnitude 1/|P|, divided by the squared length; the
    // centre itself has no direction and gets the zero vector, so that an
    // edge from it takes the direction of its other end.
    // True the first time a row is asked for in plane z during this pass,
    // which marks it done.
    auto firstVisit = [&](uint32_t& rowStamp, int z) {
        const uint32_t stamp = planeStamp0 + static_cast<uint32_t>(z);
        if (rowStamp == stamp) {
            return false;
        }
        rowStamp = stamp;
        return true;
    };
    auto rowGreys = [&](int z, int y) { return rowData + ((z & 1) * kRowFloats * sizeY + y) * rowStride; };
    auto prepareRow = [&](int z, int y) {
        if (!firstVisit(dataStamps[(z & 1) * sizeY + y], z)) {
            return;
        }
        float* grey = rowGreys(z, y);
        std::memcpy(grey, density + strideY * y + strideZ * z, sizeof(float) * sizeX);
        std::fill(grey + sizeX, grey + rowStride, 0.0f);
        const F4 py = Splat(static_cast<float>(y * cellSize - halfWidthY));
        const F4 pz = Splat(static_cast<float>(z * cellSize - halfWidthZ));
        for (int x = 0; x < rowStride; x += 4) {
            const F4 px = Load4(fieldX + x);
            const F4 l = Add(Add(Mul(px, px), Mul(py, py)), Mul(pz, pz));
            Store4(grey + planeFloats + x, DivOrZero(px, l));
            Store4(grey + 2 * planeFloats + x, DivOrZero(py, l));
            Store4(grey + 3 * planeFloats + x, DivOrZero(pz, l));
        }
    };
    // Four points of a row from x, as ends of edges.
    auto ends = [&](const float* grey, int x, float py, float pz) {
        EdgeEnds e;
        e.grey = Load4(grey + x);
        e.position[0] = Load4(positionX + x);
        e.position[1] = Splat(py);
        e.position[2] = Splat(pz);
        for (int c = 0; c < 3; ++c) {
            e.normal[c] = Load4(grey + (c + 1) * planeFloats + x);
        }
        return e;
    };
    // A row of an edge kind: groups of four points, each its six
    // components of four lanes, so that a vertex is read from two lines.
    const int rowFloats = kVertexFloats * rowStride;
    auto vertices = [&](int kind, int y) { return edgeRows + (kind * sizeY + y) * rowFloats; };
    // The edges are worked out for the cube row whose columns are at hand,
    // and the columns tell which are crossed: four points' inside bits at a
    // time, bit `bit` of a point against bit `bit` of the next point
    // (`along` 8) or against bit `bit + along` of the same point. Only the
    // points before `count` count.
    auto crossed = [&](int x, int bit, int along, int count) {
        uint32_t here, next;
        std::memcpy(&here, columns + x, 4);
        if (along == 8) {
            std::memcpy(&next, columns + x + 1, 4);
        } else {
            next = here >> along;
        }
        const int lanes = std::min(4, count - x);
        const uint32_t valid = lanes >= 4 ? ~0u : (1u << (8 * lanes)) - 1u;
        return ((here ^ next) & (0x01010101u << bit) & valid) != 0;
    };
    // The x edges of row y of plane z, both ways.
    auto workOutX = [&](int z, int y, int bit) {
        if (!firstVisit(xStamps[(z & 1) * sizeY + y], z)) {
            return;
        }
        prepareRow(z, y);
        const float* grey = rowGreys(z, y);
        const float py = positionY(y), pz = positionZ(z);
        float* plus = vertices((z & 1) * 4 + 0, y);
        float* minus = vertices((z & 1) * 4 + 1, y);
        for (int x = 0; x < sizeX - 1; x += 4) {
            if (!crossed(x, bit, 8, sizeX - 1)) {
                continue;
            }
            const EdgeEnds a = ends(grey, x, py, pz);
            const EdgeEnds b = ends(grey, x + 1, py, pz);
            InterpolateFour(a, b, plus + x * kVertexFloats);
            InterpolateFour(b, a, minus + x * kVertexFloats);
        }
    };
    // The y edges from row y to row y + 1 of plane z, both ways.
    auto workOutY = [&](int z, int y, int bit) {
        if (!firstVisit(yStamps[(z & 1) * sizeY + y], z)) {
            return;
        }
        prepareRow(z, y);
        prepareRow(z, y + 1);
        const float* grey0 = rowGreys(z, y);
        const float* grey1 = rowGreys(z, y + 1);
        const float py0 = positionY(y), py1 = positionY(y + 1), pz = positionZ(z);
        float* plus = vertices((z & 1) * 4 + 2, y);
        float* minus = vertices((z & 1) * 4 + 3, y);
        for (int x = 0; x < sizeX; x += 4) {
            if (!crossed(x, bit, 1, sizeX)) {
                continue;
            }
            const EdgeEnds a = ends(grey0, x, py0, pz);
            const EdgeEnds b = ends(grey1, x, py1, pz);
            InterpolateFour(a, b, plus + x * kVertexFloats);
            InterpolateFour(b, a, minus + x * kVertexFloats);
        }
    };
    // The z edges from row y of plane z to the same row of plane z + 1.
    auto workOutZ = [&](int z, int y, int bit) {
        if (!firstVisit(zStamps[y], z)) {
            return;
        }
        prepareRow(z, y);
        prepareRow(z + 1, y);
        const float* grey0 = rowGreys(z, y);
        const float* grey1 = rowGreys(z + 1, y);
        const float py = positionY(y), pz0 = positionZ(z), pz1 = positionZ(z + 1);
        float* plus = vertices(8, y);
        for (int x = 0; x < sizeX; x += 4) {
            if (!crossed(x, bit, 2, sizeX)) {
                continue;
            }
            const EdgeEnds a = ends(grey0, x, py, pz0);
            const EdgeEnds b = ends(grey1, x, py, pz1);
            InterpolateFour(a, b, plus + x * kVertexFloats);
        }
    };

    // Each cube edge's vertices, by the cube's lowest point within a plane
    // of the store: the kind by the edge's direction and the plane of its
    // lower end, offset by that end's place in the cube.
    const float* layerEdges[12];
    int edgeX[12];
    int layerSet = -1;
    // Held here while the mesh is written, so that writing a triangle's
    // indices is not taken to change them.
    Vec3* const outPositions = positions;
    Vec3* const outNormals = normals;
    Triangle* const outTriangles = triangles;
    int32_t outVertices = 0;
    int32_t outCount = 0;
    // A plane of points all outside (1), all inside (2) or neither (0): a
    // layer between two planes alike has no crossed edge and is passed over
    // without looking at its rows.
    auto planeKind = [&](int z) {
        const uint8_t* f = flags + strideZ * z;
        const uint64_t kOnes = 0x0101010101010101ull;
        uint64_t any = 0, all = kOnes;
        int i = 0;
        for (; i + 8 <= strideZ; i += 8) {
            const uint64_t w = Load8(f + i);
            any |= w;
            all &= w;
        }
        for (; i < strideZ; ++i) {
            any |= f[i];
            all &= f[i] * kOnes;
        }
        return any == 0 ? 1 : all == kOnes ? 2 : 0;
    };
    int kindBelow = planeKind(0);
    for (int z = 0; z < sizeZ - 1; ++z) {
        const int kindAbove = planeKind(z + 1);
        const bool uniform = kindBelow != 0 && kindAbove == kindBelow;
        kindBelow = kindAbove;
        if (uniform) {
            continue;
        }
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
                if (layerSet < 0) {
                    for (int i = 0; i < rowStride; ++i) {
                        positionX[i] = static_cast<float>((i - halfX) * cellSize);
                        fieldX[i] = static_cast<float>(i * cellSize - halfWidthX);
                    }
                }
                layerSet = z;
                for (int e = 0; e < 12; ++e) {
                    const int* lower = kCubeCorner[kEdgeLowerCorner[e]];
                    const int slot = kEdgeSlot[e];
                    const int kind = slot == 4 ? 8 : ((z + lower[2]) & 1) * 4 + slot;
                    layerEdges[e] = vertices(kind, lower[1]);
                    edgeX[e] = lower[0];
                }
            }
            // A grid edge taken in the same direction gives the same vertex
            // in every cube that shares it: the crossed ones around the row
            // are worked out once, four at a time.
            workOutX(z, y, 0);
            workOutX(z, y + 1, 1);
            workOutX(z + 1, y, 2);
            workOutX(z + 1, y + 1, 3);
            workOutY(z, y, 0);
            workOutY(z + 1, y, 2);
            workOutZ(z, y, 0);
            workOutZ(z, y + 1, 1);
            // The buffers hold five triangles for every cube, so every
            // triangle of the grid fits.
            const int rowBase = y * rowFloats;
            for (x = 0; x < sizeX - 1; ++x) {
                const int cubeIndex = kLowCorners[columns[x]] | kHighCorners[columns[x + 1]];
                const int8_t* list = TriangleTable[cubeIndex];
                for (int k = 0; list[k] != -1; k += 3) {
                    for (int j = 0; j < 3; ++j) {
                        const int e = list[k + j];
                        const int at = x + edgeX[e];
                        const float* vertex = layerEdges[e] + rowBase + (at >> 2) * (4 * kVertexFloats) + (at & 3);
                        outPositions[outVertices + j] = Vec3{vertex[0], vertex[4], vertex[8]};
                        outNormals[outVertices + j] = Vec3{vertex[12], vertex[16], vertex[20]};
                    }
                    outTriangles[outCount] = Triangle{outVertices, outVertices + 1, outVertices + 2};
                    outCount += 1;
                    outVertices += 3;
                }
            }
        }
    }
    vertexCount = outVertices;
    triangleCount = outCount;
    return 1;
}
