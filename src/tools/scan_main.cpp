// orvale-scan: the scan pipeline from the command line, without a window.
#include <cstdio>
#include <new>
#include <string>

#include "common/version.h"
#include "platform/tool_support.h"
#include "tools/scan_job.h"
#include "tools/scan_options.h"

int main(int argc, char** argv) {
    tool_support::StartConsoleProgram(argc, argv);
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
    // Whichever method runs, the frame folders of earlier runs that were
    // killed go now rather than wait for the next grid scan.
    tool_support::RemoveStaleTemporaryDirectories("orvale-scan-");
    // Memory runs out as one line, not as an abort.
    try {
        return RunScan(options);
    } catch (const std::bad_alloc&) {
        std::fputs("orvale-scan: out of memory\n", stderr);
        return 1;
    }
}
