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
const int32_t kPrefetchAhead = 32;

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

#if ORVALE_VIEW_SSE
// Four triangles' corners of one kind in columns: x, y and z of each.
ORVALE_ALWAYS_INLINE void GatherCorners(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, __m128& x,
                                        __m128& y, __m128& z) {
    const __m128 xy01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p0.x)),
                                     reinterpret_cast<const __m64*>(&p1.x));
    const __m128 xy23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p2.x)),
                                     reinterpret_cast<const __m64*>(&p3.x));
    x = _mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(2, 0, 2, 0));
    y = _mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 1, 3, 1));
    z = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(&p0.z), _mm_load_ss(&p1.z)),
                      _mm_unpacklo_ps(_mm_load_ss(&p2.z), _mm_load_ss(&p3.z)));
}

// Four corners projected in float, and where that alone settles Project's
// result. The float quotient, px * (320 / depth) with three roundings of
// 2^-24 each, lies within |q| * 2^-21 of the double one, so where it is
// nearer than half less that to an integer, the double quotient rounds to
// the same integer, ties never reached. Elsewhere (near a half, behind the
// eye, far off, not finite) Project decides.
ORVALE_ALWAYS_INLINE __m128 ProjectFour(__m128 px, __m128 py, __m128 pz, __m128i& sx, __m128i& sy) {
    // Below 0 exactly where the depth is; never below the smallest normal
    // float, as no depth exceeds the largest.
    const __m128 scale = _mm_div_ps(_mm_set1_ps(320.0f), _mm_sub_ps(pz, _mm_set1_ps(240.0f)));
    const __m128 qx = _mm_mul_ps(px, scale);
    const __m128 qy = _mm_mul_ps(py, scale);
    const __m128 shifter = _mm_set1_ps(12582912.0f);  // 1.5 * 2^23
    const __m128 rx = _mm_sub_ps(_mm_add_ps(qx, shifter), shifter);
    const __m128 ry = _mm_sub_ps(_mm_add_ps(qy, shifter), shifter);
    const __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 ax = _mm_and_ps(qx, absolute), ay = _mm_and_ps(qy, absolute);
    const __m128 half = _mm_set1_ps(0.5f - 1.0f / 1048576.0f);
    const __m128 error = _mm_set1_ps(1.0f / 2097152.0f);  // 2^-21
    const __m128 nearX = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(qx, rx), absolute), _mm_sub_ps(half, _mm_mul_ps(ax, error)));
    const __m128 nearY = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(qy, ry), absolute), _mm_sub_ps(half, _mm_mul_ps(ay, error)));
    const __m128 reach = _mm_set1_ps(static_cast<float>(kMaxProjection));
    const __m128 within = _mm_and_ps(_mm_cmple_ps(ax, reach), _mm_cmple_ps(ay, reach));
    const __m128 ahead = _mm_cmplt_ps(scale, _mm_setzero_ps());
    sx = _mm_add_epi32(_mm_cvttps_epi32(rx), _mm_set1_epi32(kFrameWidth / 2));
    sy = _mm_add_epi32(_mm_cvttps_epi32(ry), _mm_set1_epi32(kFrameHeight / 2));
    return _mm_and_ps(_mm_and_ps(nearX, nearY), _mm_and_ps(within, ahead));
}
#endif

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
      rowStep{},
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
    // Each block of triangles goes through in two sweeps: the faces that
    // are seen, placed on the screen, then filled in array order.
    const int32_t kBlock = 256;
    alignas(16) float light[kBlock];
    // Room past the last kept face: the setup writes each face's place
    // before it knows whether the face is kept.
    int32_t kept[kBlock + 4];
    ScreenPoint screen[kBlock + 4][3];
    FlatTriangle flat[kBlock];
    for (int32_t base = 0; base < triangleCount; base += kBlock) {
        const int32_t count = std::min(kBlock, triangleCount - base);
        const int32_t visible = SetUpFaces(positions, smooth ? normals : nullptr, triangles + base, count,
                                           triangleCount - base, light, kept, screen);
        if (mode == FillMode::Flat) {
            // Every face's setup, divisions included, before any painting:
            // they do not wait on one another.
            for (int32_t k = 0; k < visible; ++k) {
                SetUpFlat(screen[k], Shade(light[kept[k]]), flat[k]);
            }
            PaintFlats(flat, visible);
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
                if (!vertexColours) {
                    DrawGouraud<false>(screen[k], normals[tri.a], normals[tri.b], normals[tri.c]);
                    break;
                }
                const Vec3 vertexNormals[3] = {normals[tri.a], normals[tri.b], normals[tri.c]};
                const uint8_t* colours[3] = {vertexColours + 3 * size_t(tri.a), vertexColours + 3 * size_t(tri.b),
                                             vertexColours + 3 * size_t(tri.c)};
                FillGouraudColour(screen[k], vertexNormals, colours);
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

// For triangles 0 .. count - 1 with corners P0, P1, P2: the face normal
// N = (P1 - P0) x (P1 - P2), its length rounded to a float, the unit normal
// n = N / |N|; seen when |N| is not 0 and n . viewDir >= 0 (faces seen
// exactly edge-on are drawn); the light n . lightDir, 0 where it is below 0;
// and the corners projected. The faces seen whose corners are all placed
// are listed in kept, in order, with their corners in screen; the light is
// by the face's own number. Four faces at a time where the processor has
// four-wide float arithmetic, each lane doing the very operations of the
// plain loop. Triangles up to ahead (count or more) may be read early;
// normals, when given, are read early as well.
int32_t Rasterizer::SetUpFaces(const Vec3* positions, const Vec3* normals, const Triangle* triangles, int32_t count,
                               int32_t ahead, float light[256], int32_t kept[], ScreenPoint screen[][3]) const {
    int32_t visible = 0;
#if ORVALE_VIEW_SSE
    const __m128 vx = _mm_set1_ps(viewDir.x), vy = _mm_set1_ps(viewDir.y), vz = _mm_set1_ps(viewDir.z);
    const __m128 lx = _mm_set1_ps(lightDir.x), ly = _mm_set1_ps(lightDir.y), lz = _mm_set1_ps(lightDir.z);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t i = 0; i < count; i += 4) {
        // Sorted triangles visit the vertices in no order of memory.
        if (i + kPrefetchAhead + 4 <= ahead) {
            for (int32_t l = i + kPrefetchAhead; l < i + kPrefetchAhead + 4; ++l) {
                Prefetch(&positions[triangles[l].a]);
                Prefetch(&positions[triangles[l].c].z);
            }
            if (normals) {
                for (int32_t l = i + kPrefetchAhead; l < i + kPrefetchAhead + 4; ++l) {
                    Prefetch(&normals[triangles[l].a]);
                }
            }
        }
        // Past the end the last triangle stands in; its lanes are not kept.
        const int32_t lanes = std::min(4, count - i);
        const Triangle& t0 = triangles[i];
        const Triangle& t1 = triangles[i + std::min(1, lanes - 1)];
        const Triangle& t2 = triangles[i + std::min(2, lanes - 1)];
        const Triangle& t3 = triangles[i + std::min(3, lanes - 1)];
        __m128 p0x, p0y, p0z, p1x, p1y, p1z, p2x, p2y, p2z;
        GatherCorners(positions[t0.a], positions[t1.a], positions[t2.a], positions[t3.a], p0x, p0y, p0z);
        GatherCorners(positions[t0.b], positions[t1.b], positions[t2.b], positions[t3.b], p1x, p1y, p1z);
        GatherCorners(positions[t0.c], positions[t1.c], positions[t2.c], positions[t3.c], p2x, p2y, p2z);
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

        __m128i s0x, s0y, s1x, s1y, s2x, s2y;
        const __m128 sure = _mm_and_ps(_mm_and_ps(ProjectFour(p0x, p0y, p0z, s0x, s0y), ProjectFour(p1x, p1y, p1z, s1x, s1y)),
                                       ProjectFour(p2x, p2y, p2z, s2x, s2y));
        // A face wholly above or wholly below the screen draws nothing in
        // any fill, and leaves the row tables as they were.
        const __m128i bottom = _mm_set1_epi32(kFrameHeight - 1);
        const __m128i above = _mm_and_si128(_mm_and_si128(s0y, s1y), s2y);
        const __m128i below = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(s0y, bottom), _mm_cmpgt_epi32(s1y, bottom)),
                                            _mm_cmpgt_epi32(s2y, bottom));
        const int32_t away = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(above, below)));
        const int32_t inside = (1 << lanes) - 1;
        const int32_t placed = _mm_movemask_ps(sure);
        const int32_t facing = _mm_movemask_ps(seen) & inside & ~(away & placed);
        // Each face's three corners as a row of six numbers: faces 0 and 1
        // in r0 .. r2, faces 2 and 3 in r3 .. r5.
        const __m128i c0lo = _mm_unpacklo_epi32(s0x, s0y), c0hi = _mm_unpackhi_epi32(s0x, s0y);
        const __m128i c1lo = _mm_unpacklo_epi32(s1x, s1y), c1hi = _mm_unpackhi_epi32(s1x, s1y);
        const __m128i c2lo = _mm_unpacklo_epi32(s2x, s2y), c2hi = _mm_unpackhi_epi32(s2x, s2y);
        const __m128i r0 = _mm_unpacklo_epi64(c0lo, c1lo);
        const __m128i r1 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c2lo), _mm_castsi128_pd(c0lo), 2));
        const __m128i r2 = _mm_unpackhi_epi64(c1lo, c2lo);
        const __m128i r3 = _mm_unpacklo_epi64(c0hi, c1hi);
        const __m128i r4 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c2hi), _mm_castsi128_pd(c0hi), 2));
        const __m128i r5 = _mm_unpackhi_epi64(c1hi, c2hi);
        if ((facing & ~placed) == 0) {
            const int32_t keep = facing;
            int32_t* row = &screen[visible][0].x;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), r0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4), r1);
            kept[visible] = i;
            visible += keep & 1;
            row = &screen[visible][0].x;
            _mm_storeh_pd(reinterpret_cast<double*>(row), _mm_castsi128_pd(r1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2), r2);
            kept[visible] = i + 1;
            visible += (keep >> 1) & 1;
            row = &screen[visible][0].x;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), r3);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 4), r4);
            kept[visible] = i + 2;
            visible += (keep >> 2) & 1;
            row = &screen[visible][0].x;
            _mm_storeh_pd(reinterpret_cast<double*>(row), _mm_castsi128_pd(r4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2), r5);
            kept[visible] = i + 3;
            visible += (keep >> 3) & 1;
            continue;
        }
        // A face seen with a corner the float quotients do not settle: its
        // corners go through Project.
        alignas(16) ScreenPoint points[4][3];
        int32_t* const rows = &points[0][0].x;
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), r0);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + 4), r1);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + 8), r2);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + 12), r3);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + 16), r4);
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + 20), r5);
        for (int32_t l = 0; l < lanes; ++l) {
            if (!((facing >> l) & 1)) {
                continue;
            }
            const Triangle& tri = triangles[i + l];
            if (!((placed >> l) & 1) && !(Project(positions[tri.a], points[l][0]) &
                                          Project(positions[tri.b], points[l][1]) &
                                          Project(positions[tri.c], points[l][2]))) {
                continue;
            }
            screen[visible][0] = points[l][0];
            screen[visible][1] = points[l][1];
            screen[visible][2] = points[l][2];
            kept[visible] = i + l;
            ++visible;
        }
    }
#else
    for (int32_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < ahead) {
            Prefetch(&positions[triangles[i + kPrefetchAhead].a]);
            if (normals) {
                Prefetch(&normals[triangles[i + kPrefetchAhead].a]);
            }
        }
        const Triangle& tri = triangles[i];
        const Vec3 p0 = positions[tri.a], p1 = positions[tri.b], p2 = positions[tri.c];
        const Vec3 face = Cross(p1 - p0, p1 - p2);
        const float length = std::sqrt(Dot(face, face));
        const Vec3 n = face / length;
        float lit = Dot(n, lightDir);
        if (lit < 0.0f) {
            lit = 0.0f;
        }
        light[i] = lit;
        if (!((length != 0.0f) & (Dot(n, viewDir) >= 0.0f))) {
            continue;
        }
        ScreenPoint* points = screen[visible];
        // All three projected, without branches between them.
        const bool placed0 = Project(p0, points[0]);
        const bool placed1 = Project(p1, points[1]);
        const bool placed2 = Project(p2, points[2]);
        kept[visible] = i;
        visible += static_cast<int32_t>(placed0 & placed1 & placed2);
    }
#endif
    return visible;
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
