#include "view/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/pixel555.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORVALE_VIEW_SSE 1
#else
#define ORVALE_VIEW_SSE 0
#endif

#if defined(__GNUC__)
#define ORVALE_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define ORVALE_ALWAYS_INLINE __forceinline
#else
#define ORVALE_ALWAYS_INLINE inline
#endif

namespace {

const int kHeight = Rasterizer::kHeight;
const uint16_t kWhite = Pack555(255, 255, 255);
const int32_t kPrefetchAhead = 8;

inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Projected coordinates are kept within this many pixels of the screen
// centre so that every coordinate, and every difference of two, fits the
// 16-bit integer part of the 16.16 steps. The scanned mesh stays within a
// few thousand pixels at any rotation.
const double kMaxProjection = 16000.0;

// v << 16 in 32 bits, wrapping as the hardware does, for negative v too.
inline int32_t Fixed(uint32_t v) {
    return static_cast<int32_t>(v << 16);
}

// base + count * step in 32-bit wrapping arithmetic: the value a 16.16
// accumulator holds after count steps.
inline int32_t Advance(int32_t base, int64_t count, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) +
                                static_cast<uint32_t>(count) * static_cast<uint32_t>(step));
}

// ((delta << 16) / count), the integer quotient truncated toward zero;
// count is 1 or more. Done in double precision, which pipelines where an
// integer division does not: for a 32-bit numerator the rounded quotient
// lies closer to the true one than any integer it could cross, so the
// truncation gives the same result.
inline int32_t StepOf(int32_t delta, int64_t count) {
    const int32_t numerator = Fixed(static_cast<uint32_t>(delta));
    return static_cast<int32_t>(static_cast<double>(numerator) / static_cast<double>(count));
}

// StepOf for two deltas over the same count, both quotients from one
// two-wide division where the processor has one: each lane is the same
// double division, truncated the same way.
inline void StepPair(int32_t deltaA, int32_t deltaB, int64_t count, int32_t& stepA, int32_t& stepB) {
#if ORVALE_VIEW_SSE
    const __m128d numerators = _mm_set_pd(static_cast<double>(Fixed(static_cast<uint32_t>(deltaB))),
                                          static_cast<double>(Fixed(static_cast<uint32_t>(deltaA))));
    const __m128i steps = _mm_cvttpd_epi32(_mm_div_pd(numerators, _mm_set1_pd(static_cast<double>(count))));
    stepA = _mm_cvtsi128_si32(steps);
    stepB = _mm_cvtsi128_si32(_mm_srli_si128(steps, 4));
#else
    stepA = StepOf(deltaA, count);
    stepB = StepOf(deltaB, count);
#endif
}

inline int32_t Difference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Both ends above the top row or both below the bottom row.
inline bool OffScreenRows(int32_t ya, int32_t yb) {
    return (ya < 0 && yb < 0) || (ya > kHeight - 1 && yb > kHeight - 1);
}

// The rows a triangle's edges can reach, cut to the screen; first > last
// when it reaches none. Rows outside it are neither reset nor painted.
inline void RowRange(const ScreenPoint p[3], int32_t& first, int32_t& last) {
    first = std::max(std::min({p[0].y, p[1].y, p[2].y}), 0);
    last = std::min(std::max({p[0].y, p[1].y, p[2].y}), kHeight - 1);
}

// The nearest integer, halves to even, as std::nearbyint gives it in the
// default rounding mode. Below 2^51 adding and taking away 1.5 * 2^52 rounds
// the same way without a library call; the viewer does this per vertex and,
// in the Gouraud fill, per pixel.
inline double NearestEven(double v) {
    const double shifter = 6755399441055744.0;  // 1.5 * 2^52
    if (std::fabs(v) < 2251799813685248.0) {     // 2^51
        return (v + shifter) - shifter;
    }
    return std::nearbyint(v);
}

// Nearest integer, halves to even, as a 32-bit value; false when out of
// the given range (or NaN).
inline bool RoundWithin(double v, double limit, int32_t& out) {
    const double r = NearestEven(v);
    if (!(std::fabs(r) <= limit)) {
        return false;
    }
    out = static_cast<int32_t>(r);
    return true;
}

// nearest(a / depth), halves to even. The product with the reciprocal lies
// within a few units in the last place of the quotient, so it rounds to the
// same integer unless it lies next to a half; only then is the division
// itself done. (Far off, where the two might differ by more, the point is
// turned away by the range test either way.)
inline double NearestQuotient(double a, double depth, double inverse) {
    const double q = a * inverse;
    const double r = NearestEven(q);
    if (std::fabs(q - r) > 0.4999) {
        return NearestEven(a / depth);
    }
    return r;
}

inline bool Project(const Vec3& p, ScreenPoint& out) {
    const double depth = static_cast<double>(p.z) - 240.0;
    const double inverse = 1.0 / depth;
    const double x = NearestQuotient(static_cast<double>(p.x) * 320.0, depth, inverse);
    const double y = NearestQuotient(static_cast<double>(p.y) * 320.0, depth, inverse);
    // A point at or behind the eye has no place on the screen; one that
    // lands too far off it cannot be stepped.
    if (!(depth < 0.0) || !(std::fabs(x) <= kMaxProjection) || !(std::fabs(y) <= kMaxProjection)) {
        return false;
    }
    out.x = static_cast<int32_t>(x) + kFrameWidth / 2;
    out.y = static_cast<int32_t>(y) + kFrameHeight / 2;
    return true;
}

// Project for a corner in columns. Where the processor has two-wide double
// arithmetic, x and y go together through the same operations as in
// Project; only when either quotient lies near a half, or the point is
// behind the eye or far off, does Project itself decide.
ORVALE_ALWAYS_INLINE bool ProjectCorner(float px, float py, float pz, ScreenPoint& out) {
#if ORVALE_VIEW_SSE
    const double depth = static_cast<double>(pz) - 240.0;
    const __m128d inverse = _mm_set1_pd(1.0 / depth);
    const __m128d a = _mm_mul_pd(_mm_set_pd(static_cast<double>(py), static_cast<double>(px)), _mm_set1_pd(320.0));
    const __m128d q = _mm_mul_pd(a, inverse);
    const __m128d shifter = _mm_set1_pd(6755399441055744.0);  // 1.5 * 2^52, as in NearestEven
    const __m128d r = _mm_sub_pd(_mm_add_pd(q, shifter), shifter);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi32(-1));
    const __m128d absolute = _mm_castsi128_pd(_mm_srli_epi64(_mm_castpd_si128(magnitude), 1));
    const __m128d off = _mm_and_pd(_mm_sub_pd(q, r), absolute);
    const __m128d reach = _mm_and_pd(r, absolute);
    const __m128d sure =
        _mm_and_pd(_mm_cmple_pd(off, _mm_set1_pd(0.4999)), _mm_cmple_pd(reach, _mm_set1_pd(kMaxProjection)));
    if (depth < 0.0 && _mm_movemask_pd(sure) == 3) {
        const __m128i xy = _mm_cvttpd_epi32(r);
        out.x = _mm_cvtsi128_si32(xy) + kFrameWidth / 2;
        out.y = _mm_cvtsi128_si32(_mm_srli_si128(xy, 4)) + kFrameHeight / 2;
        return true;
    }
#endif
    return Project(Vec3{px, py, pz}, out);
}

inline int32_t Channel(double v) {
    const double r = NearestEven(v);
    if (r > 255.0) {
        return 255;
    }
    // Only reached below 0 for a negative intensity; keep the conversion defined.
    if (!(r >= -2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(r);
}

}  // namespace

Rasterizer::Rasterizer()
    : rowMax{},
      rowMin{},
      rowShadeMin{},
      rowShadeMax{},
      rowUMin{},
      rowUMax{},
      rowVMin{},
      rowVMax{},
      frameBuffer(nullptr),
      map(nullptr),
      mode(FillMode::Mapped),
      redScale(128.0f),
      greenScale(255.0f),
      blueScale(128.0f),
      ambient(64.0f),
      shadeTable{},
      shadeGains{},
      shadesReady(false) {
    const float lightLength = std::sqrt(1.0f * 1.0f + 1.0f * 1.0f + 1.0f * 1.0f);
    lightDir.x = 1.0f / lightLength;
    lightDir.y = 1.0f / lightLength;
    lightDir.z = 1.0f / lightLength;
    const float viewLength = std::sqrt(0.0f * 0.0f + 0.0f * 0.0f + 1.0f * 1.0f);
    viewDir.x = 0.0f / viewLength;
    viewDir.y = 0.0f / viewLength;
    viewDir.z = 1.0f / viewLength;
}

void Rasterizer::SetTarget(uint16_t* target, const uint16_t* texels) {
    frameBuffer = target;
    map = texels;
}

int32_t Rasterizer::DrawTriangles(const Vec3* positions, const Vec3* normals, const Triangle* triangles,
                                  int32_t triangleCount) {
    if (!frameBuffer) {
        return 0;
    }
    // A mode that draws nothing, or the mapped fill without a map (nothing
    // is read through a missing map).
    if (mode < FillMode::Mapped || mode > FillMode::Wireframe || (mode == FillMode::Mapped && !map)) {
        return 1;
    }
    PrepareShades();
    const bool smooth = mode == FillMode::Gouraud || mode == FillMode::Mapped;
    // Each block of triangles goes through in three sweeps: the corners laid
    // out column by column, then face normals, lengths, unit normals,
    // visibility and (for the flat fill) the light of every face, four faces
    // at a time where the processor has four-wide float arithmetic, each
    // lane doing the very operations of the plain loop; then the visible
    // faces are projected; then filled, in array order.
    const int32_t kBlock = 256;
    alignas(16) float corner[9][kBlock];
    alignas(16) float light[kBlock];
    alignas(16) int32_t facing[kBlock];
    int32_t kept[kBlock];
    ScreenPoint screen[kBlock][3];
    FlatTriangle flat[kBlock];
    for (int32_t base = 0; base < triangleCount; base += kBlock) {
        const int32_t count = std::min(kBlock, triangleCount - base);
        for (int32_t i = 0; i < count; ++i) {
            // Sorted triangles visit the vertices in no order of memory.
            if (base + i + kPrefetchAhead < triangleCount) {
                Prefetch(&positions[triangles[base + i + kPrefetchAhead].a]);
                if (smooth) {
                    Prefetch(&normals[triangles[base + i + kPrefetchAhead].a]);
                }
            }
            const Triangle& tri = triangles[base + i];
            const Vec3 p0 = positions[tri.a], p1 = positions[tri.b], p2 = positions[tri.c];
            corner[0][i] = p0.x, corner[1][i] = p0.y, corner[2][i] = p0.z;
            corner[3][i] = p1.x, corner[4][i] = p1.y, corner[5][i] = p1.z;
            corner[6][i] = p2.x, corner[7][i] = p2.y, corner[8][i] = p2.z;
        }
        const int32_t padded = (count + 3) & ~3;
        for (int32_t i = count; i < padded; ++i) {
            for (int c = 0; c < 9; ++c) {
                corner[c][i] = 0.0f;
            }
        }
        SetUpFaces(corner, padded, light, facing);

        int32_t seen = 0;
        for (int32_t i = 0; i < count; ++i) {
            kept[seen] = i;
            seen -= facing[i];  // -1 for a face that is seen
        }
        int32_t visible = 0;
        for (int32_t k = 0; k < seen; ++k) {
            const int32_t i = kept[k];
            ScreenPoint* points = screen[visible];
            // All three projected, without branches between them.
            const bool placed0 = ProjectCorner(corner[0][i], corner[1][i], corner[2][i], points[0]);
            const bool placed1 = ProjectCorner(corner[3][i], corner[4][i], corner[5][i], points[1]);
            const bool placed2 = ProjectCorner(corner[6][i], corner[7][i], corner[8][i], points[2]);
            kept[visible] = i;
            visible += static_cast<int32_t>(placed0 & placed1 & placed2);
        }
        if (mode == FillMode::Flat) {
            // Every face's setup, divisions included, before any painting:
            // they do not wait on one another.
            for (int32_t k = 0; k < visible; ++k) {
                SetUpFlat(screen[k], Shade(light[kept[k]]), flat[k]);
            }
            for (int32_t k = 0; k < visible; ++k) {
                PaintFlat(flat[k]);
            }
            continue;
        }
        for (int32_t k = 0; k < visible; ++k) {
            const Triangle& tri = triangles[base + kept[k]];
            switch (mode) {
            case FillMode::Mapped: {
                const Vec3 vertexNormals[3] = {normals[tri.a], normals[tri.b], normals[tri.c]};
                FillMapped(screen[k], vertexNormals, map);
                break;
            }
            case FillMode::Gouraud: {
                const Vec3 vertexNormals[3] = {normals[tri.a], normals[tri.b], normals[tri.c]};
                FillGouraud(screen[k], vertexNormals);
                break;
            }
            default:
                DrawWireframe(screen[k]);
                break;
            }
        }
    }
    return 1;
}

// For faces 0 .. count - 1 (a multiple of four) with corners P0, P1, P2 in
// columns: the face normal N = (P1 - P0) x (P1 - P2), its length rounded to
// a float, the unit normal n = N / |N|; facing when |N| is not 0 and
// n . viewDir >= 0 (faces seen exactly edge-on are drawn); and the light
// n . lightDir, 0 where it is below 0.
void Rasterizer::SetUpFaces(const float corner[9][256], int32_t count, float light[256], int32_t facing[256]) const {
    int32_t i = 0;
#if ORVALE_VIEW_SSE
    const __m128 vx = _mm_set1_ps(viewDir.x), vy = _mm_set1_ps(viewDir.y), vz = _mm_set1_ps(viewDir.z);
    const __m128 lx = _mm_set1_ps(lightDir.x), ly = _mm_set1_ps(lightDir.y), lz = _mm_set1_ps(lightDir.z);
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        const __m128 p0x = _mm_load_ps(corner[0] + i), p0y = _mm_load_ps(corner[1] + i), p0z = _mm_load_ps(corner[2] + i);
        const __m128 p1x = _mm_load_ps(corner[3] + i), p1y = _mm_load_ps(corner[4] + i), p1z = _mm_load_ps(corner[5] + i);
        const __m128 p2x = _mm_load_ps(corner[6] + i), p2y = _mm_load_ps(corner[7] + i), p2z = _mm_load_ps(corner[8] + i);
        const __m128 bx = _mm_sub_ps(p1x, p0x), by = _mm_sub_ps(p1y, p0y), bz = _mm_sub_ps(p1z, p0z);
        const __m128 ax = _mm_sub_ps(p1x, p2x), ay = _mm_sub_ps(p1y, p2y), az = _mm_sub_ps(p1z, p2z);
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(by, az), _mm_mul_ps(bz, ay));
        const __m128 ny = _mm_sub_ps(_mm_mul_ps(bz, ax), _mm_mul_ps(bx, az));
        const __m128 nz = _mm_sub_ps(_mm_mul_ps(bx, ay), _mm_mul_ps(by, ax));
        const __m128 squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
        const __m128 length = _mm_sqrt_ps(squares);
        const __m128 ux = _mm_div_ps(nx, length), uy = _mm_div_ps(ny, length), uz = _mm_div_ps(nz, length);
        const __m128 toward = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, vx), _mm_mul_ps(uy, vy)), _mm_mul_ps(uz, vz));
        const __m128 seen = _mm_and_ps(_mm_cmpneq_ps(length, zero), _mm_cmpge_ps(toward, zero));
        const __m128 lit = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, lx), _mm_mul_ps(uy, ly)), _mm_mul_ps(uz, lz));
        _mm_store_ps(light + i, _mm_andnot_ps(_mm_cmplt_ps(lit, zero), lit));
        _mm_store_si128(reinterpret_cast<__m128i*>(facing + i), _mm_castps_si128(seen));
    }
#endif
    for (; i < count; ++i) {
        const Vec3 p0 = {corner[0][i], corner[1][i], corner[2][i]};
        const Vec3 p1 = {corner[3][i], corner[4][i], corner[5][i]};
        const Vec3 p2 = {corner[6][i], corner[7][i], corner[8][i]};
        const Vec3 face = Cross(p1 - p0, p1 - p2);
        const float length = std::sqrt(Dot(face, face));
        const Vec3 n = face / length;
        facing[i] = ((length != 0.0f) & (Dot(n, viewDir) >= 0.0f)) ? -1 : 0;
        float lit = Dot(n, lightDir);
        if (lit < 0.0f) {
            lit = 0.0f;
        }
        light[i] = lit;
    }
}

// Each channel of ShadeColour never decreases as the intensity grows, so a
// cell whose first and last intensities give the same colour has that colour
// all through.
void Rasterizer::PrepareShades() {
    uint32_t gains[4];
    std::memcpy(&gains[0], &redScale, sizeof(float));
    std::memcpy(&gains[1], &greenScale, sizeof(float));
    std::memcpy(&gains[2], &blueScale, sizeof(float));
    std::memcpy(&gains[3], &ambient, sizeof(float));
    if (shadesReady && std::memcmp(gains, shadeGains, sizeof gains) == 0) {
        return;
    }
    // A negative gain would make a channel fall as the intensity grows, and
    // a negative channel would spill into its neighbours' bits: then every
    // colour is worked out in full.
    const bool rising = redScale >= 0.0f && greenScale >= 0.0f && blueScale >= 0.0f && ambient >= 0.0f;
    for (int32_t cell = 0; cell < kShadeCells; ++cell) {
        const double first = static_cast<double>(cell) / kShadeCellsPerUnit;
        const double last = std::nextafter(static_cast<double>(cell + 1) / kShadeCellsPerUnit, 0.0);
        const uint16_t colour = ShadeColour(first);
        shadeTable[cell] = rising && colour == ShadeColour(last) ? colour : kMixedCell;
    }
    std::memcpy(shadeGains, gains, sizeof gains);
    shadesReady = true;
}

uint16_t Rasterizer::ShadeColour(double intensity) const {
    const int32_t red = Channel(static_cast<double>(redScale) * intensity + static_cast<double>(ambient));
    const int32_t green = Channel(static_cast<double>(greenScale) * intensity + static_cast<double>(ambient));
    // Red and blue share their gain unless a caller changed one.
    const int32_t blue = blueScale == redScale
                             ? red
                             : Channel(static_cast<double>(blueScale) * intensity + static_cast<double>(ambient));
    return Pack555(red, green, blue);
}

// --- Wireframe -------------------------------------------------------------

void Rasterizer::DrawWireframe(const ScreenPoint points[3]) {
    if (!frameBuffer) {
        return;
    }
    DrawEdge(points[0].x, points[0].y, points[1].x, points[1].y);
    DrawEdge(points[1].x, points[1].y, points[2].x, points[2].y);
    DrawEdge(points[2].x, points[2].y, points[0].x, points[0].y);
}

// An edge is drawn only toward larger x (mostly horizontal) or larger y
// (otherwise); the step is truncated, so the far end may fall one short.
void Rasterizer::DrawEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    if (OffScreenRows(ya, yb)) {
        return;
    }
    const int64_t dx = std::llabs(static_cast<int64_t>(xa) - xb);
    const int64_t dy = std::llabs(static_cast<int64_t>(ya) - yb);
    if (dx > dy) {
        if (xa > xb) {
            return;
        }
        const int32_t step = static_cast<int32_t>(
            (static_cast<double>(static_cast<int64_t>(yb) - ya) / static_cast<double>(static_cast<int64_t>(xb) - xa)) *
            65536.0);
        // Walk only the columns on screen, from where the full walk would be.
        const int32_t first = std::max(xa, 0);
        const int32_t last = std::min(xb, kWidth - 1);
        int32_t y16 = Advance(Fixed(static_cast<uint32_t>(ya)), static_cast<int64_t>(first) - xa, step);
        for (int32_t x = first; x <= last; ++x) {
            const int32_t y = y16 >> 16;
            if (y >= 0 && y < kHeight) {
                frameBuffer[y * kWidth + x] = kWhite;
            }
            y16 = Advance(y16, 1, step);
        }
    } else {
        if (ya > yb) {
            return;
        }
        const int32_t step =
            ya == yb ? 0
                     : static_cast<int32_t>((static_cast<double>(static_cast<int64_t>(xb) - xa) /
                                             static_cast<double>(static_cast<int64_t>(yb) - ya)) *
                                            65536.0);
        const int32_t first = std::max(ya, 0);
        const int32_t last = std::min(yb, kHeight - 1);
        int32_t x16 = Advance(Fixed(static_cast<uint32_t>(xa)), static_cast<int64_t>(first) - ya, step);
        for (int32_t y = first; y <= last; ++y) {
            const int32_t x = x16 >> 16;
            if (x >= 0 && x < kWidth) {
                frameBuffer[y * kWidth + x] = kWhite;
            }
            x16 = Advance(x16, 1, step);
        }
    }
}

// --- Flat fill ---------------------------------------------------------------

namespace {

// The flat walker: records on each row from the upper end to the lower, both
// included, the smallest and largest x, stepping x in 16.16 and taking its
// integer part by an arithmetic shift (toward minus infinity).
inline void WalkEdge(int32_t* rowMin, int32_t* rowMax, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    if (OffScreenRows(ya, yb)) {
        return;
    }
    if (ya == yb) {
        rowMin[ya] = std::min({rowMin[ya], xa, xb});
        rowMax[ya] = std::max({rowMax[ya], xa, xb});
        return;
    }
    const bool down = ya < yb;
    const int32_t xs = down ? xa : xb, ys = down ? ya : yb;
    const int32_t xe = down ? xb : xa, ye = down ? yb : ya;
    const int64_t rows = static_cast<int64_t>(ye) - ys;
    const int32_t step = StepOf(Difference(xe, xs), rows);
    const int32_t first = std::max(ys, 0);
    const int32_t last = std::min(ye, kHeight - 1);
    int32_t x16 = Advance(Fixed(static_cast<uint32_t>(xs)), static_cast<int64_t>(first) - ys, step);
    for (int32_t y = first; y <= last; ++y) {
        const int32_t x = x16 >> 16;
        rowMin[y] = std::min(rowMin[y], x);
        rowMax[y] = std::max(rowMax[y], x);
        x16 = Advance(x16, 1, step);
    }
}

// count (1 or more) pixels of one colour from p on. Four at a time, the
// last four laid over the ones before; a short span by its first, middle
// and last pixel.
inline void PaintSpan(uint16_t* p, int32_t count, uint16_t colour) {
    if (count >= 4) {
        const uint64_t four = colour * 0x0001000100010001ull;
        uint16_t* const lastFour = p + count - 4;
        for (; p < lastFour; p += 4) {
            std::memcpy(p, &four, sizeof four);
        }
        std::memcpy(lastFour, &four, sizeof four);
    } else {
        p[0] = colour;
        p[count >> 1] = colour;
        p[count - 1] = colour;
    }
}

}  // namespace

// The flat fill paints each row from the smallest to the largest x that the
// three edge walks record on it. The walk of an edge does not depend on the
// way it is given (it always runs downward from its upper end), so with the
// corners taken top to bottom as A, B, C every row above B is reached by AB
// and AC alone, every row below B by BC and AC, and the row of B by all
// three: each row's two ends are worked out where it is painted, without
// walking into the row tables first. A horizontal edge gives both its ends
// on its row.
void Rasterizer::FillFlat(const ScreenPoint points[3], const Vec3& faceNormal) {
    if (!frameBuffer) {
        return;
    }
    float intensity = Dot(faceNormal, lightDir);
    if (intensity < 0.0f) {
        intensity = 0.0f;
    }
    PrepareShades();
    FlatTriangle triangle;
    SetUpFlat(points, Shade(intensity), triangle);
    PaintFlat(triangle);
}

// The corners top to bottom (in x among equal rows, which the walks do not
// tell apart) and the steps of the three edges.
void Rasterizer::SetUpFlat(const ScreenPoint points[3], uint16_t colour, FlatTriangle& out) {
    auto key = [](const ScreenPoint& p) {
        return static_cast<int64_t>(p.y) * 4294967296ll + static_cast<uint32_t>(p.x);
    };
    const int64_t k0 = key(points[0]), k1 = key(points[1]), k2 = key(points[2]);
    const int64_t top = std::min(k0, std::min(k1, k2));
    const int64_t bottom = std::max(k0, std::max(k1, k2));
    const int64_t middle = k0 ^ k1 ^ k2 ^ top ^ bottom;
    auto point = [](int64_t k) {
        return ScreenPoint{static_cast<int32_t>(static_cast<uint32_t>(k)), static_cast<int32_t>(k >> 32)};
    };
    const ScreenPoint a = point(top), b = point(middle), c = point(bottom);
    out.a = a;
    out.b = b;
    out.c = c;
    out.colour = colour;
    out.stepAC = a.y < c.y ? StepOf(Difference(c.x, a.x), static_cast<int64_t>(c.y) - a.y) : 0;
    out.stepAB = a.y < b.y ? StepOf(Difference(b.x, a.x), static_cast<int64_t>(b.y) - a.y) : 0;
    out.stepBC = b.y < c.y ? StepOf(Difference(c.x, b.x), static_cast<int64_t>(c.y) - b.y) : 0;
}

void Rasterizer::PaintFlat(const FlatTriangle& t) {
    const ScreenPoint a = t.a, b = t.b, c = t.c;
    const int32_t stepAC = t.stepAC, stepAB = t.stepAB, stepBC = t.stepBC;
    const uint16_t colour = t.colour;
    const int32_t first = std::max(a.y, 0);
    const int32_t last = std::min(c.y, kHeight - 1);
    if (first > last) {
        return;  // every edge wholly above or wholly below the screen
    }
    uint16_t* const frame = frameBuffer;
    int32_t* const mins = rowMin;
    int32_t* const maxes = rowMax;
    auto paint = [frame, mins, maxes, colour](int32_t y, int32_t lo, int32_t hi) {
        // The row tables still show the ends of each row, as after the walks.
        mins[y] = lo;
        maxes[y] = hi;
        // The span's right end is open and stops at 319: column 319 is
        // never painted by this fill.
        lo = std::max(lo, 0);
        hi = std::min(hi, kWidth - 1);
        if (hi > lo) {
            PaintSpan(frame + y * kWidth + lo, hi - lo, colour);
        }
    };
    int32_t y = first;
    int32_t ac16 = Advance(Fixed(static_cast<uint32_t>(a.x)), static_cast<int64_t>(y) - a.y, stepAC);
    if (y < b.y) {
        int32_t ab16 = Advance(Fixed(static_cast<uint32_t>(a.x)), static_cast<int64_t>(y) - a.y, stepAB);
        const int32_t end = std::min(b.y - 1, last);
        for (; y <= end; ++y) {
            const int32_t xac = ac16 >> 16, xab = ab16 >> 16;
            paint(y, std::min(xac, xab), std::max(xac, xab));
            ac16 = Advance(ac16, 1, stepAC);
            ab16 = Advance(ab16, 1, stepAB);
        }
    }
    if (y == b.y && y <= last) {
        int32_t lo, hi;
        if (a.y < b.y) {
            const int32_t xab = Advance(Fixed(static_cast<uint32_t>(a.x)), static_cast<int64_t>(b.y) - a.y, stepAB) >> 16;
            lo = std::min(xab, b.x);
            hi = std::max(xab, b.x);
        } else {
            lo = std::min(a.x, b.x);
            hi = std::max(a.x, b.x);
        }
        if (b.y == c.y) {
            lo = std::min(lo, c.x);
            hi = std::max(hi, c.x);
        }
        if (a.y < c.y) {
            const int32_t xac = ac16 >> 16;
            lo = std::min(lo, xac);
            hi = std::max(hi, xac);
        } else {
            lo = std::min(lo, std::min(a.x, c.x));
            hi = std::max(hi, std::max(a.x, c.x));
        }
        paint(y, lo, hi);
        ac16 = Advance(ac16, 1, stepAC);
        ++y;
    }
    if (y <= last) {
        int32_t bc16 = Advance(Fixed(static_cast<uint32_t>(b.x)), static_cast<int64_t>(y) - b.y, stepBC);
        for (; y <= last; ++y) {
            const int32_t xac = ac16 >> 16, xbc = bc16 >> 16;
            paint(y, std::min(xac, xbc), std::max(xac, xbc));
            ac16 = Advance(ac16, 1, stepAC);
            bc16 = Advance(bc16, 1, stepBC);
        }
    }
}

void Rasterizer::ScanEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    WalkEdge(rowMin, rowMax, xa, ya, xb, yb);
}

// --- Gouraud fill ------------------------------------------------------------

void Rasterizer::FillGouraud(const ScreenPoint points[3], const Vec3 vertexNormals[3]) {
    if (!frameBuffer) {
        return;
    }
    PrepareShades();
    int32_t first, last;
    RowRange(points, first, last);
    if (first > last) {
        return;
    }
    for (int32_t y = first; y <= last; ++y) {
        rowMax[y] = 0;
        rowMin[y] = kWidth;
    }
    float shade[3];
    for (int k = 0; k < 3; ++k) {
        shade[k] = Dot(vertexNormals[k], lightDir);
        if (shade[k] < 0.0f) {
            shade[k] = 0.0f;
        }
    }
    ScanEdgeGouraud(points[0].x, points[0].y, shade[0], points[1].x, points[1].y, shade[1]);
    ScanEdgeGouraud(points[1].x, points[1].y, shade[1], points[2].x, points[2].y, shade[2]);
    ScanEdgeGouraud(points[2].x, points[2].y, shade[2], points[0].x, points[0].y, shade[0]);

    for (int32_t y = first; y <= last; ++y) {
        const int32_t lo = rowMin[y];
        const int32_t hi = rowMax[y];
        if (lo >= kWidth || hi <= 0) {
            continue;
        }
        const int64_t count = static_cast<int64_t>(hi) - lo;
        if (count <= 0) {
            continue;
        }
        const float step = (rowShadeMax[y] - rowShadeMin[y]) / static_cast<float>(count);
        double intensity = rowShadeMin[y];
        int32_t x = lo;
        // Columns left of the screen still advance the intensity, so each
        // pixel on screen gets the value the whole span gives it.
        for (; x < 0; ++x) {
            intensity += step;
        }
        const int32_t end = std::min(hi, kWidth);
        uint16_t* row = frameBuffer + y * kWidth;
        for (; x < end; ++x) {
            row[x] = Shade(intensity);
            intensity += step;
        }
    }
}

void Rasterizer::ScanEdgeGouraud(int32_t xa, int32_t ya, float shadeA, int32_t xb, int32_t yb, float shadeB) {
    if (OffScreenRows(ya, yb)) {
        return;
    }
    if (ya == yb) {
        if (xa < rowMin[ya]) {
            rowMin[ya] = xa;
            rowShadeMin[ya] = shadeA;
        }
        if (xa > rowMax[ya]) {
            rowMax[ya] = xa;
            rowShadeMax[ya] = shadeA;
        }
        if (xb < rowMin[ya]) {
            rowMin[ya] = xb;
            rowShadeMin[ya] = shadeB;
        }
        if (xb > rowMax[ya]) {
            rowMax[ya] = xb;
            rowShadeMax[ya] = shadeB;
        }
        return;
    }
    int32_t xs = xa, ys = ya, xe = xb, ye = yb;
    float is = shadeA, ie = shadeB;
    if (ya > yb) {
        xs = xb, ys = yb, xe = xa, ye = ya;
        is = shadeB, ie = shadeA;
    }
    const int64_t rows = static_cast<int64_t>(ye) - ys;
    const int32_t xstep = StepOf(Difference(xe, xs), rows);
    const float istep = (ie - is) / static_cast<float>(rows);
    const int32_t first = std::max(ys, 0);
    const int32_t last = std::min(ye, kHeight - 1);
    int32_t x16 = Advance(Fixed(static_cast<uint32_t>(xs)), static_cast<int64_t>(first) - ys, xstep);
    double intensity = is;
    // The intensity is a running double sum: rows above the screen still add.
    for (int32_t y = ys; y < first; ++y) {
        intensity += istep;
    }
    for (int32_t y = first; y <= last; ++y) {
        const int32_t x = x16 >> 16;
        if (x < rowMin[y]) {
            rowMin[y] = x;
            rowShadeMin[y] = static_cast<float>(intensity);
        }
        if (x > rowMax[y]) {
            rowMax[y] = x;
            rowShadeMax[y] = static_cast<float>(intensity);
        }
        x16 = Advance(x16, 1, xstep);
        intensity += istep;
    }
}

// --- Mapped fill -------------------------------------------------------------

namespace {

// The map entry of two 16.16 positions: the low eight bits of each integer
// part, V above U.
inline int32_t MapIndex(int32_t u16, int32_t v16) {
    return ((v16 >> 8) & 0xFF00) | ((u16 >> 16) & 0xFF);
}

}  // namespace

void Rasterizer::FillMapped(const ScreenPoint points[3], const Vec3 vertexNormals[3], const uint16_t* texels) {
    if (!frameBuffer || !texels) {
        return;
    }
    int32_t u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        // Unit normals give -1..255; anything far beyond cannot be stepped.
        if (!RoundWithin(128.0 * static_cast<double>(vertexNormals[k].x), kMaxProjection, u[k]) ||
            !RoundWithin(128.0 * static_cast<double>(vertexNormals[k].y), kMaxProjection, v[k])) {
            return;
        }
        u[k] += 127;
        v[k] += 127;
    }
    int32_t first, last;
    RowRange(points, first, last);
    if (first > last) {
        return;
    }
    for (int32_t y = first; y <= last; ++y) {
        rowMax[y] = -32768;
        rowMin[y] = 32767;
    }
    ScanEdgeMapped(points[0].x, points[0].y, u[0], v[0], points[1].x, points[1].y, u[1], v[1]);
    ScanEdgeMapped(points[1].x, points[1].y, u[1], v[1], points[2].x, points[2].y, u[2], v[2]);
    ScanEdgeMapped(points[2].x, points[2].y, u[2], v[2], points[0].x, points[0].y, u[0], v[0]);

    for (int32_t y = first; y <= last; ++y) {
        const int32_t lo = rowMin[y];
        int32_t hi = rowMax[y];
        if (lo >= 32767 || lo >= kWidth || hi < 0) {
            continue;
        }
        // One more than the pixels painted: the span never quite reaches
        // the map position recorded at hi.
        const int64_t divisor = static_cast<int64_t>(hi) - lo + 1;
        int32_t du, dv;
        StepPair(Difference(rowUMax[y], rowUMin[y]), Difference(rowVMax[y], rowVMin[y]), divisor, du, dv);
        if (hi > kWidth - 1) {
            hi = kWidth - 1;
        }
        // Pixels left of the screen all land on column 0, each over the one
        // before, so only the last of them (x = -1, when the span ends at 0)
        // or the one at x = 0 shows.
        const int32_t start = std::max(lo, std::min(0, hi - 1));
        int32_t u16 = Advance(Fixed(static_cast<uint32_t>(rowUMin[y])), static_cast<int64_t>(start) - lo, du);
        int32_t v16 = Advance(Fixed(static_cast<uint32_t>(rowVMin[y])), static_cast<int64_t>(start) - lo, dv);
        uint16_t* row = frameBuffer + y * kWidth;
        int32_t x = start;
        if (x < 0 && x < hi) {
            row[0] = texels[MapIndex(u16, v16)];  // x = -1 shows on column 0
            u16 = Advance(u16, 1, du);
            v16 = Advance(v16, 1, dv);
            ++x;
        }
        for (; x < hi; ++x) {
            row[x] = texels[MapIndex(u16, v16)];
            u16 = Advance(u16, 1, du);
            v16 = Advance(v16, 1, dv);
        }
    }
}

// Unlike the other walkers this one leaves out the lower end row, and takes
// x truncated toward zero rather than rounded down.
void Rasterizer::ScanEdgeMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb, int32_t ub,
                                int32_t vb) {
    if (OffScreenRows(ya, yb)) {
        return;
    }
    if (ya == yb) {
        if (xa < rowMin[ya]) {
            rowMin[ya] = xa;
            rowUMin[ya] = ua;
            rowVMin[ya] = va;
        }
        if (xa > rowMax[ya]) {
            rowMax[ya] = xa;
            rowUMax[ya] = ua;
            rowVMax[ya] = va;
        }
        if (xb < rowMin[ya]) {
            rowMin[ya] = xb;
            rowUMin[ya] = ub;
            rowVMin[ya] = vb;
        }
        if (xb > rowMax[ya]) {
            rowMax[ya] = xb;
            rowUMax[ya] = ub;
            rowVMax[ya] = vb;
        }
        return;
    }
    int32_t xs = xa, ys = ya, us = ua, vs = va, xe = xb, ye = yb, ue = ub, ve = vb;
    if (ya > yb) {
        xs = xb, ys = yb, us = ub, vs = vb;
        xe = xa, ye = ya, ue = ua, ve = va;
    }
    const int64_t rows = static_cast<int64_t>(ye) - ys;
    int32_t xstep, ustep;
    StepPair(Difference(xe, xs), Difference(ue, us), rows, xstep, ustep);
    const int32_t vstep = StepOf(Difference(ve, vs), rows);
    const int32_t first = std::max(ys, 0);
    const int32_t last = std::min(ye - 1, kHeight - 1);
    const int64_t skipped = static_cast<int64_t>(first) - ys;
    int32_t x16 = Advance(Fixed(static_cast<uint32_t>(xs)), skipped, xstep);
    int32_t u16 = Advance(Fixed(static_cast<uint32_t>(us)), skipped, ustep);
    int32_t v16 = Advance(Fixed(static_cast<uint32_t>(vs)), skipped, vstep);
    for (int32_t y = first; y <= last; ++y) {
        const int32_t x = x16 / 65536;
        if (x < rowMin[y]) {
            rowMin[y] = x;
            rowUMin[y] = u16 >> 16;
            rowVMin[y] = v16 >> 16;
        }
        if (x > rowMax[y]) {
            rowMax[y] = x;
            rowUMax[y] = u16 >> 16;
            rowVMax[y] = v16 >> 16;
        }
        x16 = Advance(x16, 1, xstep);
        u16 = Advance(u16, 1, ustep);
        v16 = Advance(v16, 1, vstep);
    }
}
