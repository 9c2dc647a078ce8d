#include "app/viewer_controls.h"

#include "view/rasterizer.h"

void ViewerControls::Pass(int rollHeld, int turnHeld, int keyDown, FillMode& mode) {
    static const FillMode modeTable[2] = {FillMode::Wireframe, FillMode::Flat};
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
