// What the X server itself says of an SDL window: whether a window manager
// runs, and where the window and its frame really are. SDL's own idea of a
// window's size and place runs ahead of the window manager (it takes a
// full-screen request as done) or lags behind it (until events are pumped),
// so full screen and the way back are checked against the server.
#pragma once

struct SDL_Window;

namespace posix {

enum class WindowManager { Absent, Running, NotX11 };

// Asks the root window for the standard "supporting window manager" mark.
WindowManager X11WindowManager(SDL_Window* window);

struct X11Place {
    int x, y, width, height;                             // client area, screen coordinates
    int frameLeft, frameTop, frameRight, frameBottom;    // as the window manager announces it
    bool frameKnown;                                     // the window manager announced a frame
    bool fullScreen;                                     // the window manager holds it full screen
};

// False where the window is not on X or the server does not answer.
bool X11WindowPlace(SDL_Window* window, X11Place* place);

}  // namespace posix
