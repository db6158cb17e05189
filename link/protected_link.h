// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

#include <string>

// The kernel's protected-symlinks rule, applied to a device path whether or
// not the machine has fs.protected_symlinks on: a symlink in a sticky,
// world-writable folder (/tmp) is followed only when it belongs to this user
// or to the folder's owner. Otherwise anyone could plant a link there that
// makes the panel take another user's tty and write the device's state into
// it. Returns why the path is not followed, or "" when it may be opened.
std::string protectedLinkRefusal(const QString &devicePath);
