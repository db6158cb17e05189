// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_location.h"

#include "filename/file_name.h"

#include <QDir>

// Builds absolute paths below a base directory taken from the environment; xdgSettingsDirectory()
// is xdgPath() with the state directory's names filled in.
QString xdgPath(const char *variable, const QString &homeDefault, const QString &relative)
{
    const QString base = fileNameFromBytes(qgetenv(variable));
    // cleanPath() folds doubled slashes, so a base of "/data/" gives "/data/sonvaro" for the
    // settings directory.
    if (QDir::isAbsolutePath(base))
        return QDir::cleanPath(base + QLatin1Char('/') + relative);
    const QString home = fileNameFromBytes(qgetenv("HOME"));
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QLatin1Char('/') + homeDefault + QLatin1Char('/') + relative);
    return {};
}

QString xdgSettingsDirectory()
{
    return xdgPath("XDG_STATE_HOME", QStringLiteral(".local/state"), QStringLiteral("sonvaro"));
}
