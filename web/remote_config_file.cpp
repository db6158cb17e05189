// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/remote_config_file.h"

#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <QFileInfo>

#include <cstring>
#include <exception>

QString remoteConfigPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/remote.conf"));
}

RemoteConfig readRemoteConfig(const QString &path, QString &problem)
{
    problem.clear();
    if (path.isEmpty())
        return {};
    // Without blocking and within a bound, like every file the panel reads,
    // and through the name's own bytes.
    const OutsideFile file = readOutsideFile(fileNameBytes(path), kRemoteConfigMaxSize);
    if (file.status == OutsideFile::Status::Missing)
        return {};
    if (!file.ok() && file.status != OutsideFile::Status::TooLong) {
        problem = QStringLiteral("%1: %2").arg(
            displayFileName(path), file.status == OutsideFile::Status::Failed
                                       ? QString::fromLocal8Bit(std::strerror(file.error))
                                       : QStringLiteral("not a regular file"));
        return {};
    }
    const RemoteConfigReading reading = parseRemoteConfig(file.bytes);
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(displayFileName(path),
                                               QString::fromStdString(reading.problem));
    return reading.config;
}

bool writeRemoteConfig(const QString &path, const RemoteConfig &config, QString &problem)
{
    problem.clear();
    if (path.isEmpty()) {
        problem = QStringLiteral(
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return false;
    }
    if (!makeSettingsDirectory(QFileInfo(path).path(), problem))
        return false;
    // A file the panel did not write this way may hold the user's own
    // words: it is kept as a backup before the new one takes its place.
    const OutsideFile old = readOutsideFile(fileNameBytes(path), kRemoteConfigMaxSize);
    bool ours = old.status == OutsideFile::Status::Missing;
    if (old.ok()) {
        const RemoteConfigReading reading = parseRemoteConfig(old.bytes);
        ours = reading.ok && formatRemoteConfig(reading.config) == old.bytes;
    }
    try {
        // Comment lines pad a file written in place, which the reader skips.
        writeSettingsFile(path, formatRemoteConfig(config),
                          ours ? OldSettings::Discard : OldSettings::Keep,
                          InPlacePadding::Comment);
    } catch (const std::exception &failure) {
        problem =
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
