// The Gouraud fill in colour: the grey fill's coverage (the same edge walks,
// the same open right end of each span), with each vertex's own colour lit
// at the corners and stepped across the triangle channel by channel. The
// window program never sets colours, so its pixels come from the grey fill.
#include "view/rasterizer.h"

#include <algorithm>
#include <cstdint>

#include "common/pixel555.h"
#include "view/raster_steps.h"

using namespace raster_steps;

namespace {

struct Lit {
    float channel[3];
};

// The ends of every row one triangle reaches, with the lit colour there.
struct ColourRows {
    int32_t lo[kHeight];
    int32_t hi[kHeight];
    Lit atLo[kHeight];
    Lit atHi[kHeight];
};

// As the grey walker: x stepped in 16.16 and rounded down, the colour summed
// in double precision from the upper end (rows above the screen still add),
// and a row's end keeps the first colour that reached it.
void WalkColourEdge(ColourRows& rows, int32_t xa, int32_t ya, const Lit& a, int32_t xb, int32_t yb, const Lit& b) {
    if (OffScreenRows(ya, yb)) {
        return;
    }
    auto record = [&rows](int32_t y, int32_t x, const Lit& colour) {
        if (x < rows.lo[y]) {
            rows.lo[y] = x;
            rows.atLo[y] = colour;
        }
        if (x > rows.hi[y]) {
            rows.hi[y] = x;
            rows.atHi[y] = colour;
        }
    };
    if (ya == yb) {
        record(ya, xa, a);
        record(ya, xb, b);
        return;
    }
    const bool down = ya < yb;
    const int32_t xs = down ? xa : xb, ys = down ? ya : yb;
    const int32_t xe = down ? xb : xa, ye = down ? yb : ya;
    const Lit& start = down ? a : b;
    const Lit& end = down ? b : a;
    const int64_t count = static_cast<int64_t>(ye) - ys;
    const int32_t xstep = StepOf(Difference(xe, xs), count);
    float step[3];
    double value[3];
    for (int c = 0; c < 3; ++c) {
        step[c] = (end.channel[c] - start.channel[c]) / static_cast<float>(count);
        value[c] = start.channel[c];
    }
    const int32_t first = std::max(ys, 0);
    const int32_t last = std::min(ye, kHeight - 1);
    for (int32_t y = ys; y < first; ++y) {
        for (int c = 0; c < 3; ++c) value[c] += step[c];
    }
    int32_t x16 = Advance(Fixed(static_cast<uint32_t>(xs)), static_cast<int64_t>(first) - ys, xstep);
    for (int32_t y = first; y <= last; ++y) {
        record(y, x16 >> 16, Lit{{static_cast<float>(value[0]), static_cast<float>(value[1]),
                                  static_cast<float>(value[2])}});
        x16 = Advance(x16, 1, xstep);
        for (int c = 0; c < 3; ++c) value[c] += step[c];
    }
}

// A channel's nearest 8-bit level, halves to even; the light may carry a
// colour past 255.
inline int32_t Level(double v) {
    const double r = NearestEven(v);
    return r <= 0.0 ? 0 : r >= 255.0 ? 255 : static_cast<int32_t>(r);
}

}  // namespace

// A vertex's colour lit by a white light: the ambient term and 255 times the
// intensity, over 255: with the viewer's ambient term of 64 a face turned
// from the light shows a quarter of its colour, one turned to it a quarter
// more than its colour.
void Rasterizer::FillGouraudColour(const ScreenPoint points[3], const Vec3 vertexNormals[3],
                                   const uint8_t* colours[3]) {
    if (!frameBuffer) {
        return;
    }
    int32_t first, last;
    RowRange(points, first, last);
    if (first > last) {
        return;
    }
    ColourRows rows;
    for (int32_t y = first; y <= last; ++y) {
        rows.lo[y] = kWidth;
        rows.hi[y] = 0;
    }
    Lit lit[3];
    for (int k = 0; k < 3; ++k) {
        float shade = Dot(vertexNormals[k], lightDir);
        if (shade < 0.0f) {
            shade = 0.0f;
        }
        const float light = (ambient + 255.0f * shade) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            lit[k].channel[c] = static_cast<float>(colours[k][c]) * light;
        }
    }
    WalkColourEdge(rows, points[0].x, points[0].y, lit[0], points[1].x, points[1].y, lit[1]);
    WalkColourEdge(rows, points[1].x, points[1].y, lit[1], points[2].x, points[2].y, lit[2]);
    WalkColourEdge(rows, points[2].x, points[2].y, lit[2], points[0].x, points[0].y, lit[0]);

    for (int32_t y = first; y <= last; ++y) {
        const int32_t lo = rows.lo[y];
        const int32_t hi = rows.hi[y];
        if (lo >= kWidth || hi <= 0 || hi <= lo) {
            continue;
        }
        const float count = static_cast<float>(static_cast<int64_t>(hi) - lo);
        float step[3];
        double value[3];
        for (int c = 0; c < 3; ++c) {
            step[c] = (rows.atHi[y].channel[c] - rows.atLo[y].channel[c]) / count;
            value[c] = rows.atLo[y].channel[c];
        }
        // Columns left of the screen still step, as in the grey fill.
        const int32_t start = std::max(lo, 0);
        for (int32_t x = lo; x < start; ++x) {
            for (int c = 0; c < 3; ++c) value[c] += step[c];
        }
        const int32_t end = std::min(hi, kWidth);
        uint16_t* row = frameBuffer + y * kWidth;
        for (int32_t x = start; x < end; ++x) {
            row[x] = Pack555(Level(value[0]), Level(value[1]), Level(value[2]));
            for (int c = 0; c < 3; ++c) value[c] += step[c];
        }
    }
}
