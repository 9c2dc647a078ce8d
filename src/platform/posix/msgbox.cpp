// Message boxes: SDL's own box on a thread of its own while the program's
// windows go on being painted, a line on standard error without a display, or
// the testing interface's answer.
#include "internal.h"
#include "testing.h"

#include <SDL.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace {

int g_boxAnswer = 0;
std::function<int(const posix_testing::MessageBoxRecord&)> g_boxAnswerWith;
std::vector<posix_testing::MessageBoxRecord> g_boxes;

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
    while (posix::TakeMessage(&msg, nullptr, 0, 0, true)) {
        if (msg.message == WM_QUIT) {
            if (!posix::TerminateRequested()) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the program's own loop
            }
            return;
        }
        bool input = (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP) ||
                     (msg.message >= WM_MOUSEMOVE && msg.message <= WM_MBUTTONUP) || msg.message == WM_CLOSE;
        if (input && msg.hwnd == owner) {
            continue;
        }
        DispatchMessageA(&msg);
        if (msg.message == WM_PAINT && posix::IsLive(msg.hwnd) && msg.hwnd->needsPaint) {
            return;  // a procedure that does not validate: try again next round
        }
    }
}

// SDL shows the box from a process it forks (or a program it starts from
// one). That process is a copy of this one, holding its files and its signal
// handlers: left alone it would hold the single-instance lock, shrug off the
// signals that end the program, and outlive the program. A fork made by the
// box's thread is therefore told apart: the child gives up the locks, takes
// the ending signals' defaults, is ended with the program, and leaves its id
// where the program can end it.
thread_local bool t_boxThread = false;
pid_t g_boxParent = 0;
std::atomic<pid_t>* g_boxChild = nullptr;  // in memory shared with the child

void BeforeFork() {
    if (t_boxThread) {
        g_boxParent = getpid();
    }
}

void InBoxChild() {
    if (!t_boxThread) {
        return;
    }
    posix::CloseClassLocksInChild();
    for (int signalNumber : posix::kEndingSignals) {
        signal(signalNumber, SIG_DFL);
    }
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_boxParent) {
        _exit(1);  // the program ended before the hook ran
    }
#endif
    if (g_boxChild != nullptr) {
        g_boxChild->store(getpid());
    }
}

void PrepareBoxProcesses() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* shared = mmap(nullptr, sizeof(std::atomic<pid_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                            -1, 0);
        if (shared != MAP_FAILED) {
            g_boxChild = new (shared) std::atomic<pid_t>(0);
        }
        pthread_atfork(BeforeFork, nullptr, InBoxChild);
    });
    if (g_boxChild != nullptr) {
        g_boxChild->store(0);
    }
}

// The box runs on a thread of its own (it opens its own display connection)
// while this thread keeps the windows alive. A signal that ends the program
// closes the box: its process is ended, and the box reads as dismissed.
int ShowBoxModally(const SDL_MessageBoxData& data, HWND__* owner, int* pressed, bool* closedBySignal) {
    PrepareBoxProcesses();
    std::atomic<bool> done(false);
    int result = -1;
    std::thread box([&] {
        t_boxThread = true;
        result = SDL_ShowMessageBox(&data, pressed);
        done = true;
    });
    bool ended = false;
    while (!done) {
        ModalPump(owner);
        if (posix::TerminateRequested() && !ended && g_boxChild != nullptr) {
            pid_t child = g_boxChild->load();
            // Until the box's thread has seen its process end, the id is
            // still that process's own.
            if (child > 0 && !done) {
                kill(child, SIGKILL);
                ended = true;
            }
        }
        if (!done) {
            posix::WaitForEvents(10);
        }
    }
    box.join();
    *closedBySignal = ended;
    return result;
}

// The answer of a box that was closed without a button: as the Escape key
// would, or OK when alone.
int DismissedAnswer(UINT type) {
    return (type & 0xF) == MB_OKCANCEL ? IDCANCEL : (type & 0xF) == MB_YESNO ? 0 : IDOK;
}

}  // namespace

namespace posix {

void ResetMessageBoxes() {
    g_boxAnswer = 0;
    g_boxAnswerWith = nullptr;
    g_boxes.clear();
}

}  // namespace posix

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
    // A program that is ending shows no new box to wait on.
    if (posix::TerminateRequested() || !posix::EnsureVideo() || posix::VideoIsNull()) {
        PrintBox(captionShown, textShown);
        return posix::TerminateRequested() ? DismissedAnswer(type) : DefaultAnswer(type);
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
    data.window = posix::IsLive(owner) ? owner->sdl : nullptr;
    data.title = captionShown.c_str();
    data.message = textShown.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    bool closedBySignal = false;
    int shown = ShowBoxModally(data, posix::IsLive(owner) ? owner : nullptr, &pressed, &closedBySignal);
    if (closedBySignal || posix::TerminateRequested()) {
        return DismissedAnswer(type);
    }
    if (shown != 0) {
        PrintBox(captionShown, textShown);
        return DefaultAnswer(type);
    }
    if (pressed < 0) {
        return DismissedAnswer(type);
    }
    // Keys of the box released after it closed must not read as held here.
    if (posix::IsLive(owner) && owner->sdl) {
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    }
    return pressed;
}

namespace posix_testing {

void AnswerMessageBoxes(int answer) {
    g_boxAnswer = answer;
    g_boxAnswerWith = nullptr;
}

void AnswerMessageBoxesWith(std::function<int(const MessageBoxRecord&)> answer) { g_boxAnswerWith = std::move(answer); }

const std::vector<MessageBoxRecord>& MessageBoxes() { return g_boxes; }

void ClearMessageBoxes() { g_boxes.clear(); }

}  // namespace posix_testing
