// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The status a GET of target (with "?code=...") gets from 127.0.0.1 at port:
// 200, 403, ...; 0 when nothing listens there or no status line came in
// time. The event loop runs while it waits, so a server in the test's own
// process answers meanwhile.
int httpStatus(quint16 port, const QByteArray &target, int timeoutMs = 5000);
