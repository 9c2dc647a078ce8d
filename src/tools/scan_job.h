// orvale-scan's whole run: the window program's pipeline without a window,
// then the mesh and picture writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scan_options.h"

// Runs the scan that the options ask for and returns the exit status: 0 done,
// 1 bad input (one line on standard error said why), 130 stopped by a signal
// (SIGINT, SIGTERM, SIGHUP and the like). Frame files live in a private temporary directory that is gone
// when this returns, whichever way it returns.
int RunScan(const ScanOptions& options);

// A 256 x 256 map picture, QVR1 or PNG (told apart by their first bytes), as
// 16-bit pixels in the frame buffer's format, element V * 256 + U with row V
// counted from the top of the picture.
bool LoadMapPicture(const std::string& path, std::vector<uint16_t>* map, std::string* error);
