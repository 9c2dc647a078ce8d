// Windows, the message queue, timers, key state, message boxes and the display
// mode, over SDL2. One thread; SDL video starts with the first call that needs it.
#include "internal.h"
#include "layer_state.h"
#include "testing.h"
#include "x11_place.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
};

}  // namespace

struct HWND__ {
    WindowClass* windowClass = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title;  // code page 932, as the program set it
    RECT rect = {0, 0, 0, 0};  // outer rectangle in screen coordinates
    std::vector<uint8_t> extra;
    bool topmost = false;
    bool needsPaint = false;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    bool fullScreen = false;  // the SDL window is in a full-screen state
    int fullScreenWay = 0;    // how: see FullScreenWay
    bool placePending = false;  // back from full screen; the window's own place is still to be set
    posix::ClientPixels client;   // what GDI draws into
    std::vector<uint32_t> shown;  // what was last presented
    HDC__ dc;
};

namespace {

// ---------------------------------------------------------------- state
std::vector<std::unique_ptr<WindowClass>> g_classes;
std::vector<HWND__*> g_windows;  // in creation order; the last one takes fed input
HWND__ g_foreignWindow;          // stands for a window of another process

struct Queued {
    MSG msg;
    int keyVk;      // the key or button whose state the message carries, or -1
    int sidedVk;    // its side-specific key, or 0
    bool down;
};
std::deque<Queued> g_queue;
bool g_quitPosted = false;
int g_quitCode = 0;

struct Timer {
    HWND__* hwnd;
    UINT_PTR id;
    UINT_PTR handle;  // what SetTimer returned
    UINT elapse;
    DWORD due;
    bool pending;
    TIMERPROC proc;
};
std::vector<Timer> g_timers;
UINT_PTR g_nextThreadTimer = 1;

// Key state as the program sees it (updated when a message is taken from the
// queue) and as the input stands now (for the lParam bits).
uint8_t g_syncDown[256];
uint8_t g_syncToggle[256];
uint8_t g_asyncDown[256];
bool g_altUsed = false;  // another key went down while Alt was held

int g_videoState = 0;  // 0 not tried, 1 running, -1 failed
bool g_videoNull = false;  // a driver with no real display (dummy, offscreen)

int g_screenWidthOverride = 0;
int g_screenHeightOverride = 0;
int g_lowResolutionOverride = -1;

bool g_switched = false;
int g_modeWidth = 0;
int g_modeHeight = 0;
bool g_realMode = false;

int g_boxAnswer = 0;
std::function<int(const posix_testing::MessageBoxRecord&)> g_boxAnswerWith;
std::vector<posix_testing::MessageBoxRecord> g_boxes;

struct ClassLock {
    int fd;  // -1 when another process held the lock first
    int windows;
    std::string path;
};
std::map<std::string, ClassLock> g_classLocks;

const int kDefaultScreenWidth = 1024;
const int kDefaultScreenHeight = 768;
const UINT kMinimumTimer = 10;

// ---------------------------------------------------------------- helpers
std::string Lower(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool IsLive(HWND hwnd) {
    return hwnd != nullptr && std::find(g_windows.begin(), g_windows.end(), hwnd) != g_windows.end();
}

WindowClass* FindClass(const char* name) {
    std::string key = Lower(name);
    for (auto& c : g_classes) {
        if (Lower(c->name.c_str()) == key) {
            return c.get();
        }
    }
    return nullptr;
}

void FreeWindow(HWND__* w);

bool EnsureVideo() {
    if (g_videoState == 0) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            g_videoState = 1;
            // The windows go when the process ends, as on Windows, and SDL's
            // own connections (display, session bus) close after them.
            std::atexit([] {
                while (!g_windows.empty()) {
                    FreeWindow(g_windows.back());
                }
                SDL_Quit();
            });
            const char* driver = SDL_GetCurrentVideoDriver();
            g_videoNull = driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
        } else {
            g_videoState = -1;
        }
    }
    return g_videoState == 1;
}

// The frame that Windows puts round a client area for a style, at the usual
// metrics: a 3-pixel dialog frame, 4 + 4 for a sizing frame, a 23-pixel caption.
struct Insets {
    int left, top, right, bottom;
};

Insets FrameInsets(DWORD style, bool menu) {
    int frame = 0;
    if (style & WS_THICKFRAME) {
        frame = 8;
    } else if ((style & WS_DLGFRAME) || (style & WS_CAPTION) == WS_CAPTION) {
        frame = 3;
    } else if (style & WS_BORDER) {
        frame = 1;
    }
    Insets insets = {frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        insets.top += 23;
    }
    if (menu) {
        insets.top += 20;
    }
    return insets;
}

int ClientWidth(const HWND__* w) { return w->client.width; }
int ClientHeight(const HWND__* w) { return w->client.height; }

void ClientOrigin(const HWND__* w, int* x, int* y) {
    Insets insets = FrameInsets(w->style, false);
    *x = w->rect.left + insets.left;
    *y = w->rect.top + insets.top;
}

void ResizeBuffer(std::vector<uint32_t>& pixels, int oldWidth, int oldHeight, int width, int height) {
    std::vector<uint32_t> resized(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < std::min(oldHeight, height); ++y) {
        for (int x = 0; x < std::min(oldWidth, width); ++x) {
            resized[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(y) * oldWidth + x];
        }
    }
    pixels.swap(resized);
}

void SetClientSize(HWND__* w, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == w->client.width && height == w->client.height) {
        return;
    }
    ResizeBuffer(w->client.pixels, w->client.width, w->client.height, width, height);
    ResizeBuffer(w->shown, w->client.width, w->client.height, width, height);
    w->client.width = width;
    w->client.height = height;
}

int ScreenWidthOfDesktop() {
    SDL_DisplayMode mode;
    return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.w : kDefaultScreenWidth;
}

int ScreenHeightOfDesktop() {
    SDL_DisplayMode mode;
    return SDL_GetDesktopDisplayMode(0, &mode) == 0 ? mode.h : kDefaultScreenHeight;
}

// Where the picture goes in the SDL window: the whole window when windowed;
// in full screen the part of the client area that lies on the switched
// screen, scaled by the largest whole factor and centred.
struct Placement {
    int scale;
    int offsetX, offsetY;
};

Placement FullScreenPlacement(const HWND__* w) {
    Placement p = {1, 0, 0};
    int outW = g_modeWidth, outH = g_modeHeight;
    if (w->renderer) {
        SDL_GetRendererOutputSize(w->renderer, &outW, &outH);
    }
    p.scale = std::max(1, std::min(outW / std::max(1, g_modeWidth), outH / std::max(1, g_modeHeight)));
    p.offsetX = (outW - g_modeWidth * p.scale) / 2;
    p.offsetY = (outH - g_modeHeight * p.scale) / 2;
    return p;
}

void EnsureTexture(HWND__* w) {
    int width = ClientWidth(w), height = ClientHeight(w);
    if (!w->renderer || width <= 0 || height <= 0) {
        return;
    }
    if (w->texture && w->textureWidth == width && w->textureHeight == height) {
        return;
    }
    if (w->texture) {
        SDL_DestroyTexture(w->texture);
    }
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    w->textureWidth = width;
    w->textureHeight = height;
    if (w->texture) {
        SDL_UpdateTexture(w->texture, nullptr, w->shown.data(), width * 4);
    }
}

void Present(HWND__* w) {
    if (!w->renderer) {
        return;
    }
    EnsureTexture(w);
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    if (w->texture) {
        if (!g_switched) {
            SDL_RenderCopy(w->renderer, w->texture, nullptr, nullptr);
        } else {
            Placement p = FullScreenPlacement(w);
            int cx, cy;
            ClientOrigin(w, &cx, &cy);
            int x0 = std::max(cx, 0), y0 = std::max(cy, 0);
            int x1 = std::min(cx + ClientWidth(w), g_modeWidth), y1 = std::min(cy + ClientHeight(w), g_modeHeight);
            if (x1 > x0 && y1 > y0) {
                SDL_Rect src = {x0 - cx, y0 - cy, x1 - x0, y1 - y0};
                SDL_Rect dst = {p.offsetX + x0 * p.scale, p.offsetY + y0 * p.scale, (x1 - x0) * p.scale,
                                (y1 - y0) * p.scale};
                SDL_RenderCopy(w->renderer, w->texture, &src, &dst);
            }
        }
    }
    SDL_RenderPresent(w->renderer);
}

// A point in the SDL window to client coordinates.
void ToClient(const HWND__* w, int x, int y, int* cx, int* cy) {
    if (!g_switched || !w->fullScreen) {
        *cx = x;
        *cy = y;
        return;
    }
    Placement p = FullScreenPlacement(w);
    int sx = x - p.offsetX, sy = y - p.offsetY;
    // Floor division: points left of the picture stay left of it.
    sx = sx >= 0 ? sx / p.scale : -((-sx + p.scale - 1) / p.scale);
    sy = sy >= 0 ? sy / p.scale : -((-sy + p.scale - 1) / p.scale);
    int ox, oy;
    ClientOrigin(w, &ox, &oy);
    *cx = sx - ox;
    *cy = sy - oy;
}

// How a window fills the screen. A real mode is a true full-screen window.
// Without one the display keeps its mode and the picture is scaled up in a
// window as big as the display: under a window manager that is the manager's
// own full-screen state, so that the manager takes the frame away, keeps its
// panels below and gives the frame back after; with no manager the request
// goes unanswered, so the window covers the desktop itself, borderless and on
// top.
enum FullScreenWay { kWindowed = 0, kRealMode, kDesktop, kCover };

// How long the window manager may take to answer a full-screen change.
const Uint32 kWindowManagerWait = 1000;

bool IsShown(const HWND__* w) {
    Uint32 flags = SDL_GetWindowFlags(w->sdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

// Lets SDL take in what the window manager did until `done` holds or time
// runs out; the events stay queued for the program.
template <typename Done>
bool PumpUntil(Done done, Uint32 milliseconds) {
    Uint32 start = SDL_GetTicks();
    for (;;) {
        SDL_PumpEvents();
        if (done()) {
            return true;
        }
        if (SDL_GetTicks() - start >= milliseconds) {
            return false;
        }
        SDL_Delay(5);
    }
}

void CoverDesktop(HWND__* w) {
    SDL_Rect bounds;
    int display = std::max(0, SDL_GetWindowDisplayIndex(w->sdl));
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        bounds = {0, 0, ScreenWidthOfDesktop(), ScreenHeightOfDesktop()};
    }
    bool wasBordered = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS) == 0;
    SDL_SetWindowBordered(w->sdl, SDL_FALSE);
    SDL_SetWindowSize(w->sdl, bounds.w, bounds.h);
    SDL_SetWindowPosition(w->sdl, bounds.x, bounds.y);
    if (wasBordered) {
        // A window manager tells of the frame it took away a little later;
        // until then SDL places the window off by that frame.
        for (int i = 0; i < 10; ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        SDL_SetWindowPosition(w->sdl, bounds.x, bounds.y);
    }
    SDL_SetWindowAlwaysOnTop(w->sdl, SDL_TRUE);
    SDL_RaiseWindow(w->sdl);
}

// The window manager's full screen, once it has answered; false when it
// does not take the window full screen.
bool EnterDesktopFullScreen(HWND__* w, bool managed) {
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return false;
    }
    if (!managed || !IsShown(w)) {
        return true;  // off X SDL's word is all there is; a hidden window goes full screen when shown
    }
    posix::X11Place place;
    bool taken = PumpUntil([&] { return posix::X11WindowPlace(w->sdl, &place) && place.fullScreen; },
                           kWindowManagerWait);
    if (!taken) {
        SDL_SetWindowFullscreen(w->sdl, 0);
    }
    return taken;
}

// Out of the window manager's full screen: the manager puts the frame, size
// and place back itself. SDL has to have heard of the frame again before the
// window is placed, or it places the window off by the frame.
void LeaveDesktopFullScreen(HWND__* w) {
    SDL_SetWindowFullscreen(w->sdl, 0);
    if (!IsShown(w)) {
        return;
    }
    PumpUntil(
        [&] {
            posix::X11Place place;
            if (!posix::X11WindowPlace(w->sdl, &place)) {
                return true;
            }
            if (place.fullScreen) {
                return false;
            }
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right);
            return !place.frameKnown || (top == place.frameTop && left == place.frameLeft &&
                                         bottom == place.frameBottom && right == place.frameRight);
        },
        kWindowManagerWait);
}

void ApplyFullScreen(HWND__* w) {
    if (!w->sdl) {
        return;
    }
    if (g_switched) {
        if (g_realMode) {
            SDL_DisplayMode mode;
            std::memset(&mode, 0, sizeof mode);
            mode.w = g_modeWidth;
            mode.h = g_modeHeight;
            if (w->fullScreenWay != kRealMode && w->fullScreenWay != kWindowed) {
                SDL_SetWindowFullscreen(w->sdl, 0);
            }
            SDL_SetWindowDisplayMode(w->sdl, &mode);
            SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
            w->fullScreenWay = kRealMode;
        } else if (w->fullScreenWay == kWindowed || w->fullScreenWay == kRealMode) {
            if (w->fullScreenWay == kRealMode) {
                SDL_SetWindowFullscreen(w->sdl, 0);
            }
            // Once in, the window stays as it is: the program's own moves
            // while the screen is switched must not undo the window manager's
            // full screen.
            posix::WindowManager manager =
                g_videoNull ? posix::WindowManager::Absent : posix::X11WindowManager(w->sdl);
            if (manager != posix::WindowManager::Absent &&
                EnterDesktopFullScreen(w, manager == posix::WindowManager::Running)) {
                w->fullScreenWay = kDesktop;
            } else {
                CoverDesktop(w);
                w->fullScreenWay = kCover;
            }
        }
        w->fullScreen = true;
        w->placePending = false;
    } else if (w->fullScreenWay != kWindowed) {
        if (w->fullScreenWay == kDesktop) {
            LeaveDesktopFullScreen(w);
        } else {
            SDL_SetWindowFullscreen(w->sdl, 0);
        }
        w->fullScreenWay = kWindowed;
        w->fullScreen = false;
        w->placePending = true;
    }
}

bool SameFrame(const posix::X11Place& a, const posix::X11Place& b) {
    return a.frameKnown == b.frameKnown && a.frameLeft == b.frameLeft && a.frameTop == b.frameTop &&
           a.frameRight == b.frameRight && a.frameBottom == b.frameBottom;
}

// SDL places a window by its frame as last heard of from the window manager:
// until it has heard of the frame as it is now, the client area would land
// off by the frame. `before` is the frame before a change of border, which
// the manager answers a little later.
void LearnFrame(HWND__* w, const posix::X11Place* before) {
    if (g_videoNull || !IsShown(w)) {
        return;
    }
    PumpUntil(
        [&] {
            posix::X11Place place;
            if (!posix::X11WindowPlace(w->sdl, &place)) {
                return true;
            }
            if (!place.frameKnown) {
                return before == nullptr || !before->frameKnown;
            }
            if (before != nullptr && SameFrame(place, *before)) {
                return false;
            }
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right);
            return top == place.frameTop && left == place.frameLeft && bottom == place.frameBottom &&
                   right == place.frameRight;
        },
        before != nullptr ? kWindowManagerWait / 2 : kWindowManagerWait);
}

// The window as the program set it: frame for its style, client size, and
// the client area where the program's rectangle puts it.
void PlaceWindowed(HWND__* w) {
    w->placePending = false;
    int cx, cy;
    ClientOrigin(w, &cx, &cy);
    SDL_bool bordered = (w->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE;
    bool wasBordered = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_BORDERLESS) == 0;
    posix::X11Place before;
    bool haveBefore = bordered != (wasBordered ? SDL_TRUE : SDL_FALSE) && !g_videoNull && IsShown(w) &&
                      posix::X11WindowPlace(w->sdl, &before);
    SDL_SetWindowBordered(w->sdl, bordered);
    SDL_SetWindowSize(w->sdl, std::max(1, ClientWidth(w)), std::max(1, ClientHeight(w)));
    LearnFrame(w, haveBefore ? &before : nullptr);
    SDL_SetWindowPosition(w->sdl, cx, cy);
    SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
}

void ApplyGeometry(HWND__* w) {
    if (!w->sdl) {
        return;
    }
    ApplyFullScreen(w);
    if (!g_switched) {
        PlaceWindowed(w);
    }
}

// ---------------------------------------------------------------- single instance
// A window class is "open" across processes while some process holds an
// exclusive lock on a per-user file named after it.
std::string g_classLockDirectory;

std::string ClassLockPath(const std::string& className) {
    std::string dir = "/tmp";
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (!g_classLockDirectory.empty()) {
        dir = g_classLockDirectory;
    } else if (runtime && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == getuid()) {
        dir = runtime;
    }
    std::string name = "winclass-" + std::to_string(getuid()) + "-";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : className) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return dir + "/" + name + ".lock";
}

int OpenOwnLockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// The holder removes the file while it still holds the lock, so no file is
// left behind and nobody can take the lock on a file that is going away.
void CloseClassLock(const ClassLock& lock) {
    if (lock.fd >= 0) {
        unlink(lock.path.c_str());
        close(lock.fd);
    }
}

void ReleaseAllClassLocks() {
    for (auto& entry : g_classLocks) {
        CloseClassLock(entry.second);
    }
    g_classLocks.clear();
}

void AcquireClassLock(const std::string& className) {
    std::string key = Lower(className.c_str());
    auto found = g_classLocks.find(key);
    if (found != g_classLocks.end()) {
        ++found->second.windows;
        return;
    }
    static bool cleanupInstalled = false;
    if (!cleanupInstalled) {
        // Windows that live until the process ends take their files with them.
        std::atexit(ReleaseAllClassLocks);
        cleanupInstalled = true;
    }
    std::string path = ClassLockPath(key);
    int fd = OpenOwnLockFile(path, O_RDWR | O_CREAT);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);  // another process has one: it keeps answering for the class
        fd = -1;
    }
    g_classLocks[key] = ClassLock{fd, 1, path};
}

void ReleaseClassLock(const std::string& className) {
    auto found = g_classLocks.find(Lower(className.c_str()));
    if (found == g_classLocks.end() || --found->second.windows > 0) {
        return;
    }
    CloseClassLock(found->second);
    g_classLocks.erase(found);
}

bool ClassHeldElsewhere(const char* className) {
    int fd = OpenOwnLockFile(ClassLockPath(Lower(className)), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// ---------------------------------------------------------------- messages
LRESULT CallProc(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(w) || !w->windowClass->proc) {
        return 0;
    }
    return w->windowClass->proc(w, message, wParam, lParam);
}

void Enqueue(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, int keyVk = -1, int sidedVk = 0,
             bool down = false) {
    Queued q;
    std::memset(&q.msg, 0, sizeof q.msg);
    q.msg.hwnd = w;
    q.msg.message = message;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = posix::Now();
    if (w && IsLive(w) && message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) {
        int ox, oy;
        ClientOrigin(w, &ox, &oy);
        q.msg.pt.x = ox + GET_X_LPARAM(lParam);
        q.msg.pt.y = oy + GET_Y_LPARAM(lParam);
    }
    q.keyVk = keyVk;
    q.sidedVk = sidedVk;
    q.down = down;
    // Like Windows, only the latest of a run of mouse moves waits in the queue.
    if (message == WM_MOUSEMOVE && !g_queue.empty() && g_queue.back().msg.message == WM_MOUSEMOVE &&
        g_queue.back().msg.hwnd == w) {
        g_queue.back() = q;
        return;
    }
    g_queue.push_back(q);
}

void SetSync(int vk, bool down) {
    if (down && !g_syncDown[vk]) {
        g_syncToggle[vk] ^= 1;
    }
    g_syncDown[vk] = down ? 1 : 0;
}

// Key state follows the messages the program has taken, as on Windows.
void ApplyKeyState(const Queued& q) {
    if (q.keyVk < 0) {
        return;
    }
    if (q.sidedVk) {
        g_syncDown[q.sidedVk] = q.down ? 1 : 0;
        int left = 0, right = 0;
        switch (q.keyVk) {
        case VK_SHIFT: left = 0xA0; right = 0xA1; break;
        case VK_CONTROL: left = 0xA2; right = 0xA3; break;
        default: left = 0xA4; right = 0xA5; break;
        }
        SetSync(q.keyVk, g_syncDown[left] || g_syncDown[right]);
    } else {
        SetSync(q.keyVk, q.down);
    }
}

bool AsyncHeld(int vk) { return g_asyncDown[vk] != 0; }

void SetAsync(const posix::KeyInfo& key, bool down) {
    if (key.sidedKey) {
        g_asyncDown[key.sidedKey] = down ? 1 : 0;
        int other = key.sidedKey ^ 1;  // left and right differ in the lowest bit
        g_asyncDown[key.virtualKey] = (g_asyncDown[key.sidedKey] || g_asyncDown[other]) ? 1 : 0;
    } else {
        g_asyncDown[key.virtualKey] = down ? 1 : 0;
    }
}

HWND__* InputWindow() { return g_windows.empty() ? nullptr : g_windows.back(); }

void TranslateKey(HWND__* w, int keycode, bool down, bool repeat, int mod) {
    posix::KeyInfo key;
    if (!w || !posix::LookupKey(keycode, &key)) {
        return;
    }
    int stateVk = key.sidedKey ? key.sidedKey : key.virtualKey;
    bool wasDown = AsyncHeld(stateVk);
    bool alt = (mod & KMOD_ALT) != 0 || AsyncHeld(VK_MENU);
    bool ctrl = (mod & KMOD_CTRL) != 0 || AsyncHeld(VK_CONTROL);
    UINT message;
    bool context;
    if (key.virtualKey == VK_MENU) {
        // Alt alone is a system key; its release is one only if nothing was
        // pressed while it was held.
        context = down;
        if (down) {
            if (!wasDown) {
                g_altUsed = false;
            }
            message = ctrl ? WM_KEYDOWN : WM_SYSKEYDOWN;
        } else {
            message = (ctrl || g_altUsed) ? WM_KEYUP : WM_SYSKEYUP;
        }
    } else {
        context = alt;
        if (down && alt) {
            g_altUsed = true;
        }
        bool system = (alt && !ctrl) || (key.virtualKey == 0x79 && !alt);  // F10 acts as a system key
        message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    }
    bool previous = down ? (repeat || wasDown) : true;
    DWORD lParam = 1u | (static_cast<DWORD>(key.scanCode) << 16) | (key.extended ? 1u << 24 : 0u) |
                   (context ? 1u << 29 : 0u) | (previous ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
    SetAsync(key, down);
    Enqueue(w, message, key.virtualKey, static_cast<LPARAM>(lParam), key.virtualKey, key.sidedKey, down);
}

WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (AsyncHeld(VK_LBUTTON)) keys |= MK_LBUTTON;
    if (AsyncHeld(VK_RBUTTON)) keys |= MK_RBUTTON;
    if (AsyncHeld(VK_MBUTTON)) keys |= MK_MBUTTON;
    if (AsyncHeld(VK_SHIFT)) keys |= MK_SHIFT;
    if (AsyncHeld(VK_CONTROL)) keys |= MK_CONTROL;
    return keys;
}

void TranslateButton(HWND__* w, int button, bool down, int x, int y) {
    int vk;
    UINT message;
    switch (button) {
    case 1: vk = VK_LBUTTON; message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case 2: vk = VK_MBUTTON; message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case 3: vk = VK_RBUTTON; message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return;
    }
    if (!w) {
        return;
    }
    g_asyncDown[vk] = down ? 1 : 0;
    Enqueue(w, message, MouseKeys(), MAKELPARAM(x, y), vk, 0, down);
}

void TranslateMove(HWND__* w, int x, int y) {
    if (w) {
        Enqueue(w, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(x, y));
    }
}

HWND__* WindowFromId(Uint32 id) {
    for (HWND__* w : g_windows) {
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) {
            return w;
        }
    }
    return nullptr;
}

void TranslateEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(WindowFromId(e.key.windowID), e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                     e.key.keysym.mod);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND__* w = WindowFromId(e.button.windowID);
        if (w) {
            int x, y;
            ToClient(w, e.button.x, e.button.y, &x, &y);
            TranslateButton(w, e.button.button, e.type == SDL_MOUSEBUTTONDOWN, x, y);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        HWND__* w = WindowFromId(e.motion.windowID);
        if (w) {
            int x, y;
            ToClient(w, e.motion.x, e.motion.y, &x, &y);
            TranslateMove(w, x, y);
        }
        break;
    }
    case SDL_WINDOWEVENT: {
        HWND__* w = WindowFromId(e.window.windowID);
        if (!w) {
            break;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            Enqueue(w, WM_CLOSE, 0, 0);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            Present(w);
            w->needsPaint = true;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            Present(w);  // the window manager's size: the whole of it black round the picture
        }
        break;
    }
    default:
        break;
    }
}

void PumpInput() {
    posix::MciPump();
    if (g_videoState != 1) {
        return;
    }
    for (HWND__* w : g_windows) {
        if (w->placePending) {
            ApplyGeometry(w);
            Present(w);
        }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        TranslateEvent(e);
    }
}

bool Matches(HWND filterWindow, UINT filterMin, UINT filterMax, HWND hwnd, UINT message) {
    if (filterWindow == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (hwnd != nullptr) {
            return false;
        }
    } else if (filterWindow != nullptr && hwnd != filterWindow) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return message >= filterMin && message <= filterMax;
}

void CheckTimers() {
    DWORD now = posix::Now();
    for (Timer& t : g_timers) {
        if (static_cast<int32_t>(now - t.due) >= 0) {
            // Expiries that were missed add up to one message, as on Windows.
            t.pending = true;
            DWORD behind = now - t.due;
            t.due += (behind / t.elapse + 1) * t.elapse;
        }
    }
}

void RemoveWindowTraces(HWND__* w) {
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        it = it->msg.hwnd == w ? g_queue.erase(it) : it + 1;
    }
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [w](const Timer& t) { return t.hwnd == w; }),
                   g_timers.end());
}

void FreeWindow(HWND__* w) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    std::string className = w->windowClass->name;
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
    RemoveWindowTraces(w);
    ReleaseClassLock(className);
    delete w;
}

bool TakeMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    if (posix::TerminateRequested()) {
        // Every pump from now on sees the end, so each stage stops at its next one.
        std::memset(msg, 0, sizeof *msg);
        msg->message = WM_QUIT;
        msg->time = posix::Now();
        return true;
    }
    PumpInput();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (Matches(hwnd, filterMin, filterMax, it->msg.hwnd, it->msg.message)) {
            *msg = it->msg;
            if (remove) {
                ApplyKeyState(*it);
                g_queue.erase(it);
            }
            return true;
        }
    }
    if (g_quitPosted && (filterMin == 0 && filterMax == 0 ? true : WM_QUIT >= filterMin && WM_QUIT <= filterMax)) {
        std::memset(msg, 0, sizeof *msg);
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(g_quitCode);
        msg->time = posix::Now();
        if (remove) {
            g_quitPosted = false;
        }
        return true;
    }
    for (HWND__* w : g_windows) {
        if (w->needsPaint && (w->style & WS_VISIBLE) && Matches(hwnd, filterMin, filterMax, w, WM_PAINT)) {
            // Stays until the window is validated.
            std::memset(msg, 0, sizeof *msg);
            msg->hwnd = w;
            msg->message = WM_PAINT;
            msg->time = posix::Now();
            return true;
        }
    }
    CheckTimers();
    for (Timer& t : g_timers) {
        if (t.pending && Matches(hwnd, filterMin, filterMax, t.hwnd, WM_TIMER)) {
            std::memset(msg, 0, sizeof *msg);
            msg->hwnd = t.hwnd;
            msg->message = WM_TIMER;
            msg->wParam = t.id;
            msg->lParam = reinterpret_cast<LPARAM>(t.proc);
            msg->time = posix::Now();
            if (remove) {
                t.pending = false;
            }
            return true;
        }
    }
    return false;
}

// Nothing waits: let time pass until input, a timer or the video device may
// have something.
void WaitForWork() {
    const DWORD kSlice = 20;  // how soon a signal is noticed at the latest
    const DWORD kVideoPoll = 5;
    DWORD now = posix::Now();
    bool haveTimer = false;
    DWORD nextTimer = 0;
    for (const Timer& t : g_timers) {
        DWORD until = static_cast<int32_t>(t.due - now) > 0 ? t.due - now : 0;
        nextTimer = haveTimer ? std::min(nextTimer, until) : until;
        haveTimer = true;
    }
    bool video = posix::MciPlaying();
    if (posix::VirtualClockOn() && (haveTimer || video)) {
        // Virtual time jumps to the next thing due; a playing device moves it
        // on in small steps.
        DWORD step = haveTimer ? nextTimer : kVideoPoll;
        if (video) {
            step = std::min(step, kVideoPoll);
        }
        posix::AdvanceVirtualClock(std::max<DWORD>(step, 1));
        return;
    }
    DWORD wait = haveTimer ? std::min(nextTimer, kSlice) : kSlice;
    if (video) {
        wait = std::min(wait, kVideoPoll);
    }
    if (g_videoState == 1) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(wait));
    } else if (wait > 0) {
        timespec pause = {0, static_cast<long>(wait) * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

int ScreenWidth() {
    if (g_switched) return g_modeWidth;
    if (g_screenWidthOverride > 0) return g_screenWidthOverride;
    SDL_DisplayMode mode;
    if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.w;
    return kDefaultScreenWidth;
}

int ScreenHeight() {
    if (g_switched) return g_modeHeight;
    if (g_screenHeightOverride > 0) return g_screenHeightOverride;
    SDL_DisplayMode mode;
    if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.h;
    return kDefaultScreenHeight;
}

bool HasRealMode(int width, int height) {
    if (g_lowResolutionOverride >= 0) {
        return g_lowResolutionOverride == 1;
    }
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) {
            return true;
        }
    }
    return false;
}

// A box without a display: one line on standard error, its line breaks
// turned into blanks.
void PrintBox(const std::string& caption, const std::string& text) {
    std::string line = caption + ": " + text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

int DefaultAnswer(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL: return (type & 0x100) ? IDCANCEL : IDOK;  // 0x100: the second button is the default
    case MB_YESNO: return (type & 0x100) ? IDNO : IDYES;
    default: return IDOK;
    }
}

// While a message box is up the thread goes on as Windows' modal loop does:
// paints, timer ticks and posted messages are dispatched, but the owner is
// disabled, so its input and its close box are dropped. A quit message stays
// for the program's own loop.
void ModalPump(HWND__* owner) {
    if (posix::TerminateRequested()) {
        return;
    }
    MSG msg;
    while (TakeMessage(&msg, nullptr, 0, 0, true)) {
        if (msg.message == WM_QUIT) {
            if (!posix::TerminateRequested()) {
                g_quitPosted = true;
                g_quitCode = static_cast<int>(msg.wParam);
            }
            return;
        }
        bool input = (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP) ||
                     (msg.message >= WM_MOUSEMOVE && msg.message <= WM_MBUTTONUP) || msg.message == WM_CLOSE;
        if (input && msg.hwnd == owner) {
            continue;
        }
        DispatchMessageA(&msg);
        if (msg.message == WM_PAINT && IsLive(msg.hwnd) && msg.hwnd->needsPaint) {
            return;  // a procedure that does not validate: try again next round
        }
    }
}

// The box runs on a thread of its own (it opens its own display connection)
// while this thread keeps the windows alive.
int ShowBoxModally(const SDL_MessageBoxData& data, HWND__* owner, int* pressed) {
    std::atomic<bool> done(false);
    int result = -1;
    std::thread box([&] {
        result = SDL_ShowMessageBox(&data, pressed);
        done = true;
    });
    while (!done) {
        ModalPump(owner);
        if (!done) {
            SDL_WaitEventTimeout(nullptr, 10);
        }
    }
    box.join();
    return result;
}

}  // namespace

// ---------------------------------------------------------------- layer hooks
namespace posix {

void SetClassLockDirectory(const std::string& directory) { g_classLockDirectory = directory; }

ClientPixels* WindowClientPixels(HWND__* window) { return IsLive(window) ? &window->client : nullptr; }

void WindowShowRect(HWND__* window, int x, int y, int width, int height) {
    if (!IsLive(window)) {
        return;
    }
    int x0 = std::max(0, x), y0 = std::max(0, y);
    int x1 = std::min(ClientWidth(window), x + width), y1 = std::min(ClientHeight(window), y + height);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    int stride = ClientWidth(window);
    for (int row = y0; row < y1; ++row) {
        std::memcpy(&window->shown[static_cast<size_t>(row) * stride + x0],
                    &window->client.pixels[static_cast<size_t>(row) * stride + x0], (x1 - x0) * sizeof(uint32_t));
    }
    EnsureTexture(window);
    if (window->texture) {
        SDL_Rect rect = {x0, y0, x1 - x0, y1 - y0};
        SDL_UpdateTexture(window->texture, &rect, &window->shown[static_cast<size_t>(y0) * stride + x0], stride * 4);
    }
    Present(window);
}

void SetScreenSizeOverride(int width, int height) {
    g_screenWidthOverride = width;
    g_screenHeightOverride = height;
}

void SetLowResolutionModeOverride(int hasMode) { g_lowResolutionOverride = hasMode; }

void ResetWindows() {
    while (!g_windows.empty()) {
        FreeWindow(g_windows.back());
    }
    g_classes.clear();
    g_queue.clear();
    g_quitPosted = false;
    g_quitCode = 0;
    g_timers.clear();
    g_nextThreadTimer = 1;
    std::memset(g_syncDown, 0, sizeof g_syncDown);
    std::memset(g_syncToggle, 0, sizeof g_syncToggle);
    std::memset(g_asyncDown, 0, sizeof g_asyncDown);
    g_altUsed = false;
    g_screenWidthOverride = 0;
    g_screenHeightOverride = 0;
    g_lowResolutionOverride = -1;
    g_switched = false;
    g_modeWidth = g_modeHeight = 0;
    g_realMode = false;
    g_boxAnswer = 0;
    g_boxAnswerWith = nullptr;
    g_boxes.clear();
    if (g_videoState == 1) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
}

}  // namespace posix

// ---------------------------------------------------------------- classes and windows
WORD WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpszClassName[0] || !windowClass->lpfnWndProc ||
        windowClass->cbWndExtra < 0 || FindClass(windowClass->lpszClassName)) {
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->name = windowClass->lpszClassName;
    c->style = windowClass->style;
    c->proc = windowClass->lpfnWndProc;
    c->windowExtra = windowClass->cbWndExtra;
    c->instance = windowClass->hInstance;
    g_classes.push_back(std::move(c));
    // An atom: any value unique among the classes and not 0.
    return static_cast<WORD>(0xC000 + g_classes.size());
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClass* c = FindClass(className);
    if (!c) {
        return nullptr;
    }
    if (!EnsureVideo()) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return nullptr;
    }
    HWND__* w = new HWND__;
    w->windowClass = c;
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    w->exStyle = exStyle;
    w->title = windowName ? windowName : "";
    SetRect(&w->rect, x, y, x + width, y + height);
    // Room for a pointer at offset 0 whatever the class asked for.
    w->extra.assign(std::max<size_t>(static_cast<size_t>(c->windowExtra), sizeof(LONG_PTR)), 0);
    w->dc.kind = HDC__::Window;
    w->dc.window = w;
    Insets insets = FrameInsets(style, menu != nullptr);
    SetClientSize(w, width - insets.left - insets.right, height - insets.top - insets.bottom);

    int cx = x + insets.left, cy = y + insets.top;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    std::string shownTitle = posix::Cp932ToUtf8(w->title.c_str());
    w->sdl = SDL_CreateWindow(shownTitle.c_str(), cx, cy, std::max(1, ClientWidth(w)), std::max(1, ClientHeight(w)),
                              flags);
    if (!w->sdl) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        delete w;
        return nullptr;
    }
    w->renderer = SDL_CreateRenderer(w->sdl, -1, 0);
    if (!w->renderer) {
        w->renderer = SDL_CreateRenderer(w->sdl, -1, SDL_RENDERER_SOFTWARE);
    }
    g_windows.push_back(w);
    AcquireClassLock(c->name);

    CREATESTRUCTA create;
    std::memset(&create, 0, sizeof create);
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    if (!CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        if (IsLive(w)) {
            CallProc(w, WM_NCDESTROY, 0, 0);
            if (IsLive(w)) FreeWindow(w);
        }
        return nullptr;
    }
    if (!IsLive(w) || CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!IsLive(w)) {
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(w, SW_SHOW);
    }
    return w;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    CallProc(hwnd, WM_DESTROY, 0, 0);
    if (IsLive(hwnd)) {
        CallProc(hwnd, WM_NCDESTROY, 0, 0);
    }
    if (IsLive(hwnd)) {
        FreeWindow(hwnd);
    }
    return TRUE;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
    for (HWND__* w : g_windows) {
        bool classMatches = !className || Lower(w->windowClass->name.c_str()) == Lower(className);
        bool nameMatches = !windowName || w->title == windowName;
        if (classMatches && nameMatches) {
            return w;
        }
    }
    if (className && !windowName && ClassHeldElsewhere(className)) {
        return &g_foreignWindow;
    }
    return nullptr;
}

BOOL WINAPI ShowWindow(HWND hwnd, int showCommand) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    BOOL wasVisible = (hwnd->style & WS_VISIBLE) ? TRUE : FALSE;
    if (showCommand == SW_HIDE) {
        hwnd->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (hwnd->sdl) SDL_HideWindow(hwnd->sdl);
        return wasVisible;
    }
    hwnd->style |= WS_VISIBLE;
    if (!wasVisible) {
        hwnd->needsPaint = true;
    }
    if (hwnd->sdl) {
        SDL_ShowWindow(hwnd->sdl);
        if (showCommand == 2 || showCommand == 6 || showCommand == 7) {  // the minimising commands
            SDL_MinimizeWindow(hwnd->sdl);
        } else if (!wasVisible && !g_switched) {
            // A window manager puts a newly shown window's frame where the
            // client area was to go: once the frame is known, the client
            // area goes there instead, as the program asked.
            LearnFrame(hwnd, nullptr);
            int cx, cy;
            ClientOrigin(hwnd, &cx, &cy);
            SDL_SetWindowPosition(hwnd->sdl, cx, cy);
        }
        Present(hwnd);
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    if (hwnd->needsPaint && (hwnd->style & WS_VISIBLE)) {
        CallProc(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
        int width = hwnd->rect.right - hwnd->rect.left, height = hwnd->rect.bottom - hwnd->rect.top;
        SetRect(&hwnd->rect, x, y, x + width, y + height);
    }
    if (!(flags & SWP_NOSIZE)) {
        hwnd->rect.right = hwnd->rect.left + cx;
        hwnd->rect.bottom = hwnd->rect.top + cy;
    }
    // The client area follows the frame of the style in force now.
    Insets insets = FrameInsets(hwnd->style, false);
    int clientWidth = hwnd->rect.right - hwnd->rect.left - insets.left - insets.right;
    int clientHeight = hwnd->rect.bottom - hwnd->rect.top - insets.top - insets.bottom;
    if (std::max(0, clientWidth) != ClientWidth(hwnd) || std::max(0, clientHeight) != ClientHeight(hwnd)) {
        SetClientSize(hwnd, clientWidth, clientHeight);
        hwnd->needsPaint = true;
    }
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) {
            hwnd->topmost = true;
        } else if (insertAfter == HWND_NOTOPMOST) {
            hwnd->topmost = false;
        }
        if (hwnd->sdl && (insertAfter == HWND_TOPMOST || insertAfter == HWND_TOP)) {
            SDL_RaiseWindow(hwnd->sdl);
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        if (!(hwnd->style & WS_VISIBLE)) {
            hwnd->needsPaint = true;
        }
        hwnd->style |= WS_VISIBLE;
    } else if (flags & SWP_HIDEWINDOW) {
        hwnd->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    ApplyGeometry(hwnd);
    if (hwnd->sdl) {
        if (hwnd->style & WS_VISIBLE) {
            SDL_ShowWindow(hwnd->sdl);
        } else {
            SDL_HideWindow(hwnd->sdl);
        }
    }
    Present(hwnd);
    return TRUE;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
    if (!IsLive(hwnd)) {
        return 0;
    }
    if (index == GWL_STYLE) return static_cast<LONG>(hwnd->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(hwnd->exStyle);
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG) > hwnd->extra.size()) {
        return 0;
    }
    LONG value;
    std::memcpy(&value, &hwnd->extra[index], sizeof value);
    return value;
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (!IsLive(hwnd)) {
        return 0;
    }
    LONG old = GetWindowLongA(hwnd, index);
    if (index == GWL_STYLE) {
        hwnd->style = static_cast<DWORD>(value);
    } else if (index == GWL_EXSTYLE) {
        hwnd->exStyle = static_cast<DWORD>(value);
    } else if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= hwnd->extra.size()) {
        std::memcpy(&hwnd->extra[index], &value, sizeof value);
    }
    return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
    if (!IsLive(hwnd)) {
        return 0;
    }
    if (index < 0) {
        return GetWindowLongA(hwnd, index);
    }
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) > hwnd->extra.size()) {
        return 0;
    }
    LONG_PTR value;
    std::memcpy(&value, &hwnd->extra[index], sizeof value);
    return value;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    if (!IsLive(hwnd)) {
        return 0;
    }
    if (index < 0) {
        return SetWindowLongA(hwnd, index, static_cast<LONG>(value));
    }
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    if (static_cast<size_t>(index) + sizeof(LONG_PTR) <= hwnd->extra.size()) {
        std::memcpy(&hwnd->extra[index], &value, sizeof value);
    }
    return old;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    if (!rect) {
        return FALSE;
    }
    Insets insets = FrameInsets(style, menu != FALSE);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) {
        return FALSE;
    }
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    if (!IsLive(hwnd) || !rect) {
        return FALSE;
    }
    return SetRect(rect, 0, 0, ClientWidth(hwnd), ClientHeight(hwnd));
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!IsLive(hwnd) || !rect) {
        return FALSE;
    }
    *rect = hwnd->rect;
    return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return ScreenWidth();
    case SM_CYSCREEN: return ScreenHeight();
    case 4: return 23;   // SM_CYCAPTION
    case 5: case 6: return 1;   // SM_CXBORDER, SM_CYBORDER
    case 7: case 8: return 3;   // SM_CXDLGFRAME, SM_CYDLGFRAME
    case 15: return 20;  // SM_CYMENU
    case 32: case 33: return 8; // SM_CXFRAME, SM_CYFRAME
    default: return 0;
    }
}

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        // What BeginPaint and EndPaint would leave: the window is valid.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29))) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return 0;
    }
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    hwnd->title = text ? text : "";
    if (hwnd->sdl) {
        SDL_SetWindowTitle(hwnd->sdl, posix::Cp932ToUtf8(hwnd->title.c_str()).c_str());
    }
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    if (!IsLive(hwnd)) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::min(hwnd->title.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, hwnd->title.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    // One flag stands for the update region: it clears when the whole client
    // area is validated.
    if (!rect || (rect->left <= 0 && rect->top <= 0 && rect->right >= ClientWidth(hwnd) &&
                  rect->bottom >= ClientHeight(hwnd))) {
        hwnd->needsPaint = false;
    }
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (hwnd == nullptr) {
        for (HWND__* w : g_windows) {
            w->needsPaint = true;
        }
        return TRUE;
    }
    if (!IsLive(hwnd)) {
        return FALSE;
    }
    if (!rect || (rect->right > rect->left && rect->bottom > rect->top)) {
        hwnd->needsPaint = true;
    }
    return TRUE;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    static char icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    static char cursor;
    return reinterpret_cast<HCURSOR>(&cursor);
}

HDC WINAPI GetDC(HWND hwnd) { return IsLive(hwnd) ? &hwnd->dc : nullptr; }

int WINAPI ReleaseDC(HWND hwnd, HDC dc) { return IsLive(hwnd) && dc == &hwnd->dc ? 1 : 0; }

// ---------------------------------------------------------------- the queue
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        return FALSE;
    }
    return TakeMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        return -1;
    }
    while (!TakeMessage(msg, hwnd, filterMin, filterMax, true)) {
        WaitForWork();
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    // Character messages are not made; key messages count as translated.
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN || msg->message == WM_KEYUP ||
                   msg->message == WM_SYSKEYUP)
               ? TRUE
               : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, posix::Now());
        return 0;
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr && !IsLive(hwnd)) {
        return FALSE;
    }
    Enqueue(hwnd, message, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallProc(hwnd, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    g_quitPosted = true;
    g_quitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    if (hwnd != nullptr && !IsLive(hwnd)) {
        return 0;
    }
    elapse = std::max(elapse, kMinimumTimer);
    elapse = std::min(elapse, 0x7FFFFFFFu);
    if (hwnd == nullptr) {
        id = g_nextThreadTimer++;
    }
    // A window's timer id 0 is answered with 1 (never 0, that means failure);
    // KillTimer accepts either.
    UINT_PTR handle = id != 0 ? id : 1;
    for (Timer& t : g_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = posix::Now() + elapse;
            t.pending = false;
            t.proc = callback;
            return handle;
        }
    }
    g_timers.push_back(Timer{hwnd, id, handle, elapse, posix::Now() + elapse, false, callback});
    return handle;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    auto found = std::find_if(g_timers.begin(), g_timers.end(),
                              [hwnd, id](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (found == g_timers.end()) {
        found = std::find_if(g_timers.begin(), g_timers.end(),
                             [hwnd, id](const Timer& t) { return t.hwnd == hwnd && t.handle == id; });
    }
    if (found == g_timers.end()) {
        return FALSE;
    }
    g_timers.erase(found);
    return TRUE;
}

SHORT WINAPI GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) {
        return 0;
    }
    unsigned value = (g_syncDown[virtualKey] ? 0xFF80u : 0u) | g_syncToggle[virtualKey];
    return static_cast<SHORT>(value);
}

// ---------------------------------------------------------------- message boxes
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    posix_testing::MessageBoxRecord record{owner, text ? text : "", caption ? caption : "", type};
    g_boxes.push_back(record);
    if (g_boxAnswerWith) {
        return g_boxAnswerWith(record);
    }
    if (g_boxAnswer != 0) {
        return g_boxAnswer;
    }
    std::string textShown = posix::Cp932ToUtf8(record.text.c_str());
    std::string captionShown = caption ? posix::Cp932ToUtf8(caption) : std::string("Error");
    if (!EnsureVideo() || g_videoNull) {
        PrintBox(captionShown, textShown);
        return DefaultAnswer(type);
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (type & 0xF0) {
    case MB_ICONHAND: flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONEXCLAMATION: flags = SDL_MESSAGEBOX_WARNING; break;
    default: break;
    }
    flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    SDL_MessageBoxButtonData buttons[2];
    int count = 1;
    bool secondDefault = (type & 0x100) != 0;
    switch (type & 0xF) {
    case MB_OKCANCEL:
        buttons[0] = {secondDefault ? 0u : Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}, IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT |
                          (secondDefault ? Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT} : 0u),
                      IDCANCEL, "Cancel"};
        count = 2;
        break;
    case MB_YESNO:
        buttons[0] = {secondDefault ? 0u : Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}, IDYES, "Yes"};
        buttons[1] = {secondDefault ? Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT} : 0u, IDNO, "No"};
        count = 2;
        break;
    default:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
        break;
    }
    SDL_MessageBoxData data;
    std::memset(&data, 0, sizeof data);
    data.flags = flags;
    data.window = IsLive(owner) ? owner->sdl : nullptr;
    data.title = captionShown.c_str();
    data.message = textShown.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (ShowBoxModally(data, IsLive(owner) ? owner : nullptr, &pressed) != 0) {
        PrintBox(captionShown, textShown);
        return DefaultAnswer(type);
    }
    if (pressed < 0) {
        // Closed without a button: as the Escape key would, or OK when alone.
        return (type & 0xF) == MB_OKCANCEL ? IDCANCEL : (type & 0xF) == MB_YESNO ? 0 : IDOK;
    }
    // Keys of the box released after it closed must not read as held here.
    if (IsLive(owner) && owner->sdl) {
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    }
    return pressed;
}

// ---------------------------------------------------------------- display mode
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (mode == nullptr) {
        if (g_switched) {
            g_switched = false;
            // Out of full screen only: the program places its windows next,
            // and a window not placed by then goes back at the next pump.
            for (HWND__* w : g_windows) {
                ApplyFullScreen(w);
            }
        }
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!EnsureVideo()) {
        return DISP_CHANGE_FAILED;
    }
    int width = (mode->dmFields & DM_PELSWIDTH) ? static_cast<int>(mode->dmPelsWidth) : ScreenWidth();
    int height = (mode->dmFields & DM_PELSHEIGHT) ? static_cast<int>(mode->dmPelsHeight) : ScreenHeight();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        return DISP_CHANGE_BADMODE;
    }
    bool real = HasRealMode(width, height);
    g_switched = true;
    g_modeWidth = width;
    g_modeHeight = height;
    g_realMode = real;
    for (HWND__* w : g_windows) {
        ApplyGeometry(w);
        Present(w);
    }
    return DISP_CHANGE_SUCCESSFUL;
}

// ---------------------------------------------------------------- testing
namespace posix_testing {

void SetScreenSize(int width, int height) { posix::SetScreenSizeOverride(width, height); }
void SetHasLowResolutionMode(int hasMode) { posix::SetLowResolutionModeOverride(hasMode); }

void FeedKey(int sdlKeycode, bool down, bool repeat, int sdlMod) {
    TranslateKey(InputWindow(), sdlKeycode, down, repeat, sdlMod);
}

void FeedMouseButton(int button, bool down, int x, int y) { TranslateButton(InputWindow(), button, down, x, y); }

void FeedMouseMove(int x, int y) { TranslateMove(InputWindow(), x, y); }

void FeedClose() {
    if (HWND__* w = InputWindow()) {
        Enqueue(w, WM_CLOSE, 0, 0);
    }
}

void FeedExpose() {
    if (HWND__* w = InputWindow()) {
        Present(w);
        w->needsPaint = true;
    }
}

void AnswerMessageBoxes(int answer) {
    g_boxAnswer = answer;
    g_boxAnswerWith = nullptr;
}

void AnswerMessageBoxesWith(std::function<int(const MessageBoxRecord&)> answer) { g_boxAnswerWith = std::move(answer); }

const std::vector<MessageBoxRecord>& MessageBoxes() { return g_boxes; }

void ClearMessageBoxes() { g_boxes.clear(); }

std::vector<uint32_t> WindowPixels(HWND hwnd, int* width, int* height) {
    if (!IsLive(hwnd)) {
        if (width) *width = 0;
        if (height) *height = 0;
        return {};
    }
    if (width) *width = ClientWidth(hwnd);
    if (height) *height = ClientHeight(hwnd);
    return hwnd->shown;
}

std::string WindowTextBytes(HWND hwnd) { return IsLive(hwnd) ? hwnd->title : std::string(); }

std::string WindowTextShown(HWND hwnd) {
    if (!IsLive(hwnd)) {
        return std::string();
    }
    if (hwnd->sdl) {
        const char* shown = SDL_GetWindowTitle(hwnd->sdl);
        return shown ? shown : "";
    }
    return posix::Cp932ToUtf8(hwnd->title.c_str());
}

RECT WindowRectangle(HWND hwnd) {
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(hwnd, &rect);
    return rect;
}

bool WindowIsTopmost(HWND hwnd) { return IsLive(hwnd) && hwnd->topmost; }
bool WindowIsVisible(HWND hwnd) { return IsLive(hwnd) && (hwnd->style & WS_VISIBLE); }
bool DisplayIsSwitched() { return g_switched; }

}  // namespace posix_testing
