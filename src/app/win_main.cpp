#include "app/app_window.h"
#include "app/command_line.h"
#include "app/pump.h"
#include "app/scan_app.h"
#include "common/version.h"
#include "platform/window_program.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "Usage: orvale VIDEO\n"
    "  or:  orvale --help | --version\n"
    "Scan VIDEO, a 320 x 240 video of an object turning once on a turntable,\n"
    "into a mesh and show it in a 320 x 240 window drawn by its own rasteriser.\n"
    "\n"
    "The object should be bright on a dark background, the turntable's axis at\n"
    "the middle column. The window shows each frame as it is captured, then the\n"
    "percentage done in its title, then the model: upside down at first; hold\n"
    "the left button or Enter to roll it upright (half a turn).\n"
    "\n"
    "Controls:\n"
    "  left button, Enter (held)   roll the model in the plane of the screen\n"
    "  right button, Space (held)  turn it about the screen's vertical axis\n"
    "  Down arrow                  flat shading or wireframe\n"
    "  Alt+Enter                   full screen and back\n"
    "  Esc (held)                  end capturing or sampling early\n"
    "  close box                   asks, in Japanese, whether to quit\n"
    "\n"
    "The video is the last argument. The frames are kept as 0000.tmp,\n"
    "0001.tmp, ... in the current directory while it runs, and removed after.\n"
    "Only one copy runs at a time. orvale-scan(1) makes mesh files without\n"
    "a window.\n"
    "\n"
    "Options:\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 once closed (or when a copy is already running), 1 when\n"
    "there is no display.\n";

}  // namespace

WORD RegisterAppWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_BYTEALIGNCLIENT | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = AppWindowProc;
    windowClass.cbClsExtra = 0;
    // The window object's pointer: 4 bytes on a 32-bit system, 8 on a 64-bit one.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = "Quilm";
    return RegisterClassA(&windowClass);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand) {
    // Words for the terminal only when asked for alone: after other words
    // they name a video like any other last argument.
    const std::vector<std::string> arguments = CommandLineArguments(GetCommandLineA());
    if (arguments.size() == 1 && arguments[0] == "--help") {
        window_program::Say(kHelp, false);
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        window_program::Say(std::string("orvale ") + OrvaleVersion() + "\n", false);
        return 0;
    }
    // One copy at a time; a second one ends at once.
    if (FindWindowA("Quilm", nullptr) != nullptr) {
        window_program::Say("orvale: Orvale is already running\n", true);
        return 0;
    }
    std::string why;
    if (!window_program::DisplayAvailable(&why)) {
        window_program::Say("orvale: cannot open a window: " + why + "\n", true);
        return 1;
    }
    g_instance = instance;
    g_showCommand = showCommand;
    if (previousInstance == nullptr && RegisterAppWindowClass(instance) == 0) {
        std::exit(0);
    }

    AppWindow window("Orvale");
    if (!PumpMessages()) {
        return 0;
    }
    ScanApp app(&window);
    app.Run();

    // After a failed scan the black window idles until the user closes it.
    while (!window.quitRequested) {
        if (!PumpMessages()) {
            break;
        }
        Sleep(100);
    }
    return 0;
}
