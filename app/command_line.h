// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "app/start_device.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the command line leaves for the window to do.
struct StartOptions
{
    QString settingsDirectory;  // empty: "text.txt" in the working directory
    DeviceChooserOptions chooser;
    // Every source of the ports' devices, the environment's included.
    PortDevices devices;
    // --web-remote: switch the web remote on at this port; -1 for the one
    // remembered (8480 when none is).
    std::optional<int> webRemotePort;
};

// Sets the program's name, version and desktop id, then reads the command
// line. Everything that ends the program without a window is done here and
// its exit status returned: --help and --version (stdout, 0), --list-ports
// (0), a usage error (one line naming it and a hint on stderr, 2) and a
// settings directory that cannot be made (stderr, 1). No application object
// exists yet, so none of these needs a display. Otherwise the port and
// logging options, SONVARO_COMn and the remembered device choices are added
// to options.devices, the rest of options is filled in and nothing
// returned. What options held before (a test build's folders) is kept.
std::optional<int> handleCommandLine(int argc, char *argv[], StartOptions &options);

// The usage error handleCommandLine() would report for these arguments (the
// program's name first), or empty: the reading alone, without any of its
// effects.
QString commandLineUsageProblem(const QStringList &arguments);
