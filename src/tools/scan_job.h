// orvale-scan's whole run: the window program's pipeline without a window,
// then the mesh and picture writers.
#pragma once

#include <string>

#include "tools/scan_options.h"

// Runs the scan that the options ask for and returns the exit status: 0 done,
// 1 bad input (one line on standard error said why), 130 stopped by a signal
// (SIGINT, SIGTERM, SIGHUP and the like). Frame files live in a private
// temporary directory that is gone when this returns, whichever way it returns.
int RunScan(const ScanOptions& options);
