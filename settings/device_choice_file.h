// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "settings/device_choice_format.h"

#include <QString>

// The file that keeps the user's device choices: devices.conf in
// $XDG_CONFIG_HOME/sonvaro, or ~/.config/sonvaro when that is unset or not
// absolute. Empty when neither variable gives an absolute path.
QString deviceChoicesPath();

// Reads the choices. A missing file is no choice yet and no problem; a file
// that cannot be read or parsed gives no choices and, in problem, one line
// saying which file and what is wrong with it.
DeviceChoices readDeviceChoices(const QString &path, QString &problem);

// Replaces the file in one step, making its folder (0700) when missing.
// Returns false with the reason in problem when it cannot.
bool writeDeviceChoices(const QString &path, const DeviceChoices &choices, QString &problem);
