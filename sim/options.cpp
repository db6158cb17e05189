// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/options.h"

#include <cstring>

// Holds the usage text and turns the command line into an Options value. parseOptions() walks the
// arguments once from left to right and stops at the first error, returning it beside whatever was
// set before, so a caller has to look at the error first. Help and version only set flags;
// arguments after them are still checked.
const char *const kUsage =
    "Usage: sonvaro-sim [--link PATH]\n"
    "\n"
    "Simulates the audio processor on a pseudo-terminal. The first line of\n"
    "output is the device path to open in the panel; after it, one line per\n"
    "byte received: the byte, what it sets, and the whole device state.\n"
    "Numbers 0-255 (decimal or 0x..) typed on standard input are sent to the\n"
    "panel, one byte each. SIGINT, SIGTERM or SIGHUP ends the simulation.\n"
    "\n"
    "  --link PATH  also make a symbolic link PATH to the device, so the panel\n"
    "               can keep one port name across runs; removed at exit\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
            continue;
        }
        // The next argument is taken as the path whatever it looks like: "--link --help" sets the
        // path to "--help". When the option is repeated with a path, the last one wins.
        if (std::strcmp(arg, "--link") == 0 && i + 1 < argc) {
            options.linkPath = argv[++i];
        } else if (std::strncmp(arg, "--link=", 7) == 0) {
            options.linkPath = arg + 7;
        } else if (std::strcmp(arg, "--link") != 0) {
            options.error = std::string("unknown argument '") + arg + "'";
            return options;
        }
        if (options.linkPath.empty()) {
            options.error = "--link needs a path";
            return options;
        }
    }
    return options;
}
