// The testing interface's clock, reset and termination; the window parts live
// beside the windows. Weak stand-ins keep the layer linkable while a piece
// that defines the real hooks is absent.
#include "internal.h"
#include "layer_state.h"
#include "testing.h"

namespace posix {

__attribute__((weak)) void ResetGdi() {}
__attribute__((weak)) void ResetMci() {}
__attribute__((weak)) void MciPump() {}
__attribute__((weak)) bool MciPlaying() { return false; }

}  // namespace posix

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
