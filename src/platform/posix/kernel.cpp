// Kernel services: memory blocks, time, the command line, the module path and
// the formatter; also the start-up hook and the termination signals.
#include "internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool g_virtualClock = false;
DWORD g_virtualNow = 0;

volatile sig_atomic_t g_terminate = 0;

std::string g_commandLineText;
std::vector<char> g_commandLine(1, '\0');  // writable, as callers split it in place

// Any non-null value stands for the program's own module.
char g_moduleTag;

DWORD RealMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

// One argument as the Windows runtime would read it back: quoted when it holds
// blanks or quotes or is empty; backslashes before a quote doubled.
std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // they stand before the closing quote
    out += '"';
    return out;
}

// The first signal asks for the end; later ones while the program is ending
// change nothing, so the clean-up that the first one started runs to its end.
void OnTerminateSignal(int signalNumber) {
    if (!g_terminate) {
        g_terminate = signalNumber;
    }
}

// ---- wsprintfA
class BoundedText {
public:
    explicit BoundedText(char* buffer) : buffer_(buffer) {}
    void Put(char c) {
        if (length_ < kLimit) {
            buffer_[length_++] = c;
        }
    }
    void Put(const char* text, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            Put(text[i]);
        }
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i) {
            Put(c);
        }
    }
    int Finish() {
        buffer_[length_] = '\0';
        return static_cast<int>(length_);
    }

private:
    static constexpr size_t kLimit = 255;  // the callers' buffers hold 256 bytes
    char* buffer_;
    size_t length_ = 0;
};

struct Conversion {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    int precision = -1;
};

void PutPadded(BoundedText& out, const Conversion& field, const char* prefix, const char* body, size_t bodyLength,
               bool numeric) {
    size_t prefixLength = std::strlen(prefix);
    int zeros = 0;
    if (numeric && field.precision > static_cast<int>(bodyLength)) {
        zeros = field.precision - static_cast<int>(bodyLength);
    }
    int content = static_cast<int>(prefixLength + bodyLength) + zeros;
    int pad = field.width > content ? field.width - content : 0;
    if (field.left) {
        out.Put(prefix, prefixLength);
        out.Repeat('0', zeros);
        out.Put(body, bodyLength);
        out.Repeat(' ', pad);
    } else if (field.zero && numeric && field.precision < 0) {  // texts pad with blanks
        out.Put(prefix, prefixLength);
        out.Repeat('0', pad + zeros);
        out.Put(body, bodyLength);
    } else {
        out.Repeat(' ', pad);
        out.Put(prefix, prefixLength);
        out.Repeat('0', zeros);
        out.Put(body, bodyLength);
    }
}

void PutUnsigned(BoundedText& out, const Conversion& field, const char* sign, uint32_t value, unsigned base, bool upper) {
    char digits[16];
    size_t n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[value % base];
        value /= base;
    } while (value != 0);
    char body[16];
    for (size_t i = 0; i < n; ++i) {
        body[i] = digits[n - 1 - i];
    }
    PutPadded(out, field, sign, body, n, true);
}

}  // namespace

namespace posix {

DWORD Now() { return g_virtualClock ? g_virtualNow : RealMilliseconds(); }

bool VirtualClockOn() { return g_virtualClock; }

void SetVirtualClock(bool on) {
    if (on && !g_virtualClock) {
        g_virtualNow = 0;
    }
    g_virtualClock = on;
}

void AdvanceVirtualClock(DWORD milliseconds) { g_virtualNow += milliseconds; }

bool TerminateRequested() { return g_terminate != 0; }
void RequestTerminate() {
    if (!g_terminate) {
        g_terminate = SIGTERM;
    }
}

void ResetKernel() {
    g_virtualClock = false;
    g_virtualNow = 0;
    g_terminate = 0;
}

}  // namespace posix

// ---------------------------------------------------------------- memory
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    // Fixed blocks only: the handle is the address. A zero-byte request still
    // gets a block of its own.
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    return block;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    std::free(memory);
    return nullptr;
}

// ---------------------------------------------------------------- time
void WINAPI Sleep(DWORD milliseconds) {
    if (g_virtualClock) {
        g_virtualNow += milliseconds;
        return;
    }
    timespec wait;
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        if (g_terminate) {
            return;  // the pump that follows will end the stage
        }
    }
}

DWORD WINAPI GetTickCount(void) { return posix::Now(); }

// ---------------------------------------------------------------- process
void PosixStartup(int argc, char** argv) {
    g_commandLineText.clear();
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            g_commandLineText += ' ';
        }
        g_commandLineText += QuoteArgument(argv[i] ? argv[i] : "");
    }
    g_commandLine.assign(g_commandLineText.begin(), g_commandLineText.end());
    g_commandLine.push_back('\0');

    // Every signal whose default would end the process without its clean-up
    // ends the run as a confirmed close does. One that was ignored when the
    // program started (nohup, a shell's background job) stays ignored. A
    // closed pipe makes the write fail instead of ending the process.
    for (int signalNumber : posix::kEndingSignals) {
        struct sigaction current;
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnTerminateSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

LPSTR WINAPI GetCommandLineA(void) { return g_commandLine.data(); }

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) {
        return reinterpret_cast<HMODULE>(&g_moduleTag);
    }
    return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr && module != reinterpret_cast<HMODULE>(&g_moduleTag)) {
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    path[length] = '\0';
    if (static_cast<DWORD>(length) >= size) {
        // Cut to fit, terminated, and the full size reported as Windows does.
        std::memcpy(buffer, path, size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, path, static_cast<size_t>(length) + 1);
    return static_cast<DWORD>(length);
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                                PULARGE_INTEGER totalFree) {
    struct statvfs info;
    if (statvfs(directory != nullptr && directory[0] != '\0' ? directory : ".", &info) != 0) {
        return FALSE;
    }
    const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (freeToCaller != nullptr) {
        freeToCaller->QuadPart = unit * info.f_bavail;
    }
    if (total != nullptr) {
        total->QuadPart = unit * info.f_blocks;
    }
    if (totalFree != nullptr) {
        totalFree->QuadPart = unit * info.f_bfree;
    }
    return TRUE;
}

// ---------------------------------------------------------------- formatting
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    BoundedText out(buffer);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Put('%');
            continue;
        }
        Conversion field;
        for (;; ++p) {
            if (*p == '-') {
                field.left = true;
            } else if (*p == '0') {
                field.zero = true;
            } else if (*p == '#') {
                field.alternate = true;
            } else {
                break;
            }
        }
        while (*p >= '0' && *p <= '9') {
            field.width = field.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            field.precision = 0;
            while (*p >= '0' && *p <= '9') {
                field.precision = field.precision * 10 + (*p++ - '0');
            }
        }
        // Size prefixes: 'l' is 32 bits as on Windows, 'h' 16 bits.
        bool half = false;
        if (*p == 'l') {
            ++p;
        } else if (*p == 'h') {
            half = true;
            ++p;
        }
        switch (*p) {
        case 'd':
        case 'i': {
            int32_t value = va_arg(args, int);
            if (half) {
                value = static_cast<int16_t>(value);
            }
            uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            PutUnsigned(out, field, value < 0 ? "-" : "", magnitude, 10, false);
            break;
        }
        case 'u': {
            uint32_t value = va_arg(args, unsigned int);
            if (half) {
                value = static_cast<uint16_t>(value);
            }
            PutUnsigned(out, field, "", value, 10, false);
            break;
        }
        case 'x':
        case 'X': {
            uint32_t value = va_arg(args, unsigned int);
            if (half) {
                value = static_cast<uint16_t>(value);
            }
            bool upper = *p == 'X';
            const char* prefix = field.alternate ? (upper ? "0X" : "0x") : "";  // zero included
            PutUnsigned(out, field, prefix, value, 16, upper);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            PutPadded(out, field, "", &c, 1, false);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr) {
                text = "(null)";
            }
            size_t length = std::strlen(text);
            if (field.precision >= 0 && static_cast<size_t>(field.precision) < length) {
                length = static_cast<size_t>(field.precision);
            }
            PutPadded(out, field, "", text, length, false);
            break;
        }
        case '\0':
            --p;  // a lone '%' at the end prints nothing
            break;
        default:
            out.Put(*p);  // an unknown type stands for itself
            break;
        }
    }
    va_end(args);
    return out.Finish();
}
