// orvale-scan: the scan pipeline from the command line, without a window.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/version.h"
#include "platform/platform.h"
#include "tools/scan_job.h"
#include "tools/scan_options.h"

int main(int argc, char** argv) {
#ifndef _WIN32
    // The platform reports its message boxes on standard error instead of
    // showing them when it has no display: this program never has one.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PosixStartup(argc, argv);
#endif
    ScanOptions options;
    std::string error;
    switch (ParseScanOptions(argc, argv, &options, &error)) {
    case ParseOutcome::Help:
        std::fputs(ScanHelpText(), stdout);
        return 0;
    case ParseOutcome::Version:
        std::printf("orvale-scan %s\n", OrvaleVersion());
        return 0;
    case ParseOutcome::UsageError:
        std::fprintf(stderr, "orvale-scan: %s (see orvale-scan --help)\n", error.c_str());
        return 2;
    case ParseOutcome::Run:
        break;
    }
    return RunScan(options);
}
