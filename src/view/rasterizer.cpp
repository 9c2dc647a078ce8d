#include "view/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/pixel555.h"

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

// (P1 - P0) x (P1 - P2), in 32-bit floats.
inline Vec3 FaceNormal(const Vec3* positions, const Triangle& tri) {
    const Vec3 p0 = positions[tri.a];
    const Vec3 p1 = positions[tri.b];
    const Vec3 p2 = positions[tri.c];
    return Cross(p1 - p0, p1 - p2);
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
    // Looking along z, a face whose normal has a clearly negative z faces
    // away whatever its length, and is turned back before the square root.
    // Each block of triangles is sifted that way first, without branches,
    // and only the faces left go on; the order stays the array's.
    const bool viewAlongZ = viewDir.x == 0.0f && viewDir.y == 0.0f && viewDir.z == 1.0f;
    const int32_t kBlock = 256;
    int32_t kept[kBlock];
    ScreenPoint screen[kBlock][3];
    Vec3 faceNormals[kBlock];
    Vec3 faces[kBlock];
    for (int32_t base = 0; base < triangleCount; base += kBlock) {
        const int32_t end = std::min(base + kBlock, triangleCount);
        int32_t count = 0;
        for (int32_t t = base; t < end; ++t) {
            // Sorted triangles visit the vertices in no order of memory.
            if (t + kPrefetchAhead < triangleCount) {
                Prefetch(&positions[triangles[t + kPrefetchAhead].a]);
            }
            const Vec3 face = FaceNormal(positions, triangles[t]);
            const float squares = Dot(face, face);
            // With the length below 1e15, n.z = face.z / length lies below
            // -1e-35: negative, not a zero, so the face is not drawn. A
            // length of 0 (its square 0) is never drawn.
            const bool away = viewAlongZ & (face.z < -1e-20f) & (squares < 1e30f);
            kept[count] = t;
            faces[count] = face;
            count += static_cast<int32_t>((squares != 0.0f) & !away);
        }
        // Visibility and projections of the faces left, each face on its own
        // so that their divisions overlap; then the fills, in order. Looking
        // along z, a face of finite, non-zero length with face.z >= 0 has
        // n.z >= 0 and is drawn: only the flat fill needs its unit normal.
        int32_t visible = 0;
        for (int32_t k = 0; k < count; ++k) {
            const Triangle& tri = triangles[kept[k]];
            const Vec3 face = faces[k];
            const float squares = Dot(face, face);
            bool facing = true;
            if (mode == FillMode::Flat || !viewAlongZ || !(squares < 1e30f) || !(face.z >= 0.0f)) {
                const float length = std::sqrt(squares);
                const Vec3 n = face / length;
                // Drawn when facing the viewer or seen exactly edge-on.
                facing = (length != 0.0f) & (Dot(n, viewDir) >= 0.0f);
                faceNormals[visible] = n;
            }
            ScreenPoint* points = screen[visible];
            // All three projected, without branches between them.
            const bool placed0 = Project(positions[tri.a], points[0]);
            const bool placed1 = Project(positions[tri.b], points[1]);
            const bool placed2 = Project(positions[tri.c], points[2]);
            const bool drawn = facing && placed0 && placed1 && placed2;
            kept[visible] = kept[k];
            visible += static_cast<int32_t>(drawn);
        }
        for (int32_t k = 0; k < visible; ++k) {
            const Triangle& tri = triangles[kept[k]];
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
            case FillMode::Flat:
                FillFlat(screen[k], faceNormals[k]);
                break;
            default:
                DrawWireframe(screen[k]);
                break;
            }
        }
    }
    return 1;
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
    PaintFlat(points, Shade(intensity));
}

void Rasterizer::PaintFlat(const ScreenPoint points[3], uint16_t colour) {
    ScreenPoint a = points[0], b = points[1], c = points[2];
    if (b.y < a.y) {
        std::swap(a, b);
    }
    if (c.y < b.y) {
        std::swap(b, c);
    }
    if (b.y < a.y) {
        std::swap(a, b);
    }
    const int32_t first = std::max(a.y, 0);
    const int32_t last = std::min(c.y, kHeight - 1);
    if (first > last) {
        return;  // every edge wholly above or wholly below the screen
    }
    // The three divisions are independent and overlap.
    const int32_t stepAC = a.y < c.y ? StepOf(Difference(c.x, a.x), static_cast<int64_t>(c.y) - a.y) : 0;
    const int32_t stepAB = a.y < b.y ? StepOf(Difference(b.x, a.x), static_cast<int64_t>(b.y) - a.y) : 0;
    const int32_t stepBC = b.y < c.y ? StepOf(Difference(c.x, b.x), static_cast<int64_t>(c.y) - b.y) : 0;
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
        const int32_t du =
            StepOf(Difference(rowUMax[y], rowUMin[y]), divisor);
        const int32_t dv =
            StepOf(Difference(rowVMax[y], rowVMin[y]), divisor);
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
        for (int32_t x = start; x < hi; ++x) {
            row[x > 0 ? x : 0] = texels[((v16 >> 16) & 255) * 256 + ((u16 >> 16) & 255)];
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
    const int32_t xstep = StepOf(Difference(xe, xs), rows);
    const int32_t ustep = StepOf(Difference(ue, us), rows);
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
