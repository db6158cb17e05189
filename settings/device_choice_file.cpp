// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/device_choice_file.h"

#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

QString deviceChoicesPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/devices.conf"));
}

DeviceChoices readDeviceChoices(const QString &path, QString &problem)
{
    problem.clear();
    if (path.isEmpty())
        return {};
    // Through the name's own bytes: QFile would re-encode a name that is not
    // UTF-8 into another one.
    const OutsideFile file = readOutsideFile(fileNameBytes(path), kDeviceChoicesMaxSize);
    if (file.status == OutsideFile::Status::Missing)
        return {};
    if (file.status == OutsideFile::Status::NotRegular
        || file.status == OutsideFile::Status::Failed) {
        problem = QStringLiteral("%1: %2").arg(
            displayFileName(path), file.status == OutsideFile::Status::Failed
                                       ? QString::fromLocal8Bit(std::strerror(file.error))
                                       : QStringLiteral("not a regular file"));
        return {};
    }
    const std::string &content = file.bytes;
    const DeviceChoicesReading reading = parseDeviceChoices(content);
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(displayFileName(path),
                                               QString::fromStdString(reading.problem));
    return reading.choices;
}

bool writeDeviceChoices(const QString &path, const DeviceChoices &choices, QString &problem)
{
    problem.clear();
    if (path.isEmpty()) {
        problem = QStringLiteral(
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return false;
    }
    if (!makeSettingsDirectory(QFileInfo(path).path(), problem))
        return false;
    // The user's own lines and comments are carried over; a file that cannot
    // be read as text is kept as a backup before the new one takes its place.
    const OutsideFile old = readOutsideFile(fileNameBytes(path), kDeviceChoicesMaxSize);
    const bool carried = old.ok() && old.bytes.find('\0') == std::string::npos;
    const bool fresh = old.status == OutsideFile::Status::Missing;
    try {
        writeSettingsFile(
            path, carried ? updateDeviceChoices(old.bytes, choices) : formatDeviceChoices(choices),
            carried || fresh ? OldSettings::Discard : OldSettings::Keep, InPlacePadding::Comment);
    } catch (const std::exception &failure) {
        problem =
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
