// What the window program needs from the system beside the window API: words
// for the terminal it was started from, and whether a window can be seen.
#pragma once

#include <string>

namespace window_program {

// Writes text to standard output (or standard error) as it stands. On
// Windows a GUI program has none of its own unless the caller redirected
// them, so it writes to the console it was started from, if any.
void Say(const std::string& text, bool toError);

// Whether windows opened now would be seen: false with *why (a few words)
// when there is no display. On POSIX this is asked of SDL as a window would
// be opened; a driver without a screen counts as none unless SDL_VIDEODRIVER
// chose it. On Windows there is always one.
bool DisplayAvailable(std::string* why);

}  // namespace window_program
