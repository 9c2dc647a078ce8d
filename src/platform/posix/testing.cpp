// The testing interface's clock, reset and termination; the window parts live
// beside the windows, the video device's beside the device.
#include "internal.h"
#include "layer_state.h"
#include "testing.h"

namespace posix_testing {

void Reset() {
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
