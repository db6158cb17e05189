// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// The signals that end a session (SIGTERM, SIGHUP, SIGINT), turned into a
// descriptor that becomes readable, so the end runs in the event loop and
// not in a signal handler. Once an end has begun, further end signals are
// ignored.

// The descriptor to watch, or -1 with the reason in error.
int installEndSignals(std::string &error);
// Reads what the signals left, so the descriptor is quiet again.
void drainEndSignals(int readFd);
// The end has begun: later signals are ignored, also after uninstall.
void markEnding();
// Back to the system's handling (or to ignoring, once ending); closes the
// descriptors.
void uninstallEndSignals(int readFd);
