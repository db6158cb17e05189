// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The panel's properties (as GetAll gives them) in the window's words, one
// control a line: "volume -20 dB", "bass +8 dB", "left step 5 of 31",
// "input 2", "loudness off", "remote off", "connected COM2 /dev/ttyUSB0".
QStringList stateLines(const QVariantMap &state);
// Only the lines of the properties in `changed`; the remote's line when
// RemoteEnabled or RemoteAddress changed and the connection line when
// Connected, Port or Device did (both from the whole `state`).
QStringList changedLines(const QVariantMap &changed, const QVariantMap &state);
// The line of one control: "volume -20 dB".
QString controlLine(const QString &property, const QVariantMap &state);
// One JSON object on one line, keys as sonvaro-ctl's words, with the
// members of extra beside them.
QString stateJson(const QVariantMap &state, const QJsonObject &extra = {});
