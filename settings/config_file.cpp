// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/config_file.h"

#include "settings/settings_location.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <QFileInfo>

#include <cstring>
#include <exception>

// Reads and replaces a small settings file, reporting failure through the return value and
// problem. Both functions clear problem first, so after an empty read an empty problem means there
// was no file or no path. An empty path is no error when reading, but it is when writing.
std::optional<std::string> readConfigFile(const QString &path, std::size_t maxSize,
                                          QString &problem)
{
    problem.clear();
    if (path.isEmpty())
        return std::nullopt;
    // Through the name's own bytes: QFile would re-encode a name that is not
    // UTF-8 into another one.
    OutsideFile file = readOutsideFile(fileNameBytes(path), maxSize);
    if (file.status == OutsideFile::Status::Missing)
        return std::nullopt;
    if (file.status == OutsideFile::Status::NotRegular
        || file.status == OutsideFile::Status::Failed) {
        // The system's error text is used only for Failed; a file of the wrong type gets fixed
        // wording.
        problem = QStringLiteral("%1: %2").arg(
            displayFileName(path), file.status == OutsideFile::Status::Failed
                                       ? QString::fromLocal8Bit(std::strerror(file.error))
                                       : QStringLiteral("not a regular file"));
        return std::nullopt;
    }
    // Moved because a member of a local would otherwise be copied.
    return std::move(file.bytes);
}

bool writeConfigFile(const QString &path, const std::string &content, OldSettings old,
                     QString &problem)
{
    problem.clear();
    if (path.isEmpty()) {
        problem = QStringLiteral(
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return false;
    }
    // The folder must exist before the file is written.
    if (!makeSettingsDirectory(QFileInfo(path).path(), problem))
        return false;
    // writeSettingsFile's exceptions become false and a reason, as callers expect.
    try {
        writeSettingsFile(path, content, old, InPlacePadding::Comment);
    } catch (const std::exception &failure) {
        problem =
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
