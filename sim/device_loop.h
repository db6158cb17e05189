// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

class ExclusiveRelease;

// Serves the device until a signal that ends it arrives on stopFd (one byte
// per signal; SIGCONT only wakes it). Returns the exit status.
int runDevice(int masterFd, int stopFd, ExclusiveRelease &release);
