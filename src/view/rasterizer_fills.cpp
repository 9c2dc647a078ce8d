// The flat, Gouraud and mapped fills: each walks a triangle's edges into
// per-row ends and paints the rows between them.
#include "view/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "view/raster_steps.h"

using namespace raster_steps;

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

#if ORVALE_VIEW_SSE
// Eight words from kSpanMask + 8 - n: n of them all ones, then zeros.
const uint16_t kSpanMask[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
#endif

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
    // Plain selections, which the compiler makes conditional moves: the
    // corners' order follows no pattern from one triangle to the next.
    const int64_t k0 = key(points[0]), k1 = key(points[1]), k2 = key(points[2]);
    const int64_t low01 = k1 < k0 ? k1 : k0, high01 = k1 < k0 ? k0 : k1;
    const int64_t top = k2 < low01 ? k2 : low01;
    const int64_t bottom = k2 > high01 ? k2 : high01;
    const int64_t middle = k0 ^ k1 ^ k2 ^ top ^ bottom;
    auto point = [](int64_t k) {
        return ScreenPoint{static_cast<int32_t>(static_cast<uint32_t>(k)), static_cast<int32_t>(k >> 32)};
    };
    const ScreenPoint a = point(top), b = point(middle), c = point(bottom);
    out.a = a;
    out.b = b;
    out.c = c;
    out.colour = colour;
    // All three divided, a horizontal edge by 1, and its step then dropped.
    const int64_t rowsAC = static_cast<int64_t>(c.y) - a.y;
    const int64_t rowsAB = static_cast<int64_t>(b.y) - a.y;
    const int64_t rowsBC = static_cast<int64_t>(c.y) - b.y;
    int32_t stepAC, stepAB;
    StepPairOver(Difference(c.x, a.x), rowsAC > 0 ? rowsAC : 1, Difference(b.x, a.x), rowsAB > 0 ? rowsAB : 1, stepAC,
                 stepAB);
    const int32_t stepBC = StepOf(Difference(c.x, b.x), rowsBC > 0 ? rowsBC : 1);
    out.stepAC = rowsAC > 0 ? stepAC : 0;
    out.stepAB = rowsAB > 0 ? stepAB : 0;
    out.stepBC = rowsBC > 0 ? stepBC : 0;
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
#if ORVALE_VIEW_SSE
    const __m128i eight = _mm_set1_epi16(static_cast<short>(colour));
#endif
    auto paint = [&](int32_t y, int32_t lo, int32_t hi) {
        // The row tables still show the ends of each row, as after the walks.
        mins[y] = lo;
        maxes[y] = hi;
        // The span's right end is open and stops at 319: column 319 is
        // never painted by this fill.
        lo = std::max(lo, 0);
        hi = std::min(hi, kWidth - 1);
        if (hi > lo) {
#if ORVALE_VIEW_SSE
            // Most spans are short: up to eight pixels in one write of
            // eight, the others written back as they were. It stays inside
            // the frame: a row's last columns are followed by the next row.
            const int32_t count = hi - lo;
            const int32_t at = y * kWidth + lo;
            if (count <= 8 && at + 8 <= kWidth * kHeight) {
                __m128i* const p = reinterpret_cast<__m128i*>(frame + at);
                const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpanMask + 8 - count));
                const __m128i before = _mm_loadu_si128(p);
                _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(mask, eight), _mm_andnot_si128(mask, before)));
                return;
            }
#endif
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
            // The other end by exclusive or: the compiler then takes the
            // smaller by a conditional move, not by a branch that the edges'
            // order from one triangle to the next would mispredict.
            const int32_t lo = std::min(xac, xab);
            paint(y, lo, xac ^ xab ^ lo);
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
            const int32_t lo = std::min(xac, xbc);
            paint(y, lo, xac ^ xbc ^ lo);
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
    DrawGouraud(points, vertexNormals);
}

void Rasterizer::DrawGouraud(const ScreenPoint points[3], const Vec3 vertexNormals[3]) {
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
    // The three edges' steps first, their divisions together, each as
    // ScanEdgeGouraud works it out; a horizontal edge's are not used.
    int32_t rows[3], dx[3];
    float ds[3];
    for (int e = 0; e < 3; ++e) {
        const int f = e == 2 ? 0 : e + 1;
        const bool down = points[e].y < points[f].y;
        const int upper = down ? e : f, lower = down ? f : e;
        const int32_t span = points[lower].y - points[upper].y;
        rows[e] = span > 0 ? span : 1;
        dx[e] = Difference(points[lower].x, points[upper].x);
        ds[e] = shade[lower] - shade[upper];
    }
    int32_t xsteps[3];
    float isteps[3];
    StepPairOver(dx[0], rows[0], dx[1], rows[1], xsteps[0], xsteps[1]);
    xsteps[2] = StepOf(dx[2], rows[2]);
    for (int e = 0; e < 3; ++e) {
        isteps[e] = ds[e] / static_cast<float>(rows[e]);
    }
    WalkGouraud(points[0].x, points[0].y, shade[0], points[1].x, points[1].y, shade[1], xsteps[0], isteps[0]);
    WalkGouraud(points[1].x, points[1].y, shade[1], points[2].x, points[2].y, shade[2], xsteps[1], isteps[1]);
    WalkGouraud(points[2].x, points[2].y, shade[2], points[0].x, points[0].y, shade[0], xsteps[2], isteps[2]);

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
    const int64_t rows = ya == yb ? 1 : std::llabs(static_cast<int64_t>(yb) - ya);
    const int32_t dx = ya < yb ? Difference(xb, xa) : Difference(xa, xb);
    const float ds = ya < yb ? shadeB - shadeA : shadeA - shadeB;
    WalkGouraud(xa, ya, shadeA, xb, yb, shadeB, StepOf(dx, rows), ds / static_cast<float>(rows));
}

// The walk of ScanEdgeGouraud with the steps worked out: x and the
// intensity per row from the upper end.
void Rasterizer::WalkGouraud(int32_t xa, int32_t ya, float shadeA, int32_t xb, int32_t yb, float shadeB, int32_t xstep,
                             float istep) {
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
    int32_t xs = xa, ys = ya, ye = yb;
    float is = shadeA;
    if (ya > yb) {
        xs = xb, ys = yb, ye = ya;
        is = shadeB;
    }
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

// Unlike the other walkers this one leaves out the lower end row, and takes
// x truncated toward zero rather than rounded down. The fill takes its three
// walks inline, so that their setups overlap.
ORVALE_ALWAYS_INLINE void Rasterizer::WalkMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb,
                                                 int32_t ub, int32_t vb) {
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
    WalkMapped(points[0].x, points[0].y, u[0], v[0], points[1].x, points[1].y, u[1], v[1]);
    WalkMapped(points[1].x, points[1].y, u[1], v[1], points[2].x, points[2].y, u[2], v[2]);
    WalkMapped(points[2].x, points[2].y, u[2], v[2], points[0].x, points[0].y, u[0], v[0]);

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

void Rasterizer::ScanEdgeMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb, int32_t ub,
                                int32_t vb) {
    WalkMapped(xa, ya, ua, va, xb, yb, ub, vb);
}
