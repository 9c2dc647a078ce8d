#include "view/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/pixel555.h"
#include "view/raster_steps.h"

using namespace raster_steps;

namespace {

const uint16_t kWhite = Pack555(255, 255, 255);
const int32_t kPrefetchAhead = 8;

inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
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
                if (vertexColours) {
                    const uint8_t* colours[3] = {vertexColours + 3 * size_t(tri.a), vertexColours + 3 * size_t(tri.b),
                                                 vertexColours + 3 * size_t(tri.c)};
                    FillGouraudColour(screen[k], vertexNormals, colours);
                    break;
                }
                DrawGouraud(screen[k], vertexNormals);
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
