// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "main/start_hooks.h"

void applyStartHooks(StartOptions &) {}

void installStartHooks(QApplication &) {}
