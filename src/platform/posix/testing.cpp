// The testing interface's clock, reset and termination; the window parts live
// beside the windows, the video device's beside the device.
#include "internal.h"
#include "testing.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_lockDirectory;

void RemoveLockDirectory() { rmdir(g_lockDirectory.c_str()); }

}  // namespace

namespace posix_testing {

void Reset() {
    if (g_lockDirectory.empty()) {
        // This test program's own single-instance locks; a child it forks
        // shares them.
        g_lockDirectory = "/tmp/winclass-tests-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
        mkdir(g_lockDirectory.c_str(), 0700);
        std::atexit(RemoveLockDirectory);
    }
    posix::SetClassLockDirectory(g_lockDirectory);
    posix::ResetMci();
    posix::ResetWindows();
    posix::ResetGdi();
    posix::ResetKernel();
}

void UseVirtualClock(bool on) { posix::SetVirtualClock(on); }

void AdvanceClock(DWORD milliseconds) {
    if (posix::VirtualClockOn()) {
        posix::AdvanceVirtualClock(milliseconds);
    }
}

void RaiseTerminate() { posix::RequestTerminate(); }

}  // namespace posix_testing
