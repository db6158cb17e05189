// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_location.h"

#include "filename/file_name.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool makeSettingsDirectory(const QString &path, QString &error)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    // From the top down: each missing level gets 0700, not the umask's mode.
    QString level;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        level += QLatin1Char('/') + part;
        const QByteArray name = fileNameBytes(level);
        if (::mkdir(name.constData(), 0700) == 0) {
            // The umask could have taken the owner's bits too.
            ::chmod(name.constData(), 0700);
            continue;
        }
        const int failure = errno;
        struct stat info
        {
        };
        if (failure == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        error =
            QStringLiteral("cannot create the settings directory %1: %2")
                .arg(displayFileName(level),
                     QString::fromLocal8Bit(std::strerror(failure == EEXIST ? ENOTDIR : failure)));
        return false;
    }
    return true;
}
