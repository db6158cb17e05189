// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

struct StartOptions;
class QApplication;

// What a test of the whole program may change in a start: where the
// on-board ports and the stable by-id names are looked for, and answers for
// the device chooser. The shipped sonvaro links no_start_hooks.cpp, which
// changes nothing; only the test build of the panel (tests/panel) links
// hooks that do.

// Before the command line is read.
void applyStartHooks(StartOptions &options);
// Once the application object exists, before the start shows anything.
void installStartHooks(QApplication &app);
