// The 16.16 fixed-point steps and the rounding that the triangle setup and
// every fill share. Everything here is exact integer or double arithmetic that
// the pixels depend on bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "view/rasterizer.h"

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

namespace raster_steps {

const int kHeight = Rasterizer::kHeight;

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

// StepOf for two deltas, each over a count of its own: one two-wide
// division where the processor has one.
inline void StepPairOver(int32_t deltaA, int64_t countA, int32_t deltaB, int64_t countB, int32_t& stepA,
                         int32_t& stepB) {
#if ORVALE_VIEW_SSE
    const __m128d numerators = _mm_set_pd(static_cast<double>(Fixed(static_cast<uint32_t>(deltaB))),
                                          static_cast<double>(Fixed(static_cast<uint32_t>(deltaA))));
    const __m128d counts = _mm_set_pd(static_cast<double>(countB), static_cast<double>(countA));
    const __m128i steps = _mm_cvttpd_epi32(_mm_div_pd(numerators, counts));
    stepA = _mm_cvtsi128_si32(steps);
    stepB = _mm_cvtsi128_si32(_mm_srli_si128(steps, 4));
#else
    stepA = StepOf(deltaA, countA);
    stepB = StepOf(deltaB, countB);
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

// The corners' places in the array from the top row to the bottom, corners
// on one row by their place: plain selections, which the compiler makes
// conditional moves, as the order follows no pattern between triangles.
ORVALE_ALWAYS_INLINE void CornersByRow(const ScreenPoint p[3], int& top, int& middle, int& bottom) {
    const int64_t k0 = static_cast<int64_t>(p[0].y) * 4;
    const int64_t k1 = static_cast<int64_t>(p[1].y) * 4 + 1;
    const int64_t k2 = static_cast<int64_t>(p[2].y) * 4 + 2;
    const int64_t low01 = k1 < k0 ? k1 : k0, high01 = k1 < k0 ? k0 : k1;
    const int64_t first = k2 < low01 ? k2 : low01;
    const int64_t last = k2 > high01 ? k2 : high01;
    top = static_cast<int>(first & 3);
    bottom = static_cast<int>(last & 3);
    middle = 3 - top - bottom;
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

}  // namespace raster_steps
