// On Windows the program enters at WinMain; elsewhere main hands the arguments
// to the platform layer and leads into it.
#ifndef _WIN32
#include "app/scan_app.h"

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
    PosixStartup(argc, argv);
    // Memory that runs out where the program does not look is one line, and
    // the frame files go as the stack unwinds.
    try {
        return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    } catch (const std::bad_alloc&) {
        std::fputs("orvale: out of memory\n", stderr);
        return 1;
    }
}
#else
#include "app/scan_app.h"

// WinMain lives in the core library, and the runtime's reference to it comes
// after that library on the link line; this one makes the linker take it.
int(WINAPI* orvaleEntry)(HINSTANCE, HINSTANCE, LPSTR, int) = WinMain;
#endif
