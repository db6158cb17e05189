// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>

class QWidget;

// X11's part of desktop_activation.h, for a top-level window that was just
// brought forward: its _NET_STARTUP_ID, an activation at the time the id
// carries ("..._TIME<server time>"), and the startup sequence's "remove"
// message. Does nothing on another platform or without X11 support.
void useStartupId(QWidget *window, const QByteArray &startupId);
