// On Windows the program enters at WinMain; elsewhere main hands the arguments
// to the platform layer and leads into it.
#ifndef _WIN32
#include "app/scan_app.h"

int main(int argc, char** argv) {
    PosixStartup(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWNORMAL);
}
#endif
