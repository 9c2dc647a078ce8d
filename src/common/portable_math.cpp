#include "common/portable_math.h"

#include <cmath>

namespace {

// A value hi + lo with |lo| at most half an ulp of hi. Every operation below
// uses plain double additions and products only (no fused multiply-add), so
// the results are the same wherever IEEE double arithmetic is.
struct DD {
    double hi;
    double lo;
};

DD TwoSum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    double err = (a - (s - bb)) + (b - bb);
    return {s, err};
}

DD QuickTwoSum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}

void Split(double a, double& hi, double& lo) {
    double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

DD TwoProd(double a, double b) {
    double p = a * b;
    double ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    double err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, err};
}

DD Add(DD a, DD b) {
    DD s = TwoSum(a.hi, b.hi);
    DD t = TwoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = QuickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return QuickTwoSum(s.hi, s.lo);
}

DD Neg(DD a) { return {-a.hi, -a.lo}; }

DD Mul(DD a, DD b) {
    DD p = TwoProd(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return QuickTwoSum(p.hi, p.lo);
}

DD MulD(DD a, double b) {
    DD p = TwoProd(a.hi, b);
    p.lo += a.lo * b;
    return QuickTwoSum(p.hi, p.lo);
}

DD Div(DD a, DD b) {
    double q1 = a.hi / b.hi;
    DD r = Add(a, Neg(MulD(b, q1)));
    double q2 = r.hi / b.hi;
    r = Add(r, Neg(MulD(b, q2)));
    double q3 = r.hi / b.hi;
    DD q = QuickTwoSum(q1, q2);
    return Add(q, {q3, 0.0});
}

// pi / 2 and pi / 4 to about 160 bits, in three parts each.
const double kHalfPi[3] = {1.5707963267948966, 6.123233995736766e-17, -1.4973849048591698e-33};
const DD kQuarterPi = {0.7853981633974483, 3.061616997868383e-17};
const DD kHalfPiDD = {1.5707963267948966, 6.123233995736766e-17};
const DD kPiDD = {3.141592653589793, 1.2246467991473532e-16};

// sin and cos of r, |r| <= pi / 4, by their series: the terms fall below
// 1e-33 long before the 30th power.
void SinCos(DD r, DD& s, DD& c) {
    DD r2 = Mul(r, r);
    DD term = r;  // r^n / n!
    s = r;
    c = {1.0, 0.0};
    DD even = {1.0, 0.0};
    for (int n = 1; n <= 30; ++n) {
        even = Div(Mul(even, r2), {static_cast<double>((2 * n - 1) * (2 * n)), 0.0});
        term = Div(Mul(term, r2), {static_cast<double>((2 * n) * (2 * n + 1)), 0.0});
        if (n % 2 == 1) {
            c = Add(c, Neg(even));
            s = Add(s, Neg(term));
        } else {
            c = Add(c, even);
            s = Add(s, term);
        }
    }
}

// atan(u) for |u| <= tan(pi / 8): halve the argument twice, then the series.
DD AtanSmall(DD u) {
    for (int i = 0; i < 2; ++i) {
        // atan(u) = 2 atan(u / (1 + sqrt(1 + u^2)))
        DD w = Add({1.0, 0.0}, Mul(u, u));
        double root = std::sqrt(w.hi);
        DD rootDD = TwoSum(root, 0.0);
        // One Newton step brings the root to double-double accuracy.
        DD correction = Div(Add(w, Neg(TwoProd(root, root))), {2.0 * root, 0.0});
        rootDD = Add(rootDD, correction);
        u = Div(u, Add({1.0, 0.0}, rootDD));
    }
    DD u2 = Mul(u, u);
    DD power = u;
    DD sum = u;
    for (int k = 1; k <= 24; ++k) {
        power = Mul(power, u2);
        DD term = Div(power, {static_cast<double>(2 * k + 1), 0.0});
        sum = (k % 2 == 1) ? Add(sum, Neg(term)) : Add(sum, term);
    }
    return MulD(sum, 4.0);
}

}  // namespace

double PortableSin(double x) {
    if (x == 0.0 || !std::isfinite(x)) {
        return x == 0.0 ? x : x - x;
    }
    double k = std::nearbyint(x / kHalfPi[0]);
    // r = x - k pi/2, exactly enough: k pi/2 in three parts, each product exact.
    DD r = TwoSum(x, 0.0);
    for (double part : kHalfPi) {
        r = Add(r, Neg(TwoProd(k, part)));
    }
    DD s, c;
    SinCos(r, s, c);
    long long quadrant = static_cast<long long>(k) & 3;
    DD result = quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? Neg(s) : Neg(c);
    return result.hi + result.lo;
}

double PortableAtan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) {
        return x + y;
    }
    if (y == 0.0) {
        // atan2(+-0, x): +-0 for x > 0 or +0, +-pi for x < 0 or -0.
        if (x > 0.0 || (x == 0.0 && !std::signbit(x))) {
            return y;
        }
        return std::signbit(y) ? -kPiDD.hi : kPiDD.hi;
    }
    if (x == 0.0) {
        return y > 0.0 ? kHalfPiDD.hi : -kHalfPiDD.hi;
    }
    double ay = std::fabs(y);
    double ax = std::fabs(x);
    // First octant: t = small / large in [0, 1].
    bool swapped = ay > ax;
    DD t = Div({swapped ? ax : ay, 0.0}, {swapped ? ay : ax, 0.0});
    DD angle;
    const double tanEighth = 0.41421356237309503;
    if (t.hi > tanEighth) {
        // atan(t) = pi/4 + atan((t - 1) / (t + 1))
        DD u = Div(Add(t, {-1.0, 0.0}), Add(t, {1.0, 0.0}));
        angle = Add(kQuarterPi, AtanSmall(u));
    } else {
        angle = AtanSmall(t);
    }
    if (swapped) {
        angle = Add(kHalfPiDD, Neg(angle));
    }
    if (x < 0.0) {
        angle = Add(kPiDD, Neg(angle));
    }
    double result = angle.hi + angle.lo;
    return y < 0.0 ? -result : result;
}
