// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// A file name on Linux is bytes, in no particular encoding. Qt decodes them
// as UTF-8 and replaces what does not decode, so a folder named "caf\xe9"
// (Latin-1) would come back as another name. These keep every byte: each
// byte of a sequence that is not valid UTF-8 is held as the lone surrogate
// U+DC80 + byte, which no valid UTF-8 decodes to, and given back as that
// byte.

QString fileNameFromBytes(const QByteArray &bytes);
QByteArray fileNameBytes(const QString &name);

// The name for a message: as it is where it is valid UTF-8 and printable,
// with each other byte (a control byte such as ESC or NUL, a byte that is
// not UTF-8) written as \xNN, so that printing it cannot drive a terminal.
QString displayFileName(const QString &name);
// The same for any bytes from outside (a process name, a file's content).
std::string displayBytes(const std::string &bytes);
