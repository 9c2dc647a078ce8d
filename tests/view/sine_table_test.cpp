#include "view/sine_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "view/mesh_model.h"

namespace {

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

class SineTableTest : public ::testing::Test {
protected:
    void SetUp() override { FillSineTable(); }
};

TEST_F(SineTableTest, EntriesAreSinesOfQuarterTurnSteps) {
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {
        {0, 0.0f},
        {256, 1.0f},                     // a quarter turn
        {512, 0x1.1a6264p-53f},          // sin(pi) in double is 1.2246e-16, not 0
        {1024, -0x1.1a6264p-52f},        // a whole turn
        {1279, 0x1.fffd88p-1f},          // 0.99998116: the cosine of index 1023
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(SineTable[c.index]), Bits(c.value)) << "entry " << c.index;
    }
    EXPECT_EQ(Bits(SineTable[1279]), Bits(static_cast<float>(std::cos(2.0 * 3.14159265358979323846 / 1024))));
}

TEST_F(SineTableTest, FillingAgainGivesTheSameTable) {
    float before[1280];
    std::memcpy(before, SineTable, sizeof before);
    SineTable[7] = 42.0f;
    FillSineTable();
    EXPECT_EQ(std::memcmp(before, SineTable, sizeof before), 0);
}

TEST_F(SineTableTest, ZeroAnglesGiveTheIdentityWithNegativeZeroAtR7) {
    MeshModel model;
    model.SetRotation(0.0f, 0.0f, 0.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, -0.0f, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Bits(model.rotation[i]), Bits(identity[i])) << "r" << i;
    }
}

// Each angle picks table entries by truncating angle x 1024 / 2 pi and
// keeping its low ten bits. With the other two angles 0 the matrix shows the
// sine of the index alone: r6 = Sy for angleY, r7 = -Sx for angleX and
// r1 = Sz for angleZ; the cosine shows in r8, r8 and r4.
TEST_F(SineTableTest, AnglesBecomeTableIndices) {
    struct Case {
        float angle;
        int index;
    };
    const Case cases[] = {
        {6.2831855f, 0},    // 2 pi as a float: 1024.00003 steps, wrapped to 0
        {-0.001f, 0},       // -0.163 truncates to 0
        {-0.01f, 1023},     // -1.63 truncates to -1
        {0.05f, 8},         // 8.149, not rounded up
        {1.5707964f, 256},  // a quarter turn
        {-1.5707964f, 768},
        {100.0f, 16297 & 1023},
    };
    for (const Case& c : cases) {
        MeshModel y, x, z;
        y.SetRotation(c.angle, 0.0f, 0.0f);
        x.SetRotation(0.0f, c.angle, 0.0f);
        z.SetRotation(0.0f, 0.0f, c.angle);
        const float sine = SineTable[c.index], cosine = SineTable[c.index + 256];
        EXPECT_EQ(Bits(y.rotation[6]), Bits(sine)) << c.angle;
        EXPECT_EQ(Bits(y.rotation[8]), Bits(cosine)) << c.angle;
        EXPECT_EQ(Bits(x.rotation[7]), Bits(-sine)) << c.angle;
        EXPECT_EQ(Bits(x.rotation[8]), Bits(cosine)) << c.angle;
        EXPECT_EQ(Bits(z.rotation[1]), Bits(sine)) << c.angle;
        EXPECT_EQ(Bits(z.rotation[4]), Bits(cosine)) << c.angle;
    }
}

TEST_F(SineTableTest, AWholeTurnGivesTheSameMatrixAsNone) {
    MeshModel turned, still;
    turned.SetRotation(6.2831855f, 6.2831855f, 6.2831855f);
    still.SetRotation(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(std::memcmp(turned.rotation, still.rotation, sizeof still.rotation), 0);
}

// The matrix is Ry * Rx * Rz of right-handed rotations: a point turns about
// z first, then x, then y. Quarter turns show where each axis goes.
TEST_F(SineTableTest, QuarterTurnsMoveTheAxesAsRightHandedRotations) {
    const float q = 1.5707964f;
    struct Case {
        float angleY, angleX, angleZ;
        float x[3], y[3], z[3];  // images of the unit axes
    };
    const Case cases[] = {
        {0, 0, q, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {q, 0, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {0, q, 0, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        // z first: y goes to -x, then y's quarter turn takes -x to +z.
        {q, 0, q, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        // z first, then x: x goes to y, then to z.
        {0, q, q, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        MeshModel model;
        model.SetRotation(c.angleY, c.angleX, c.angleZ);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(model.rotation[i], c.x[i], 1e-6);
            EXPECT_NEAR(model.rotation[3 + i], c.y[i], 1e-6);
            EXPECT_NEAR(model.rotation[6 + i], c.z[i], 1e-6);
        }
    }
}

}  // namespace
