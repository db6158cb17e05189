// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

// A path in an XDG base directory: relative under $variable, or under
// $HOME/homeDefault when that is unset or not absolute (relative values are
// ignored, as the XDG rules say). Empty when neither variable gives an
// absolute path. The variables' bytes are the names, whatever their encoding.
QString xdgPath(const char *variable, const QString &homeDefault, const QString &relative);

// The panel's own state directory for a start from the desktop menu:
// $XDG_STATE_HOME/sonvaro, or ~/.local/state/sonvaro when that is unset or
// not absolute (relative values are ignored, as the XDG rules say). Empty
// when neither variable gives an absolute path.
QString xdgSettingsDirectory();

// Makes path and any missing parents with mode 0700, so nobody else can
// read the settings. An existing directory is left as it is. On failure,
// error says which directory and what the system reported.
bool makeSettingsDirectory(const QString &path, QString &error);
