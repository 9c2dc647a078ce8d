// Sine and two-argument arc tangent that give the same bits on every system.
// The C libraries differ in the last bit (the x87 sine is far off near
// multiples of pi), and those bits reach the sine table and the sampler's
// choice of frame. Both are worked out in double-double arithmetic and
// rounded once, so they agree with a correctly rounded library.
#pragma once

// For |x| below about 1e6.
double PortableSin(double x);
double PortableAtan2(double y, double x);
