// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or "<no file>" when it cannot be read: a comparison then
// shows that the file is missing rather than empty.
QByteArray fileContents(const QString &path);

// Replaces the file's contents, making its folder first if need be; false
// unless every byte was written.
bool writeFile(const QString &path, const QByteArray &contents);
