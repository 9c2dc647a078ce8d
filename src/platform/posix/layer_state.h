// State that the kernel, window and testing pieces of the POSIX layer share:
// the clock, the termination flag and the resets. Nothing outside
// src/platform/posix includes this.
#pragma once

#include <string>

#include "winapi.h"

namespace posix {

// ---- clock
bool VirtualClockOn();
void SetVirtualClock(bool on);
void AdvanceVirtualClock(DWORD milliseconds);

// ---- termination (SIGINT, SIGTERM or the testing interface)
bool TerminateRequested();
void RequestTerminate();
void ClearTerminate();

// ---- kernel state back to its start (clock real, flag clear)
void ResetKernel();

// Where the single-instance locks live; empty for the per-user default. Test
// programs running side by side each keep their own, so one test's window is
// not another's "running copy".
void SetClassLockDirectory(const std::string& directory);

// ---- the windows' testing hooks (window.cpp)
void SetScreenSizeOverride(int width, int height);
void SetLowResolutionModeOverride(int hasMode);

}  // namespace posix

namespace posix {

// A key as Windows reports it: the virtual key in wParam, the side-specific
// key that GetKeyState also answers (0 when the key has no sides), and the
// scan code with its extended flag for lParam.
struct KeyInfo {
    BYTE virtualKey;
    BYTE sidedKey;
    BYTE scanCode;
    bool extended;
};
// False for keys that have no Windows counterpart.
bool LookupKey(int sdlKeycode, KeyInfo* info);

}  // namespace posix
