// What the viewer's inputs do to the model's pose and the fill mode, pass by
// pass.
#pragma once

#include "view/fill_mode.h"

struct ViewerControls {
    explicit ViewerControls(int keyDownAtStart) : prevKeyDown(keyDownAtStart) {}

    // One pass: each held spin adds 0.05 radian (never wrapped), and a new
    // press of Down takes the next mode of the table, wireframe first.
    void Pass(int rollHeld, int turnHeld, int keyDown, FillMode& mode);

    float rollAngle = 0.0f;
    float turnAngle = 0.0f;
    int modeIndex = 0;
    int prevKeyDown;
};
