#include "view/mesh_model.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "view/rasterizer.h"
#include "view/sine_table.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORVALE_VIEW_SSE 1
#else
#define ORVALE_VIEW_SSE 0
#endif

namespace {

// 1024 steps per turn, truncated toward zero, low ten bits kept: negative
// angles wrap (-0.01 gives -1, index 1023).
int32_t AngleIndex(float angle) {
    const double steps = static_cast<double>(angle) * 162.97466172610083;  // 1024 / 2 pi
    // Out of range (or NaN) the processor's conversion gives the 64-bit
    // minimum, whose low bits are 0.
    if (!(std::fabs(steps) < 9.2e18)) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<int64_t>(steps) & 1023);
}

// out[i] = the matrix times in[i]: x' = r0 x + r3 y + r6 z and so on, in
// 32-bit floats, summed left to right. Four vertices at a time where the
// processor has four-wide float arithmetic: each lane does the very same
// operations as the plain loop.
void TurnAll(const float r[9], const Vec3* in, Vec3* out, int32_t count) {
    int32_t i = 0;
#if ORVALE_VIEW_SSE
    const __m128 r0 = _mm_set1_ps(r[0]), r1 = _mm_set1_ps(r[1]), r2 = _mm_set1_ps(r[2]);
    const __m128 r3 = _mm_set1_ps(r[3]), r4 = _mm_set1_ps(r[4]), r5 = _mm_set1_ps(r[5]);
    const __m128 r6 = _mm_set1_ps(r[6]), r7 = _mm_set1_ps(r[7]), r8 = _mm_set1_ps(r[8]);
    for (; i + 4 <= count; i += 4) {
        const float* from = &in[i].x;
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 into x, y and z of four.
        const __m128 a = _mm_loadu_ps(from);
        const __m128 b = _mm_loadu_ps(from + 4);
        const __m128 c = _mm_loadu_ps(from + 8);
        const __m128 xy23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
        const __m128 yz01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
        const __m128 x = _mm_shuffle_ps(a, xy23, _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 y = _mm_shuffle_ps(yz01, xy23, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128 z = _mm_shuffle_ps(yz01, c, _MM_SHUFFLE(3, 0, 3, 1));
        const __m128 tx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, x), _mm_mul_ps(r3, y)), _mm_mul_ps(r6, z));
        const __m128 ty = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r1, x), _mm_mul_ps(r4, y)), _mm_mul_ps(r7, z));
        const __m128 tz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r2, x), _mm_mul_ps(r5, y)), _mm_mul_ps(r8, z));
        // And back: X0 Y0 Z0 X1 | Y1 Z1 X2 Y2 | Z2 X3 Y3 Z3.
        const __m128 txy01 = _mm_unpacklo_ps(tx, ty);
        const __m128 txy23 = _mm_unpackhi_ps(tx, ty);
        const __m128 zzxx = _mm_shuffle_ps(tz, txy01, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 yyzz = _mm_shuffle_ps(txy01, tz, _MM_SHUFFLE(1, 1, 3, 3));
        const __m128 zzxx23 = _mm_shuffle_ps(tz, txy23, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 yyzz23 = _mm_shuffle_ps(txy23, tz, _MM_SHUFFLE(3, 3, 3, 3));
        float* to = &out[i].x;
        _mm_storeu_ps(to, _mm_shuffle_ps(txy01, zzxx, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(to + 4, _mm_shuffle_ps(yyzz, txy23, _MM_SHUFFLE(1, 0, 2, 0)));
        _mm_storeu_ps(to + 8, _mm_shuffle_ps(zzxx23, yyzz23, _MM_SHUFFLE(2, 0, 2, 0)));
    }
#endif
    for (; i < count; ++i) {
        const Vec3 p = in[i];
        out[i].x = r[0] * p.x + r[3] * p.y + r[6] * p.z;
        out[i].y = r[1] * p.x + r[4] * p.y + r[7] * p.z;
        out[i].z = r[2] * p.x + r[5] * p.y + r[8] * p.z;
    }
}

}  // namespace

MeshModel::MeshModel()
    : positions(nullptr),
      normals(nullptr),
      triangles(nullptr),
      vertexCount(0),
      triangleCount(0),
      rotation{},
      ownsArrays(0),
      turnedPositions(nullptr),
      turnedNormals(nullptr),
      sortKeys(nullptr),
      radixItems(nullptr),
      sortItems(nullptr),
      bucketOf(nullptr),
      bucketStarts(nullptr),
      sortedTriangles(nullptr),
      scratchVertices(0),
      scratchTriangles(0) {}

MeshModel::~MeshModel() {
    FreeArrays();
    delete[] turnedPositions;
    delete[] turnedNormals;
    FreeSortScratch();
}

void MeshModel::FreeSortScratch() {
    delete[] sortKeys;
    delete[] radixItems;
    delete[] sortItems;
    delete[] bucketOf;
    delete[] bucketStarts;
    delete[] sortedTriangles;
    sortKeys = nullptr;
    radixItems = nullptr;
    sortItems = nullptr;
    bucketOf = nullptr;
    bucketStarts = nullptr;
    sortedTriangles = nullptr;
}

void MeshModel::FreeArrays() {
    if (ownsArrays) {
        delete[] positions;
        delete[] normals;
        delete[] triangles;
    }
    positions = nullptr;
    normals = nullptr;
    triangles = nullptr;
    vertexCount = 0;
    triangleCount = 0;
    ownsArrays = 0;
}

void MeshModel::Build(const Vec3* sourcePositions, const Vec3* sourceNormals, int32_t sourceVertexCount,
                      const Triangle* sourceTriangles, int32_t sourceTriangleCount) {
    FreeArrays();
    const int32_t vertices = sourceVertexCount > 0 ? sourceVertexCount : 0;
    const int32_t faces = sourceTriangleCount > 0 ? sourceTriangleCount : 0;
    Vec3* newPositions = vertices ? new (std::nothrow) Vec3[vertices] : nullptr;
    Vec3* newNormals = vertices ? new (std::nothrow) Vec3[vertices] : nullptr;
    Triangle* newTriangles = faces ? new (std::nothrow) Triangle[faces] : nullptr;
    if ((vertices && (!newPositions || !newNormals)) || (faces && !newTriangles)) {
        // Out of memory: an empty model that draws nothing.
        delete[] newPositions;
        delete[] newNormals;
        delete[] newTriangles;
        return;
    }
    for (int32_t i = 0; i < vertices; ++i) {
        newPositions[i] = sourcePositions[i];
        newNormals[i] = sourceNormals[i];
    }
    for (int32_t i = 0; i < faces; ++i) {
        newTriangles[i] = sourceTriangles[i];
    }
    positions = newPositions;
    normals = newNormals;
    triangles = newTriangles;
    vertexCount = vertices;
    triangleCount = faces;
    ownsArrays = 1;
}

void MeshModel::SetRotation(float angleY, float angleX, float angleZ) {
    const int32_t kY = AngleIndex(angleY);
    const int32_t kX = AngleIndex(angleX);
    const int32_t kZ = AngleIndex(angleZ);
    const float sy = SineTable[kY], cy = SineTable[kY + 256];
    const float sx = SineTable[kX], cx = SineTable[kX + 256];
    const float sz = SineTable[kZ], cz = SineTable[kZ + 256];
    rotation[0] = sy * sx * sz + cy * cz;
    rotation[1] = cx * sz;
    rotation[2] = cy * sx * sz - sy * cz;
    rotation[3] = sy * sx * cz - cy * sz;
    rotation[4] = cx * cz;
    rotation[5] = cy * sx * cz + sy * sz;
    rotation[6] = sy * cx;
    rotation[7] = -sx;
    rotation[8] = cy * cx;
}

// Insertion sort on the depth of each triangle's first vertex, far (small z)
// first: a triangle moves down past every strictly greater key, so equal keys
// keep the order of the frame before. The model turns by small steps and few
// triangles move far; when many do, the rest of the work goes to a stable
// bucket sort, which gives the very same order: the steps taken so far only
// exchanged neighbours in the wrong order, never two equal keys.
void MeshModel::SortByDepth() {
    const int64_t budget = static_cast<int64_t>(triangleCount) + 1024;
    int64_t moves = 0;
    bool radix = true;
    for (int32_t i = 1; i < triangleCount; ++i) {
        const float key = sortKeys[i];
        if (!(sortKeys[i - 1] > key)) {
            continue;
        }
        const Triangle moving = triangles[i];
        int32_t j = i;
        while (j >= 1 && sortKeys[j - 1] > key) {
            sortKeys[j] = sortKeys[j - 1];
            triangles[j] = triangles[j - 1];
            --j;
        }
        sortKeys[j] = key;
        triangles[j] = moving;
        moves += i - j;
        if (radix && moves > budget) {
            if (BucketSort()) {
                return;
            }
            radix = false;
        }
    }
}

// A stable sort by sortKeys in few passes: each key goes to one of as many
// buckets as keys by a function of the key that never decreases as the key
// grows, the buckets keep the order the keys came in, and an insertion sort
// then orders each bucket. A key never has to pass one of another bucket,
// since a larger key never lies in a lower bucket, so the result is the
// stable sort's. Keys that are not finite go to the radix sort; false
// (nothing done) when a key is NaN.
bool MeshModel::BucketSort() {
    const int32_t n = triangleCount;
    float lo = sortKeys[0];
    float hi = sortKeys[0];
    for (int32_t i = 0; i < n; ++i) {
        const float key = sortKeys[i];
        if (key != key) {
            return false;
        }
        lo = key < lo ? key : lo;
        hi = key > hi ? key : hi;
    }
    if (!(hi > lo)) {
        return true;  // all keys equal: the order stands
    }
    if (std::isinf(lo) || std::isinf(hi)) {
        return RadixSort();
    }
    const uint32_t buckets = static_cast<uint32_t>(n + 1);
    const double low = lo;
    const double scale = static_cast<double>(buckets - 1) / (static_cast<double>(hi) - low);
    std::memset(bucketStarts, 0, (buckets + 1) * sizeof(uint32_t));
    for (int32_t i = 0; i < n; ++i) {
        // Rounding never reverses the order of two keys: both the
        // difference and the product round monotonically.
        uint32_t b = static_cast<uint32_t>((static_cast<double>(sortKeys[i]) - low) * scale);
        b = b < buckets - 1 ? b : buckets - 1;
        bucketOf[i] = b;
        ++bucketStarts[b + 1];
    }
    for (uint32_t b = 1; b <= buckets; ++b) {
        bucketStarts[b] += bucketStarts[b - 1];
    }
    for (int32_t i = 0; i < n; ++i) {
        sortItems[bucketStarts[bucketOf[i]]++] = SortItem{sortKeys[i], static_cast<uint32_t>(i)};
    }
    // Buckets with crowded, scattered keys could make this slow; past a
    // budget the radix sort finishes from where it stands.
    const int64_t budget = 8 * static_cast<int64_t>(n) + 1024;
    int64_t moves = 0;
    for (int32_t i = 1; i < n; ++i) {
        const SortItem moving = sortItems[i];
        int32_t j = i;
        while (j >= 1 && sortItems[j - 1].key > moving.key) {
            sortItems[j] = sortItems[j - 1];
            --j;
        }
        sortItems[j] = moving;
        moves += i - j;
        if (moves > budget) {
            break;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        sortedTriangles[i] = triangles[sortItems[i].place];
        sortKeys[i] = sortItems[i].key;
    }
    std::memcpy(triangles, sortedTriangles, static_cast<size_t>(n) * sizeof(Triangle));
    if (moves > budget) {
        return RadixSort();
    }
    return true;
}

// Stable LSD radix sort of triangles by sortKeys in three passes of 11 bits.
// The float keys become unsigned integers in the same order, with -0 and +0
// made one key as the comparison has them; each item carries its key above
// the triangle's place. False (nothing done) when a key is NaN, which has no
// place in that order.
bool MeshModel::RadixSort() {
    const int32_t n = triangleCount;
    uint64_t* items = radixItems;
    uint64_t* other = radixItems + n;
    static const int kDigits = 3;
    static const int kShift[kDigits] = {32, 43, 54};
    static const uint32_t kMask[kDigits] = {2047, 2047, 1023};
    uint32_t counts[kDigits][2048] = {};
    for (int32_t i = 0; i < n; ++i) {
        const float key = sortKeys[i] + 0.0f;  // -0 becomes +0
        if (key != key) {
            return false;
        }
        uint32_t bits;
        std::memcpy(&bits, &key, sizeof bits);
        bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
        items[i] = (static_cast<uint64_t>(bits) << 32) | static_cast<uint32_t>(i);
        ++counts[0][bits & 2047];
        ++counts[1][(bits >> 11) & 2047];
        ++counts[2][bits >> 22];
    }
    for (int d = 0; d < kDigits; ++d) {
        const int shift = kShift[d];
        const uint32_t mask = kMask[d];
        if (counts[d][(items[0] >> shift) & mask] == static_cast<uint32_t>(n)) {
            continue;  // every key has the same digit here
        }
        uint32_t start[2048];
        uint32_t sum = 0;
        for (uint32_t b = 0; b <= mask; ++b) {
            start[b] = sum;
            sum += counts[d][b];
        }
        for (int32_t i = 0; i < n; ++i) {
            other[start[(items[i] >> shift) & mask]++] = items[i];
        }
        std::swap(items, other);
    }
    for (int32_t i = 0; i < n; ++i) {
        sortedTriangles[i] = triangles[static_cast<uint32_t>(items[i])];
    }
    std::memcpy(triangles, sortedTriangles, static_cast<size_t>(n) * sizeof(Triangle));
    return true;
}

bool MeshModel::ReserveScratch() {
    if (vertexCount > scratchVertices) {
        Vec3* newPositions = new (std::nothrow) Vec3[vertexCount]();
        Vec3* newNormals = new (std::nothrow) Vec3[vertexCount]();
        if (!newPositions || !newNormals) {
            delete[] newPositions;
            delete[] newNormals;
            return false;
        }
        delete[] turnedPositions;
        delete[] turnedNormals;
        turnedPositions = newPositions;
        turnedNormals = newNormals;
        scratchVertices = vertexCount;
    }
    if (triangleCount > scratchTriangles) {
        float* newKeys = new (std::nothrow) float[triangleCount];
        uint64_t* newItems = new (std::nothrow) uint64_t[2 * static_cast<size_t>(triangleCount)];
        SortItem* newSortItems = new (std::nothrow) SortItem[triangleCount];
        uint32_t* newBucketOf = new (std::nothrow) uint32_t[triangleCount];
        uint32_t* newStarts = new (std::nothrow) uint32_t[triangleCount + 2];
        Triangle* newSorted = new (std::nothrow) Triangle[triangleCount];
        if (!newKeys || !newItems || !newSortItems || !newBucketOf || !newStarts || !newSorted) {
            delete[] newKeys;
            delete[] newItems;
            delete[] newSortItems;
            delete[] newBucketOf;
            delete[] newStarts;
            delete[] newSorted;
            return false;
        }
        FreeSortScratch();
        sortKeys = newKeys;
        radixItems = newItems;
        sortItems = newSortItems;
        bucketOf = newBucketOf;
        bucketStarts = newStarts;
        sortedTriangles = newSorted;
        scratchTriangles = triangleCount;
    }
    return true;
}

bool MeshModel::TurnAndSort(bool withNormals) {
    if (!ReserveScratch()) {
        return false;
    }
    TurnAll(rotation, positions, turnedPositions, vertexCount);
    if (withNormals) {
        TurnAll(rotation, normals, turnedNormals, vertexCount);
    }
    for (int32_t i = 0; i < triangleCount; ++i) {
        sortKeys[i] = turnedPositions[triangles[i].a].z;
    }
    SortByDepth();
    return true;
}

void MeshModel::Draw(Rasterizer& rasterizer) {
    // Only the smooth fills read the vertex normals.
    if (!TurnAndSort(rasterizer.mode == FillMode::Gouraud || rasterizer.mode == FillMode::Mapped)) {
        return;
    }
    rasterizer.DrawTriangles(turnedPositions, turnedNormals, triangles, triangleCount);
}
