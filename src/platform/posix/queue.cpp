// The message queue, timers and key state: what GetMessageA and PeekMessageA
// hand out, in Windows' order (posted and input messages, quit, paint, timers),
// and the key state that follows the messages taken.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

const UINT kMinimumTimer = 10;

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

// A message made now, with no point.
void MakeMessage(MSG* msg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::memset(msg, 0, sizeof *msg);
    msg->hwnd = hwnd;
    msg->message = message;
    msg->wParam = wParam;
    msg->lParam = lParam;
    msg->time = posix::Now();
}

void EnqueueInput(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam, int keyVk, int sidedVk, bool down) {
    Queued q;
    MakeMessage(&q.msg, w, message, wParam, lParam);
    if (w && posix::IsLive(w) && message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) {
        int ox, oy;
        posix::ClientOrigin(w, &ox, &oy);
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

WPARAM MouseKeys() {
    WPARAM keys = 0;
    if (AsyncHeld(VK_LBUTTON)) keys |= MK_LBUTTON;
    if (AsyncHeld(VK_RBUTTON)) keys |= MK_RBUTTON;
    if (AsyncHeld(VK_MBUTTON)) keys |= MK_MBUTTON;
    if (AsyncHeld(VK_SHIFT)) keys |= MK_SHIFT;
    if (AsyncHeld(VK_CONTROL)) keys |= MK_CONTROL;
    return keys;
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
    posix::WaitForEvents(wait);
}

}  // namespace

namespace posix {

void Enqueue(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    EnqueueInput(w, message, wParam, lParam, -1, 0, false);
}

void InputKey(HWND__* w, const KeyInfo& key, bool down, bool repeat, bool altHeld, bool ctrlHeld) {
    if (!w) {
        return;
    }
    int stateVk = key.sidedKey ? key.sidedKey : key.virtualKey;
    bool wasDown = AsyncHeld(stateVk);
    bool alt = altHeld || AsyncHeld(VK_MENU);
    bool ctrl = ctrlHeld || AsyncHeld(VK_CONTROL);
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
    EnqueueInput(w, message, key.virtualKey, static_cast<LPARAM>(lParam), key.virtualKey, key.sidedKey, down);
}

void InputButton(HWND__* w, int button, bool down, int x, int y) {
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
    EnqueueInput(w, message, MouseKeys(), MAKELPARAM(x, y), vk, 0, down);
}

void InputMove(HWND__* w, int x, int y) {
    if (w) {
        EnqueueInput(w, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(x, y), -1, 0, false);
    }
}

void ForgetWindowMessages(HWND__* w) {
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        it = it->msg.hwnd == w ? g_queue.erase(it) : it + 1;
    }
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [w](const Timer& t) { return t.hwnd == w; }),
                   g_timers.end());
}

bool TakeMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    if (posix::TerminateRequested()) {
        // Every pump from now on sees the end, so each stage stops at its next one.
        MakeMessage(msg, nullptr, WM_QUIT, 0, 0);
        return true;
    }
    posix::MciPump();
    posix::PumpWindowEvents();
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
        MakeMessage(msg, nullptr, WM_QUIT, static_cast<WPARAM>(g_quitCode), 0);
        if (remove) {
            g_quitPosted = false;
        }
        return true;
    }
    for (HWND__* w : Windows()) {
        if (w->needsPaint && (w->style & WS_VISIBLE) && Matches(hwnd, filterMin, filterMax, w, WM_PAINT)) {
            // Stays until the window is validated.
            MakeMessage(msg, w, WM_PAINT, 0, 0);
            return true;
        }
    }
    CheckTimers();
    for (Timer& t : g_timers) {
        if (t.pending && Matches(hwnd, filterMin, filterMax, t.hwnd, WM_TIMER)) {
            MakeMessage(msg, t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            if (remove) {
                t.pending = false;
            }
            return true;
        }
    }
    return false;
}

void ResetQueue() {
    g_queue.clear();
    g_quitPosted = false;
    g_quitCode = 0;
    g_timers.clear();
    g_nextThreadTimer = 1;
    std::memset(g_syncDown, 0, sizeof g_syncDown);
    std::memset(g_syncToggle, 0, sizeof g_syncToggle);
    std::memset(g_asyncDown, 0, sizeof g_asyncDown);
    g_altUsed = false;
}

}  // namespace posix

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        return FALSE;
    }
    return posix::TakeMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        return -1;
    }
    while (!posix::TakeMessage(msg, hwnd, filterMin, filterMax, true)) {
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
    return posix::CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr && !posix::IsLive(hwnd)) {
        return FALSE;
    }
    posix::Enqueue(hwnd, message, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return posix::CallProc(hwnd, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    g_quitPosted = true;
    g_quitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC callback) {
    if (hwnd != nullptr && !posix::IsLive(hwnd)) {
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

