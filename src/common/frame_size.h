// The one frame size of the whole program: the window's client area, the
// display mode, the surfaces, the stored frames and the viewer's picture.
#pragma once

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
