// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/device_choice_file.h"

#include "settings/config_file.h"
#include "settings/settings_location.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <string>

QString deviceChoicesPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/devices.conf"));
}

DeviceChoices readDeviceChoices(const QString &path, QString &problem)
{
    const std::optional<std::string> content = readConfigFile(path, kDeviceChoicesMaxSize, problem);
    if (!content)
        return {};
    const DeviceChoicesReading reading = parseDeviceChoices(*content);
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(displayFileName(path),
                                               QString::fromStdString(reading.problem));
    return reading.choices;
}

bool writeDeviceChoices(const QString &path, const DeviceChoices &choices, QString &problem)
{
    // The user's own lines and comments are carried over; a file that cannot
    // be read as text is kept as a backup before the new one takes its place.
    const OutsideFile old = readOutsideFile(fileNameBytes(path), kDeviceChoicesMaxSize);
    const bool carried = old.ok() && old.bytes.find('\0') == std::string::npos;
    const bool fresh = old.status == OutsideFile::Status::Missing;
    return writeConfigFile(
        path, carried ? updateDeviceChoices(old.bytes, choices) : formatDeviceChoices(choices),
        carried || fresh ? OldSettings::Discard : OldSettings::Keep, problem);
}
