// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

// The permission bits of path (07777 of st_mode), or -1 when it cannot be
// looked at.
int fileMode(const QString &path);
