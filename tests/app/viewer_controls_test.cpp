#include "app/viewer_controls.h"

#include "view/rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ViewerControlsTest, EachNewPressOfDownSwitchesOnce) {
    struct Case {
        int keyDownAtStart;
        std::vector<int> keyDown;      // Down's flag in each pass
        std::vector<FillMode> modes;   // the fill mode drawn in each pass
    };
    const FillMode F = FillMode::Flat, W = FillMode::Wireframe;
    const Case cases[] = {
        // Wireframe on the first press, flat on the second; holding changes nothing.
        {0, {0, 1, 1, 1, 0, 1, 1, 0, 0, 1}, {F, W, W, W, W, F, F, F, F, W}},
        // A press already down when the viewer starts does not count.
        {1, {1, 1, 0, 1}, {F, F, F, W}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        ViewerControls controls(c.keyDownAtStart);
        FillMode mode = FillMode::Flat;
        for (size_t pass = 0; pass < c.keyDown.size(); ++pass) {
            controls.Pass(0, 0, c.keyDown[pass], mode);
            EXPECT_EQ(mode, c.modes[pass]) << "pass " << pass;
        }
        EXPECT_EQ(controls.rollAngle, 0.0f);
        EXPECT_EQ(controls.turnAngle, 0.0f);
    }
}

TEST(ViewerControlsTest, HeldSpinsAddAFloatTwentiethPerPass) {
    ViewerControls controls(0);
    FillMode mode = FillMode::Flat;
    controls.Pass(1, 0, 0, mode);
    EXPECT_EQ(controls.rollAngle, 0.05f);
    EXPECT_EQ(controls.turnAngle, 0.0f);
    controls.Pass(1, 1, 0, mode);
    // 0.05f doubled is exactly 0.1f.
    EXPECT_EQ(controls.rollAngle, 0.1f);
    EXPECT_EQ(controls.turnAngle, 0.05f);
    controls.Pass(0, 0, 0, mode);  // released: the pose stays
    EXPECT_EQ(controls.rollAngle, 0.1f);
    EXPECT_EQ(controls.turnAngle, 0.05f);
    // Seven float additions of 0.05f land one step above the float nearest
    // 0.35: the angle is summed in 32 bits, pass by pass.
    for (int pass = 0; pass < 5; ++pass) {
        controls.Pass(1, 0, 0, mode);
    }
    EXPECT_EQ(controls.rollAngle, 0.35000002f);
    EXPECT_NE(controls.rollAngle, 0.35f);
    EXPECT_EQ(mode, FillMode::Flat);
}

}  // namespace
