// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/startup_id.h"

// Built without XCB: a panel on X11 raises its window without the startup id.

void useStartupId(QWidget *, const QByteArray &) {}
