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

ORVALE_ALWAYS_INLINE void Rasterizer::PaintFlat(const FlatTriangle& t) {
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

void Rasterizer::PaintFlats(const FlatTriangle* triangles, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        PaintFlat(triangles[k]);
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
    DrawGouraud<true>(points, vertexNormals[0], vertexNormals[1], vertexNormals[2]);
}

namespace {

// One edge's walk from its upper end: x in 16.16 and the intensity as a
// running double sum, each advanced a row at a time.
struct ShadeRun {
    int32_t x16;
    int32_t xstep;
    double intensity;
    double istep;

    void Start(ScreenPoint upper, float shade, int32_t xstepOf, float istepOf, int32_t rowsIn) {
        xstep = xstepOf;
        istep = istepOf;
        x16 = Advance(Fixed(static_cast<uint32_t>(upper.x)), rowsIn, xstep);
        intensity = shade;
        // Rows above the screen still add.
        for (int32_t k = 0; k < rowsIn; ++k) {
            intensity += istep;
        }
    }
    void Next() {
        x16 = Advance(x16, 1, xstep);
        intensity += istep;
    }
};

}  // namespace

// Steps the intensity across each recorded row from its smallest x (which
// is painted) to its largest (which is not). Columns left of the screen
// still advance the intensity, so each pixel on screen gets the value the
// whole span gives it.
ORVALE_ALWAYS_INLINE void Rasterizer::PaintGouraudRow(int32_t y, int32_t lo, float atLo, int32_t hi, float step) {
    if (lo >= kWidth || hi <= 0 || hi <= lo) {
        return;
    }
    double intensity = atLo;
    int32_t x = lo;
    for (; x < 0; ++x) {
        intensity += step;
    }
    const int32_t end = std::min(hi, kWidth);
    uint16_t* const row = frameBuffer + y * kWidth;
    for (; x < end; ++x) {
        row[x] = Shade(intensity);
        intensity += step;
    }
}

ORVALE_ALWAYS_INLINE void Rasterizer::PaintGouraudRows(int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; ++y) {
        PaintGouraudRow(y, rowMin[y], rowShadeMin[y], rowMax[y], rowStep[y]);
    }
}

// The Gouraud fill records on each row, as the three edge walks would in
// the order 0-1, 1-2, 2-0, the smallest and largest x with the intensity
// there (the first edge to reach an end keeps it), then steps the intensity
// across the row. With the corners top to bottom as A, B, C, rows above B
// are reached by AB and AC alone and rows below B by BC and AC, so their
// ends are worked out where they are painted; the row of B takes all three.
template <bool kExactTables>
void Rasterizer::DrawGouraud(const ScreenPoint points[3], const Vec3& normal0, const Vec3& normal1,
                             const Vec3& normal2) {
    int32_t first, last;
    RowRange(points, first, last);
    if (first > last) {
        return;
    }
    const Vec3* const vertexNormals[3] = {&normal0, &normal1, &normal2};
    float shade[3];
    for (int k = 0; k < 3; ++k) {
        const float lit = Dot(*vertexNormals[k], lightDir);
#if ORVALE_VIEW_SSE
        // 0 where 0 is greater (NaN kept), without a branch: which corners
        // face away from the light follows no pattern.
        shade[k] = _mm_cvtss_f32(_mm_max_ss(_mm_setzero_ps(), _mm_set_ss(lit)));
#else
        shade[k] = lit < 0.0f ? 0.0f : lit;
#endif
    }
    // Corners by row; the walks do not tell apart corners on one row.
    int ia, ib, ic;
    CornersByRow(points, ia, ib, ic);
    const ScreenPoint a = points[ia], b = points[ib], c = points[ic];
    // The edge joining two corners is the one without the third: edge e
    // runs from corner e to corner e + 1.
    auto edgeWithout = [](int k) { return k == 2 ? 0 : k + 1; };
    const int eAB = edgeWithout(ic), eAC = edgeWithout(ib), eBC = edgeWithout(ia);

    // Steps as the walk works them out; a horizontal edge's are not used.
    const int32_t rowsAB = b.y - a.y, rowsAC = c.y - a.y, rowsBC = c.y - b.y;
    const int32_t countAB = rowsAB > 0 ? rowsAB : 1, countAC = rowsAC > 0 ? rowsAC : 1;
    const int32_t countBC = rowsBC > 0 ? rowsBC : 1;
    int32_t xstepAB, xstepAC;
    StepPairOver(Difference(b.x, a.x), countAB, Difference(c.x, a.x), countAC, xstepAB, xstepAC);
    const int32_t xstepBC = StepOf(Difference(c.x, b.x), countBC);
    const float istepAB = (shade[ib] - shade[ia]) / static_cast<float>(countAB);
    const float istepAC = (shade[ic] - shade[ia]) / static_cast<float>(countAC);
    const float istepBC = (shade[ic] - shade[ib]) / static_cast<float>(countBC);

    int32_t* const mins = rowMin;
    int32_t* const maxes = rowMax;
    float* const shadeMins = rowShadeMin;
    float* const shadeMaxes = rowShadeMax;
    float* const steps = rowStep;
    // A row's ends, painted at once, or (for the public fill) into the row
    // tables as the walks leave them: 320 and 0 where nothing beat them, the
    // intensity only where something did, the step worked out ahead of any
    // pixels.
    auto paint = [&](int32_t y, int32_t lo, float atLo, int32_t hi, float atHi) {
        if (!kExactTables) {
            // No one reads the tables afterwards: the row is painted here.
            PaintGouraudRow(y, lo, atLo, hi, (atHi - atLo) / static_cast<float>(static_cast<int64_t>(hi) - lo));
            return;
        }
        // The painting tells an end that beat nothing by the same tests.
        mins[y] = !kExactTables || lo < kWidth ? lo : kWidth;
        maxes[y] = !kExactTables || hi > 0 ? hi : 0;
        if (!kExactTables || lo < kWidth) {
            shadeMins[y] = atLo;
        }
        if (!kExactTables || hi > 0) {
            shadeMaxes[y] = atHi;
        }
        steps[y] = (atHi - atLo) / static_cast<float>(static_cast<int64_t>(hi) - lo);
    };
    // Rows reached by two edges, p before q in the walks' order.
    auto pair = [&](int32_t y, int32_t end, ShadeRun& p, ShadeRun& q) {
        for (; y <= end; ++y) {
            const int32_t xp = p.x16 >> 16, xq = q.x16 >> 16;
            const float sp = static_cast<float>(p.intensity), sq = static_cast<float>(q.intensity);
            paint(y, std::min(xp, xq), xq < xp ? sq : sp, std::max(xp, xq), xq > xp ? sq : sp);
            p.Next();
            q.Next();
        }
    };

    int32_t y = first;
    ShadeRun ac, ab, bc;
    ac.Start(a, shade[ia], xstepAC, istepAC, y - a.y);
    if (rowsAB > 0 && y <= b.y) {
        ab.Start(a, shade[ia], xstepAB, istepAB, y - a.y);
        const int32_t end = std::min(b.y - 1, last);
        if (eAB < eAC) {
            pair(y, end, ab, ac);
        } else {
            pair(y, end, ac, ab);
        }
        y = std::max(y, end + 1);
    }
    if (y == b.y && y <= last) {
        int32_t x[3];
        float s[3];
        if (rowsAB > 0) {
            x[eAB] = ab.x16 >> 16;
            s[eAB] = static_cast<float>(ab.intensity);
        }
        if (rowsAC > 0) {
            x[eAC] = ac.x16 >> 16;
            s[eAC] = static_cast<float>(ac.intensity);
        }
        if (rowsBC > 0) {
            x[eBC] = Fixed(static_cast<uint32_t>(b.x)) >> 16;
            s[eBC] = shade[ib];
        }
        int32_t lo = kWidth, hi = 0;
        float atLo = 0.0f, atHi = 0.0f;
        auto offer = [&](int32_t xo, float so) {
            if (xo < lo) {
                lo = xo;
                atLo = so;
            }
            if (xo > hi) {
                hi = xo;
                atHi = so;
            }
        };
        for (int e = 0; e < 3; ++e) {
            const int f = e == 2 ? 0 : e + 1;
            if (points[e].y == points[f].y) {
                // A horizontal edge gives both its ends, in its own order.
                offer(points[e].x, shade[e]);
                offer(points[f].x, shade[f]);
            } else {
                offer(x[e], s[e]);
            }
        }
        // Nothing recorded where nothing beat 320 and 0.
        paint(y, lo, atLo, hi, atHi);
        ac.Next();
        ++y;
    }
    if (y <= last) {
        bc.Start(b, shade[ib], xstepBC, istepBC, y - b.y);
        if (eBC < eAC) {
            pair(y, last, bc, ac);
        } else {
            pair(y, last, ac, bc);
        }
    }
    if (kExactTables) {
        PaintGouraudRows(first, last);
    }
}

template void Rasterizer::DrawGouraud<false>(const ScreenPoint points[3], const Vec3& normal0, const Vec3& normal1,
                                             const Vec3& normal2);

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

namespace {

// The map positions of the three corners from their normals' x and y:
// nearest(128 n) + 127, halves to even. Unit normals give -1..255; false
// for anything so far beyond that it cannot be stepped.
ORVALE_ALWAYS_INLINE bool MapCorners(const Vec3 normals[3], int32_t u[3], int32_t v[3]) {
#if ORVALE_VIEW_SSE
    // x and y of a corner in one register; adding and taking away
    // 1.5 * 2^52 rounds to the nearest as NearestEven does, and where it
    // would not (2^51 and beyond, NaN) the result lies out of range too.
    const __m128d scale = _mm_set1_pd(128.0);
    const __m128d shifter = _mm_set1_pd(6755399441055744.0);
    const __m128d magnitude = _mm_castsi128_pd(_mm_srli_epi64(_mm_set1_epi32(-1), 1));
    const __m128d limit = _mm_set1_pd(kMaxProjection);
    __m128d r[3];
    __m128d within = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int k = 0; k < 3; ++k) {
        const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&normals[k].x)));
        const __m128d scaled = _mm_mul_pd(_mm_cvtps_pd(xy), scale);
        r[k] = _mm_sub_pd(_mm_add_pd(scaled, shifter), shifter);
        within = _mm_and_pd(within, _mm_cmple_pd(_mm_and_pd(r[k], magnitude), limit));
    }
    if (_mm_movemask_pd(within) != 3) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        const __m128i uv = _mm_cvttpd_epi32(r[k]);
        u[k] = _mm_cvtsi128_si32(uv) + 127;
        v[k] = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4)) + 127;
    }
    return true;
#else
    for (int k = 0; k < 3; ++k) {
        if (!RoundWithin(128.0 * static_cast<double>(normals[k].x), kMaxProjection, u[k]) ||
            !RoundWithin(128.0 * static_cast<double>(normals[k].y), kMaxProjection, v[k])) {
            return false;
        }
        u[k] += 127;
        v[k] += 127;
    }
    return true;
#endif
}

// A row's end: x and the map position there.
struct MappedEnd {
    int32_t x, u, v;
};

// The pixels a row paints: count of them from column on (at in the frame),
// the first one's map position start - lo steps from lo's.
struct MappedSpan {
    int32_t at, count, start;
};

// Pixels left of the screen all land on column 0, each over the one before,
// so only the last of them (x = -1, when the span ends at 0) or the one at
// x = 0 shows: the span starts there and stops before hi (at most 319).
ORVALE_ALWAYS_INLINE MappedSpan SpanOf(int32_t y, int32_t lo, int32_t hi) {
    const int32_t end = std::min(hi, Rasterizer::kWidth - 1);
    const int32_t start = std::max(lo, std::min(0, end - 1));
    int32_t count = end - start;
    count = hi < 0 || count < 0 ? 0 : count;
    const int32_t column = std::min(std::max(start, 0), Rasterizer::kWidth - 1);
    return MappedSpan{y * Rasterizer::kWidth + column, count, start};
}

#if ORVALE_VIEW_SSE
// Lanes (x, u, v, 0) of a row's end, or of an edge's 16.16 position and step.
inline __m128i Lanes(const MappedEnd& e) {
    return _mm_setr_epi32(e.x, e.u, e.v, 0);
}

// 1 / w rounded up, for w = 1 .. kReciprocals - 1. For a 32-bit numerator n
// the product n * (1 / w rounded up), rounded to the nearest, lies on the
// same side of every integer as n / w and within 2^-20 of it, nearer than
// n / w comes to any integer it does not equal: its truncation is n / w's.
// A multiplication then stands in for a division that would wait for the
// divider.
const int32_t kReciprocals = 1024;

struct Reciprocals {
    double of[kReciprocals];
    Reciprocals() : of{} {
        for (int32_t w = 1; w < kReciprocals; ++w) {
            double d = 1.0 / w;
            int exponent;
            const double fraction = std::frexp(d, &exponent);  // d = fraction * 2^exponent
            const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
            // d * w < 1 exactly when mantissa * w < 2^(53 - exponent).
            if (mantissa * static_cast<uint64_t>(w) < (uint64_t{1} << (53 - exponent))) {
                d = std::nextafter(d, 2.0);
            }
            of[w] = d;
        }
    }
};

const Reciprocals kReciprocal;

// position + count * step in each lane, wrapping as Advance does.
ORVALE_ALWAYS_INLINE __m128i AdvanceLanes(__m128i position, int64_t count, __m128i step) {
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(count)));
    const __m128i even = _mm_mul_epu32(step, k);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(step, 32), k);
    const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    return _mm_add_epi32(position, product);
}

// The steps of an edge from one end to the other over rows rows (1 or
// more), each lane as StepOf works it out.
ORVALE_ALWAYS_INLINE __m128i EdgeSteps(__m128i from, __m128i to, int64_t rows) {
    const __m128i numerators = _mm_slli_epi32(_mm_sub_epi32(to, from), 16);
    const __m128d xu = _mm_cvtepi32_pd(numerators), v = _mm_cvtepi32_pd(_mm_unpackhi_epi64(numerators, numerators));
    if (rows < kReciprocals) {
        const __m128d reciprocal = _mm_load1_pd(&kReciprocal.of[rows]);
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(xu, reciprocal)),
                                  _mm_cvttpd_epi32(_mm_mul_pd(v, reciprocal)));
    }
    const __m128d divisor = _mm_set1_pd(static_cast<double>(rows));
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_div_pd(xu, divisor)), _mm_cvttpd_epi32(_mm_div_pd(v, divisor)));
}

// A walker's row end from its 16.16 position: x truncated toward zero, u
// and v rounded down.
// Where no x is below 0 that is rounding down too.
template <bool kNegative>
ORVALE_ALWAYS_INLINE __m128i WalkedEnd(__m128i position) {
    if (!kNegative) {
        return _mm_srai_epi32(position, 16);
    }
    const __m128i xOnly = _mm_setr_epi32(0xFFFF, 0, 0, 0);
    return _mm_srai_epi32(_mm_add_epi32(position, _mm_and_si128(_mm_srai_epi32(position, 31), xOnly)), 16);
}

// Records row y's ends (x, u, v lanes of lo and hi; loX and hiX their x) in
// the row tables and paints the row.
// The steps of u and v along a row (lanes 0 and 1) from its ends' lanes.
// One more than the pixels painted: the span never quite reaches the map
// position recorded at hi.
ORVALE_ALWAYS_INLINE __m128i RowSteps(__m128i lo, __m128i hi, __m128d divisor) {
    const __m128i numerators = _mm_srli_si128(_mm_slli_epi32(_mm_sub_epi32(hi, lo), 16), 4);
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(numerators), divisor));
}

// Records row y's ends (x, u, v lanes of lo and hi; loX and hiX their x) in
// the row tables and paints the row, its steps worked out already.
ORVALE_ALWAYS_INLINE void PaintMappedRow(Rasterizer& r, uint16_t* frame, const uint16_t* texels, int32_t y, int32_t loX, __m128i lo,
                                         int32_t hiX, __m128i hi, __m128i step) {
    r.rowMin[y] = loX;
    r.rowMax[y] = hiX;
    __m128i position = _mm_srli_si128(_mm_slli_epi32(lo, 16), 4);  // 16.16 u, v at lo
    MappedSpan span = {y * Rasterizer::kWidth + loX, hiX - loX, loX};
    if (loX < 0 || hiX > Rasterizer::kWidth - 1) {
        span = SpanOf(y, loX, hiX);
        if (span.start != loX) {
            position = AdvanceLanes(position, static_cast<int64_t>(span.start) - loX, step);
        }
    }
    // Most rows are a few pixels: four positions stepped at once, four
    // texels read, and the pixels past the span written back as they were.
    // It stays inside the frame: a row's last columns are followed by the
    // next row.
    if (span.count <= 4 && span.at + 4 <= Rasterizer::kWidth * Rasterizer::kHeight) {
        const __m128i first = _mm_unpacklo_epi64(position, _mm_add_epi32(position, step));
        const __m128i two = _mm_add_epi32(step, step);
        const __m128i second = _mm_add_epi32(first, _mm_unpacklo_epi64(two, two));
        // Bits 16..23 of each position, then u | v << 8 per pixel.
        const __m128i bytes0 = _mm_srli_epi32(_mm_slli_epi32(first, 8), 24);
        const __m128i bytes1 = _mm_srli_epi32(_mm_slli_epi32(second, 8), 24);
        const __m128i index = _mm_packus_epi16(_mm_packs_epi32(bytes0, bytes1), _mm_setzero_si128());
        __m128i t = _mm_cvtsi32_si128(texels[_mm_extract_epi16(index, 0)]);
        t = _mm_insert_epi16(t, texels[_mm_extract_epi16(index, 1)], 1);
        t = _mm_insert_epi16(t, texels[_mm_extract_epi16(index, 2)], 2);
        t = _mm_insert_epi16(t, texels[_mm_extract_epi16(index, 3)], 3);
        const __m128i mask = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(span.count)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        __m128i* const p = reinterpret_cast<__m128i*>(frame + span.at);
        _mm_storel_epi64(p, _mm_or_si128(_mm_and_si128(mask, t), _mm_andnot_si128(mask, _mm_loadl_epi64(p))));
        return;
    }
    int32_t u16 = _mm_cvtsi128_si32(position), v16 = _mm_cvtsi128_si32(_mm_srli_si128(position, 4));
    const int32_t du = _mm_cvtsi128_si32(step), dv = _mm_cvtsi128_si32(_mm_srli_si128(step, 4));
    uint16_t* const row = frame + span.at;
    for (int32_t k = 0; k < span.count; ++k) {
        row[k] = texels[MapIndex(u16, v16)];
        u16 = Advance(u16, 1, du);
        v16 = Advance(v16, 1, dv);
    }
}

ORVALE_ALWAYS_INLINE void PaintMappedRow(Rasterizer& r, uint16_t* frame, const uint16_t* texels, int32_t y, const MappedEnd& lo,
                                         const MappedEnd& hi) {
    const __m128i l = Lanes(lo), h = Lanes(hi);
    const __m128i step = RowSteps(l, h, _mm_set1_pd(static_cast<double>(static_cast<int64_t>(hi.x) - lo.x + 1)));
    PaintMappedRow(r, frame, texels, y, lo.x, l, hi.x, h, step);
}

// The two walkers a row's ends come from: AC, and AB above B or BC from B
// on, all three stepped every row.
struct MappedWalk {
    __m128i ac, ab, bc;
    __m128i stepAC, stepAB, stepBC;
    __m128i row, rowB;
};

// The ends of the walk's row and its steps; then on to the next row.
template <bool kNegative>
ORVALE_ALWAYS_INLINE void NextRow(MappedWalk& w, __m128i& lo, __m128i& hi, __m128i& step) {
    const __m128i above = _mm_cmpgt_epi32(w.rowB, w.row);
    const __m128i other = _mm_xor_si128(w.bc, _mm_and_si128(above, _mm_xor_si128(w.ab, w.bc)));
    const __m128i e = WalkedEnd<kNegative>(w.ac), o = WalkedEnd<kNegative>(other);
    const __m128i ex = _mm_shuffle_epi32(e, 0), ox = _mm_shuffle_epi32(o, 0);
    const __m128i otherLo = _mm_cmpgt_epi32(ex, ox);
    const __m128i otherHi = _mm_cmpgt_epi32(ox, ex);
    lo = _mm_or_si128(_mm_and_si128(otherLo, o), _mm_andnot_si128(otherLo, e));
    hi = _mm_or_si128(_mm_and_si128(otherHi, o), _mm_andnot_si128(otherHi, e));
    const __m128i one = _mm_set1_epi32(1);
    const int32_t width = _mm_cvtsi128_si32(_mm_sub_epi32(hi, lo)) + 1;
    const __m128i numerators = _mm_srli_si128(_mm_slli_epi32(_mm_sub_epi32(hi, lo), 16), 4);
    if (width < kReciprocals) {
        step = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(numerators), _mm_load1_pd(&kReciprocal.of[width])));
    } else {
        step = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(numerators), _mm_set1_pd(width)));
    }
    w.ac = _mm_add_epi32(w.ac, w.stepAC);
    w.ab = _mm_add_epi32(w.ab, w.stepAB);
    w.bc = _mm_add_epi32(w.bc, w.stepBC);
    w.row = _mm_add_epi32(w.row, one);
}
// Rows first to last of the walk, each row's steps worked out one row
// ahead of its painting, so that they are not waited for.
template <bool kNegative>
ORVALE_ALWAYS_INLINE void PaintMappedRows(Rasterizer& r, uint16_t* frame, const uint16_t* texels, MappedWalk& walk,
                                          int32_t first, int32_t last) {
    __m128i lo, hi, step;
    NextRow<kNegative>(walk, lo, hi, step);
    for (int32_t y = first; y < last; ++y) {
        __m128i nextLo, nextHi, nextStep;
        NextRow<kNegative>(walk, nextLo, nextHi, nextStep);
        PaintMappedRow(r, frame, texels, y, _mm_cvtsi128_si32(lo), lo, _mm_cvtsi128_si32(hi), hi, step);
        lo = nextLo;
        hi = nextHi;
        step = nextStep;
    }
    PaintMappedRow(r, frame, texels, last, _mm_cvtsi128_si32(lo), lo, _mm_cvtsi128_si32(hi), hi, step);
}
#else
ORVALE_ALWAYS_INLINE void PaintMappedRow(Rasterizer& r, uint16_t* frame, const uint16_t* texels, int32_t y, const MappedEnd& lo,
                                         const MappedEnd& hi) {
    r.rowMin[y] = lo.x;
    r.rowMax[y] = hi.x;
    const int64_t divisor = static_cast<int64_t>(hi.x) - lo.x + 1;
    int32_t du, dv;
    StepPair(Difference(hi.u, lo.u), Difference(hi.v, lo.v), divisor, du, dv);
    const MappedSpan span = SpanOf(y, lo.x, hi.x);
    int32_t u16 = Advance(Fixed(static_cast<uint32_t>(lo.u)), static_cast<int64_t>(span.start) - lo.x, du);
    int32_t v16 = Advance(Fixed(static_cast<uint32_t>(lo.v)), static_cast<int64_t>(span.start) - lo.x, dv);
    uint16_t* const row = frame + span.at;
    for (int32_t k = 0; k < span.count; ++k) {
        row[k] = texels[MapIndex(u16, v16)];
        u16 = Advance(u16, 1, du);
        v16 = Advance(v16, 1, dv);
    }
}
#endif

}  // namespace

// The fill walks its edges as WalkMapped does, in the order 0-1, 1-2, 2-0,
// each offering its x and map position to every row it covers, an offer
// taking an end only where it lies strictly beyond it. Each row's two ends
// are worked out where it is painted instead: with the corners top to
// bottom A, B, C, a row above B has offers from AB and AC alone, a row from
// B on from BC and AC, and only a horizontal edge offers on C's row (its
// two ends). Where two offers tie the row paints nothing, so which of them
// keeps the end does not show, except on a row where all three corners lie.
// rowMin and rowMax end as the walks would leave them; rowU* and rowV* are
// left alone.
void Rasterizer::FillMapped(const ScreenPoint points[3], const Vec3 vertexNormals[3], const uint16_t* texels) {
    if (!frameBuffer || !texels) {
        return;
    }
    uint16_t* const frame = frameBuffer;
    int32_t u[3], v[3];
    if (!MapCorners(vertexNormals, u, v)) {
        return;
    }
    // The corners top to bottom, equal rows by their place in the array.
    int ia, ib, ic;
    CornersByRow(points, ia, ib, ic);
    const ScreenPoint a = points[ia], b = points[ib], c = points[ic];
    const MappedEnd endA = {a.x, u[ia], v[ia]}, endB = {b.x, u[ib], v[ib]}, endC = {c.x, u[ic], v[ic]};
    const int32_t first = std::max(a.y, 0);
    const int32_t last = std::min(c.y, kHeight - 1);
    if (first > last) {
        return;
    }
    auto beyond = [](int32_t x) { return static_cast<uint32_t>(x) + 32768u > 65535u; };
    if (beyond(a.x) || beyond(b.x) || beyond(c.x)) {
        // An x that 16.16 cannot hold walks as something else than itself:
        // the walks into the row tables, as they are.
        for (int32_t y = first; y <= last; ++y) {
            rowMax[y] = -32768;
            rowMin[y] = 32767;
        }
        WalkMapped(points[0].x, points[0].y, u[0], v[0], points[1].x, points[1].y, u[1], v[1]);
        WalkMapped(points[1].x, points[1].y, u[1], v[1], points[2].x, points[2].y, u[2], v[2]);
        WalkMapped(points[2].x, points[2].y, u[2], v[2], points[0].x, points[0].y, u[0], v[0]);
        for (int32_t y = first; y <= last; ++y) {
            if (rowMin[y] < 32767) {
                PaintMappedRow(*this, frame, texels, y, MappedEnd{rowMin[y], rowUMin[y], rowVMin[y]},
                               MappedEnd{rowMax[y], rowUMax[y], rowVMax[y]});
            }
        }
        return;
    }
    if (a.y == c.y) {
        // Every edge horizontal on the one row: the first corner in the
        // array at the least x and the first at the greatest.
        const int32_t iLo = points[1].x < points[0].x ? 1 : 0;
        const int32_t iHi = points[1].x > points[0].x ? 1 : 0;
        const int32_t lo = points[2].x < points[iLo].x ? 2 : iLo;
        const int32_t hi = points[2].x > points[iHi].x ? 2 : iHi;
        PaintMappedRow(*this, frame, texels, a.y, MappedEnd{points[lo].x, u[lo], v[lo]},
                       MappedEnd{points[hi].x, u[hi], v[hi]});
        return;
    }
    const int32_t walked = std::min(c.y - 1, kHeight - 1);
    const int64_t rowsAC = static_cast<int64_t>(c.y) - a.y;
    const int64_t rowsAB = std::max<int64_t>(static_cast<int64_t>(b.y) - a.y, 1);
    const int64_t rowsBC = std::max<int64_t>(static_cast<int64_t>(c.y) - b.y, 1);
#if ORVALE_VIEW_SSE
    {
        // (x, u, v) of each walker in the lanes of one register. One loop
        // over the rows, the other edge AB above B and BC from B on, each
        // row's steps divided out one row ahead of its painting, so that
        // the division is not waited for.
        const __m128i cornerA = Lanes(endA), cornerB = Lanes(endB), cornerC = Lanes(endC);
        const __m128i stepAC = EdgeSteps(cornerA, cornerC, rowsAC);
        const __m128i stepAB = EdgeSteps(cornerA, cornerB, rowsAB);
        const __m128i stepBC = EdgeSteps(cornerB, cornerC, rowsBC);
        const __m128i fixedA = _mm_slli_epi32(cornerA, 16);
        __m128i ac = fixedA, ab = fixedA;
        if (first != a.y) {
            ac = AdvanceLanes(fixedA, static_cast<int64_t>(first) - a.y, stepAC);
            ab = AdvanceLanes(fixedA, static_cast<int64_t>(first) - a.y, stepAB);
        }
        // In wrapping arithmetic BC holds B itself on B's row.
        __m128i bc = AdvanceLanes(_mm_slli_epi32(cornerB, 16), static_cast<int64_t>(first) - b.y, stepBC);
        MappedWalk walk = {ac, ab, bc, stepAC, stepAB, stepBC, _mm_set1_epi32(first), _mm_set1_epi32(b.y)};
        if (first <= walked) {
            // x stays between its corners', and their 16.16 positions
            // are not below 0 when they lie in 0 .. 32767.
            if (static_cast<uint32_t>(a.x | b.x | c.x) > 0x7FFF) {
                PaintMappedRows<true>(*this, frame, texels, walk, first, walked);
            } else {
                PaintMappedRows<false>(*this, frame, texels, walk, first, walked);
            }
        }
    }
#else
    {
        int32_t xAC, xAB, uAC, uAB, vAC, vAB, xBC, uBC, vBC;
        StepPairOver(Difference(c.x, a.x), rowsAC, Difference(b.x, a.x), rowsAB, xAC, xAB);
        StepPairOver(Difference(endC.u, endA.u), rowsAC, Difference(endB.u, endA.u), rowsAB, uAC, uAB);
        StepPairOver(Difference(endC.v, endA.v), rowsAC, Difference(endB.v, endA.v), rowsAB, vAC, vAB);
        StepPair(Difference(c.x, b.x), Difference(endC.u, endB.u), rowsBC, xBC, uBC);
        vBC = StepOf(Difference(endC.v, endB.v), rowsBC);
        const int64_t fromA = static_cast<int64_t>(first) - a.y;
        const int64_t fromB = static_cast<int64_t>(first) - b.y;
        int32_t ac[3] = {Advance(Fixed(static_cast<uint32_t>(a.x)), fromA, xAC),
                         Advance(Fixed(static_cast<uint32_t>(endA.u)), fromA, uAC),
                         Advance(Fixed(static_cast<uint32_t>(endA.v)), fromA, vAC)};
        int32_t ab[3] = {Advance(Fixed(static_cast<uint32_t>(a.x)), fromA, xAB),
                         Advance(Fixed(static_cast<uint32_t>(endA.u)), fromA, uAB),
                         Advance(Fixed(static_cast<uint32_t>(endA.v)), fromA, vAB)};
        // BC is stepped from the first row too; in wrapping arithmetic it
        // holds B itself on B's row.
        int32_t bc[3] = {Advance(Fixed(static_cast<uint32_t>(b.x)), fromB, xBC),
                         Advance(Fixed(static_cast<uint32_t>(endB.u)), fromB, uBC),
                         Advance(Fixed(static_cast<uint32_t>(endB.v)), fromB, vBC)};
        for (int32_t y = first; y <= walked; ++y) {
            const bool above = y < b.y;
            const MappedEnd e = {ac[0] / 65536, ac[1] >> 16, ac[2] >> 16};
            const MappedEnd o = {(above ? ab[0] : bc[0]) / 65536, (above ? ab[1] : bc[1]) >> 16,
                                 (above ? ab[2] : bc[2]) >> 16};
            const bool otherLo = o.x < e.x;
            const bool otherHi = o.x > e.x;
            PaintMappedRow(*this, frame, texels, y, otherLo ? o : e, otherHi ? o : e);
            ac[0] = Advance(ac[0], 1, xAC);
            ac[1] = Advance(ac[1], 1, uAC);
            ac[2] = Advance(ac[2], 1, vAC);
            ab[0] = Advance(ab[0], 1, xAB);
            ab[1] = Advance(ab[1], 1, uAB);
            ab[2] = Advance(ab[2], 1, vAB);
            bc[0] = Advance(bc[0], 1, xBC);
            bc[1] = Advance(bc[1], 1, uBC);
            bc[2] = Advance(bc[2], 1, vBC);
        }
    }
#endif
    if (c.y == last) {
        if (b.y == c.y) {
            // A horizontal lowest edge offers its two ends on C's row.
            const bool otherLo = endB.x < endC.x;
            const bool otherHi = endB.x > endC.x;
            PaintMappedRow(*this, frame, texels, c.y, otherLo ? endB : endC, otherHi ? endB : endC);
        } else {
            rowMin[c.y] = 32767;
            rowMax[c.y] = -32768;
        }
    }
}

void Rasterizer::ScanEdgeMapped(int32_t xa, int32_t ya, int32_t ua, int32_t va, int32_t xb, int32_t yb, int32_t ub,
                                int32_t vb) {
    WalkMapped(xa, ya, ua, va, xb, yb, ub, vb);
}
