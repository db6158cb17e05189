// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The system's lock folder for serial devices, as the panel and the
// programs beside it use it, and the lock files a test's processes leave
// there.

// The folder where a new lock goes (/var/lock on Debian), or empty.
QString lockFolder();
// "LCK.." and the device path without "/dev/", every other "/" made "_".
QString lockFileName(const QString &devicePath);
QString lockFilePath(const QString &devicePath);

QByteArray lockContents(const QString &path);

// Removes the lock files in every lock folder whose pid is pid, and returns
// their paths: for a process of the test's own that was killed and so could
// not remove them itself. Call it only once that process is gone.
QStringList removeLocksOf(qint64 pid);
