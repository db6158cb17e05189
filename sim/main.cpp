// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app_info.h"
#include "sim/device_loop.h"
#include "sim/exclusive_release.h"
#include "sim/options.h"
#include "sim/port_link.h"
#include "sim/pty_pair.h"
#include "sim/signal_pipe.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Whoever starts us (a script, the tests) waits for the path line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const Options options = parseOptions(argc, argv);
    // Tested before help and version, so a bad argument wins over both. Status 2 means a bad
    // command line, 1 a failed setup.
    if (!options.error.empty()) {
        std::fprintf(stderr, "sonvaro-sim: %s\n%s", options.error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("sonvaro-sim " SONVARO_APP_VERSION);
        return 0;
    }

    std::string error;
    // Before the link exists, so a signal can never leave it behind.
    SignalPipe signals;
    if (!signals.install(error)) {
        std::fprintf(stderr, "sonvaro-sim: %s\n", error.c_str());
        return 1;
    }
    PtyPair pty;
    if (!pty.open(error)) {
        std::fprintf(stderr, "sonvaro-sim: %s\n", error.c_str());
        return 1;
    }
    PortLink link;
    if (!options.linkPath.empty() && !link.create(options.linkPath, pty.slavePath(), error)) {
        std::fprintf(stderr, "sonvaro-sim: %s\n", error.c_str());
        return 1;
    }

    ExclusiveRelease release;
    if (!release.start(pty.slavePath(), pty.slaveFd(), error)) {
        std::fprintf(stderr, "sonvaro-sim: %s\n", error.c_str());
        return 1;
    }

    // Printed last, so whoever reads it finds the link and the close watch already in place.
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    return runDevice(pty.masterFd(), signals.readFd(), release);
}
