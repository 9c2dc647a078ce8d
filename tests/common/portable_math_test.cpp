#include "common/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Values worked out to 60 digits with a decimal series and rounded to the
// nearest double.
TEST(PortableMathTest, SineOfChosenArguments) {
    struct Case {
        double x;
        double expected;
    } cases[] = {
        {0.0, 0.0},
        // 512 steps of the sine table: the double nearest pi, whose sine is
        // the distance to pi. An x87 sine gets this one wrong.
        {512 * 0.006135923151542565, 1.2246467991473532e-16},
        {1024 * 0.006135923151542565, -2.4492935982947064e-16},
        // A case that lies almost half-way between two doubles.
        {27 * 0.006135923151542565, 0.1649131204899699},
        {256 * 0.006135923151542565, 1.0},
        {-1.0, -0.8414709848078965},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(PortableSin(c.x)), Bits(c.expected)) << c.x;
    }
}

TEST(PortableMathTest, ArcTangentQuadrantsAndAxes) {
    const double pi = 3.141592653589793;
    struct Case {
        double y;
        double x;
        double expected;
    } cases[] = {
        {0.0, 160.0, 0.0},      {0.0, -160.0, pi},      {120.0, 0.0, pi / 2},
        {-110.0, 0.0, -pi / 2}, {10.0, 10.0, pi / 4},   {-10.0, -10.0, -3 * pi / 4},
        {0.0, 0.0, 0.0},        {1.0, 1e-300, pi / 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(PortableAtan2(c.y, c.x)), Bits(c.expected)) << c.y << ", " << c.x;
    }
}

#ifndef _WIN32
// The C library here rounds these correctly; the portable forms agree with it
// on every argument the program uses, so the results match a build that calls
// the library directly.
TEST(PortableMathTest, AgreesWithTheLibraryOnTheProgramsArguments) {
    for (int i = 0; i < 1280; ++i) {
        double x = i * 0.006135923151542565;
        EXPECT_EQ(static_cast<float>(PortableSin(x)), static_cast<float>(std::sin(x))) << i;
    }
    for (int z = 0; z < 24; ++z) {
        for (int x = 0; x < 32; ++x) {
            double dx = x * 10 - 160;
            double dz = 120 - z * 10;
            EXPECT_EQ(Bits(PortableAtan2(dz, dx)), Bits(std::atan2(dz, dx))) << dz << ", " << dx;
        }
    }
}
#endif

}  // namespace
