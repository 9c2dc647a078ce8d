// The window program's terminal and display on Windows.
#include "platform/window_program.h"

#include <windows.h>

#include <string>

namespace {

// GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on failure;
// CreateFileA fails with the latter.
bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

namespace window_program {

void Say(const std::string& text, bool toError) {
    const DWORD which = toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE handle = GetStdHandle(which);
    bool opened = false;
    // The parent's console is attached only when there is no usable handle, so redirected output
    // still goes to its file or pipe.
    if (!Usable(handle) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        handle = GetStdHandle(which);
        if (!Usable(handle)) {
            handle = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 0, nullptr);
            opened = Usable(handle);
        }
    }
    if (!Usable(handle)) {
        return;
    }
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // Only a handle opened here is closed; one from GetStdHandle belongs to the process.
    if (opened) {
        CloseHandle(handle);
    }
}

bool DisplayAvailable(std::string*) { return true; }

}  // namespace window_program
