#pragma once

// Dispatches every waiting window message without blocking: 0 when the quit
// message was taken, else 1. Every long stage calls it between units of work
// and treats 0 as the end of its work.
int PumpMessages();
