// Asks the X server of an SDL window through the Xlib that SDL already
// loaded: nothing is linked for it, and off X every answer is "not X11".
#include "x11_place.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace posix {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct Xlib {
    bool tried = false;
    bool ok = false;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    Window (*defaultRootWindow)(Display*) = nullptr;
    Status (*getGeometry)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                          unsigned*) = nullptr;
    Bool (*translateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
};

Xlib& Calls() {
    static Xlib x;
    if (!x.tried) {
        x.tried = true;
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib == nullptr) {
            return x;
        }
        x.internAtom = reinterpret_cast<decltype(x.internAtom)>(dlsym(lib, "XInternAtom"));
        x.getWindowProperty = reinterpret_cast<decltype(x.getWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
        x.free = reinterpret_cast<decltype(x.free)>(dlsym(lib, "XFree"));
        x.defaultRootWindow = reinterpret_cast<decltype(x.defaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
        x.getGeometry = reinterpret_cast<decltype(x.getGeometry)>(dlsym(lib, "XGetGeometry"));
        x.translateCoordinates =
            reinterpret_cast<decltype(x.translateCoordinates)>(dlsym(lib, "XTranslateCoordinates"));
        x.sync = reinterpret_cast<decltype(x.sync)>(dlsym(lib, "XSync"));
        x.setErrorHandler = reinterpret_cast<decltype(x.setErrorHandler)>(dlsym(lib, "XSetErrorHandler"));
        x.ok = x.internAtom && x.getWindowProperty && x.free && x.defaultRootWindow && x.getGeometry &&
               x.translateCoordinates && x.sync && x.setErrorHandler;
    }
    return x;
}

bool g_failed = false;
int NoteError(Display*, XErrorEvent*) {
    g_failed = true;
    return 0;
}

// Requests on a window that may be gone report an error instead of ending
// the process (Xlib's default handler exits).
class Guard {
public:
    Guard(Xlib& x, Display* display) : x_(x), display_(display) {
        x_.sync(display_, False);
        g_failed = false;
        previous_ = x_.setErrorHandler(NoteError);
    }
    ~Guard() {
        x_.sync(display_, False);
        x_.setErrorHandler(previous_);
    }
    bool Failed() {
        x_.sync(display_, False);
        return g_failed;
    }

private:
    Xlib& x_;
    Display* display_;
    XErrorHandler previous_;
};

bool OnX11(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return Calls().ok;
}

// Up to `count` 32-bit items (cardinals, windows, atoms) of a property; the
// number read.
int ReadCardinals(Xlib& x, Display* display, Window w, const char* name, Atom type, long* out, int count) {
    Atom atom = x.internAtom(display, name, True);
    if (atom == None) {
        return 0;
    }
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(display, w, atom, 0, count, False, type, &actualType, &format, &items, &after, &data) !=
        Success) {
        return 0;
    }
    int read = 0;
    if (data != nullptr && format == 32 && actualType == type) {
        const long* values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
        for (; read < count && read < static_cast<int>(items); ++read) {
            out[read] = values[read];
        }
    }
    if (data != nullptr) {
        x.free(data);
    }
    return read;
}

}  // namespace

WindowManager X11WindowManager(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!OnX11(window, &display, &xwindow)) {
        return WindowManager::NotX11;
    }
    Xlib& x = Calls();
    Guard guard(x, display);
    // The mark names a window of the manager's that carries the same mark:
    // one left behind by a manager that has gone names nothing.
    long check = 0, again = 0;
    Window root = x.defaultRootWindow(display);
    if (ReadCardinals(x, display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) != 1 || check == 0) {
        return WindowManager::Absent;
    }
    int found =
        ReadCardinals(x, display, static_cast<Window>(check), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &again, 1);
    if (guard.Failed() || found != 1 || again != check) {
        return WindowManager::Absent;
    }
    return WindowManager::Running;
}

bool X11WindowPlace(SDL_Window* window, X11Place* place) {
    Display* display;
    Window xwindow;
    if (!OnX11(window, &display, &xwindow)) {
        return false;
    }
    Xlib& x = Calls();
    Guard guard(x, display);
    Window root = 0, child = 0;
    int gx = 0, gy = 0, rx = 0, ry = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!x.getGeometry(display, xwindow, &root, &gx, &gy, &width, &height, &border, &depth) ||
        !x.translateCoordinates(display, xwindow, root, 0, 0, &rx, &ry, &child)) {
        return false;
    }
    long extents[4] = {0, 0, 0, 0};
    place->frameKnown = ReadCardinals(x, display, xwindow, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4) == 4;
    long states[32];
    int stateCount = ReadCardinals(x, display, xwindow, "_NET_WM_STATE", XA_ATOM, states, 32);
    Atom fullScreen = x.internAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    place->fullScreen = false;
    for (int i = 0; i < stateCount; ++i) {
        if (fullScreen != None && static_cast<Atom>(states[i]) == fullScreen) {
            place->fullScreen = true;
        }
    }
    if (guard.Failed()) {
        return false;
    }
    place->x = rx;
    place->y = ry;
    place->width = static_cast<int>(width);
    place->height = static_cast<int>(height);
    place->frameLeft = static_cast<int>(extents[0]);
    place->frameRight = static_cast<int>(extents[1]);
    place->frameTop = static_cast<int>(extents[2]);
    place->frameBottom = static_cast<int>(extents[3]);
    return true;
}

#else

WindowManager X11WindowManager(SDL_Window*) { return WindowManager::NotX11; }
bool X11WindowPlace(SDL_Window*, X11Place*) { return false; }

#endif

}  // namespace posix
