// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

struct Options
{
    bool help = false;
    bool version = false;
    std::string linkPath;  // empty: no link
    std::string error;     // non-empty: the command line was not understood
};

Options parseOptions(int argc, char **argv);

extern const char *const kUsage;
