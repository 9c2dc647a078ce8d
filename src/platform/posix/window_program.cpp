// The window program's terminal and display on POSIX.
#include "platform/window_program.h"

#include "internal.h"

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsSocket(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a Wayland client could reach a compositor: its socket is named by
// WAYLAND_DISPLAY (default wayland-0), relative to XDG_RUNTIME_DIR unless
// absolute. Where it could not, SDL's attempt only prints libwayland's
// complaint about XDG_RUNTIME_DIR before failing.
bool WaylandReachable() {
    std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty()) {
        name = "wayland-0";
    }
    if (name[0] == '/') {
        return IsSocket(name);
    }
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime.empty() || stat(runtime.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    return IsSocket(runtime + "/" + name);
}

}  // namespace

namespace window_program {

void Say(const std::string& text, bool toError) {
    std::FILE* stream = toError ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

bool DisplayAvailable(std::string* why) {
    // A driver the user named is taken as meant, the screenless ones too.
    const bool chosen = !Environment("SDL_VIDEODRIVER").empty();
    if (!chosen && !WaylandReachable()) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM");
    }
    const std::string display = Environment("DISPLAY");
    const std::string reason = display.empty() ? "DISPLAY is not set" : "cannot reach DISPLAY " + display;
    if (!posix::EnsureVideo()) {
        *why = "no display (" + reason + ")";
        return false;
    }
    if (posix::VideoIsNull() && !chosen) {
        // SDL fell back to a window nobody sees.
        *why = "no display (" + reason + ")";
        return false;
    }
    return true;
}

}  // namespace window_program
