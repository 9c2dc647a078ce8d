#include "app/viewer_controls.h"

#include "view/rasterizer.h"

void ViewerControls::Pass(int rollHeld, int turnHeld, int keyDown, int32_t& mode) {
    static const int32_t modeTable[2] = {Wireframe, Flat};
    if (rollHeld) {
        rollAngle += 0.05f;
    }
    if (turnHeld) {
        turnAngle += 0.05f;
    }
    // Holding Down does not repeat the switch, and a press already down when
    // the viewer starts does not count.
    if (keyDown & ~prevKeyDown) {
        mode = modeTable[modeIndex];
        modeIndex ^= 1;
    }
    prevKeyDown = keyDown;
}
