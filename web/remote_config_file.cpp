// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/remote_config_file.h"

#include "settings/config_file.h"
#include "settings/settings_location.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <optional>
#include <string>

QString remoteConfigPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/remote.conf"));
}

RemoteConfig readRemoteConfig(const QString &path, QString &problem)
{
    const std::optional<std::string> content = readConfigFile(path, kRemoteConfigMaxSize, problem);
    if (!content)
        return {};
    const RemoteConfigReading reading = parseRemoteConfig(*content);
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(displayFileName(path),
                                               QString::fromStdString(reading.problem));
    return reading.config;
}

bool writeRemoteConfig(const QString &path, const RemoteConfig &config, QString &problem)
{
    // A file the panel did not write this way may hold the user's own
    // words: it is kept as a backup before the new one takes its place.
    const OutsideFile old = readOutsideFile(fileNameBytes(path), kRemoteConfigMaxSize);
    bool ours = old.status == OutsideFile::Status::Missing;
    if (old.ok()) {
        const RemoteConfigReading reading = parseRemoteConfig(old.bytes);
        ours = reading.ok && formatRemoteConfig(reading.config) == old.bytes;
    }
    return writeConfigFile(path, formatRemoteConfig(config),
                           ours ? OldSettings::Discard : OldSettings::Keep, problem);
}
