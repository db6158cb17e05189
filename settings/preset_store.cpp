// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/preset_store.h"

#include "filename/file_name.h"
#include "settings/preset_name.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include <QDir>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps presets as files in one folder and holds no list of them: names() and contains() read the
// folder anew at each call. Loading, saving and removing first go through pathOf(), which turns a
// name into a path or throws, so an unusable name fails before the disk is touched. An empty
// folder path is allowed and means there is nowhere to keep presets: listing then finds none, and
// the other operations throw.
std::string withoutCase(const std::string &name)
{
    std::string folded = name;
    // The lambda takes unsigned char because std::tolower() is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

}  // namespace

PresetStore::PresetStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString PresetStore::xdgFolder()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"), QStringLiteral("sonvaro/presets"));
}

QString PresetStore::pathOf(const std::string &name) const
{
    const std::optional<std::string> file = presetFileName(name);
    // With an empty folder the path built below would start at "/", in the root folder.
    if (!file || m_folder.isEmpty())
        throw SettingsError(kErrorInvalidFilename);
    return m_folder + QLatin1Char('/') + fileNameFromBytes(QByteArray::fromStdString(*file));
}

std::vector<std::string> PresetStore::names() const
{
    std::vector<std::string> found;
    if (m_folder.isEmpty())
        return found;
    const QByteArray folder = fileNameBytes(m_folder);
    DIR *listing = ::opendir(folder.constData());
    if (!listing) {
        // A folder not made yet simply has no presets; other errors, such as denied access, are
        // reported.
        if (errno == ENOENT)
            return found;
        throw SettingsError::fromErrno(errno);
    }
    while (const dirent *entry = ::readdir(listing)) {
        // Also drops "." and "..", and files whose names presetFileName() would not write.
        const std::optional<std::string> name = presetNameFromFile(entry->d_name);
        if (!name)
            continue;
        // A folder or a pipe under a preset's name would fail to load.
        struct stat info;
        const std::string path = folder.toStdString() + '/' + entry->d_name;
        // stat() follows links, so a link to a regular file is listed, while a dangling one is
        // left out without an error.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            found.push_back(*name);
    }
    ::closedir(listing);
    // "alpha" comes before "Zoo" although "Z" is the smaller byte. "Talk" and "talk" fold to the
    // same text, so their bytes decide and "Talk" comes first; the order therefore does not depend
    // on how the folder lists them.
    std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
        const std::string foldedA = withoutCase(a);
        const std::string foldedB = withoutCase(b);
        return foldedA != foldedB ? foldedA < foldedB : a < b;
    });
    return found;
}

bool PresetStore::contains(const std::string &name) const
{
    const std::vector<std::string> all = names();
    // Compares exact bytes, so "talk" is not found when only "Talk" exists. Errors from names()
    // pass through.
    return std::find(all.begin(), all.end(), name) != all.end();
}

SettingsValues PresetStore::load(const std::string &name) const
{
    SettingsFileSource source(pathOf(name));
    SettingsReader reader(source);
    SettingsValues values{};
    for (int &value : values) {
        if (!reader.readInt(value))
            throw SettingsError(kErrorInvalidNumber);
    }
    return values;
}

void PresetStore::save(const std::string &name, const SettingsValues &values) const
{
    // Comes before the folder is made, so a name that cannot be used leaves no new folder behind.
    const QString path = pathOf(name);
    // A folder that cannot be made shows up as the save's own failure, in
    // the system's words.
    QString ignored;
    makeSettingsDirectory(m_folder, ignored);
    writeSettingsFile(path, formatSettings(values), OldSettings::KeepUnlessPanelWritten);
}

void PresetStore::remove(const std::string &name) const
{
    const QByteArray path = fileNameBytes(pathOf(name));
    // A preset that is already gone is an error too: ENOENT becomes "File not found". If the
    // preset is a symlink, the link goes and its target stays.
    if (::unlink(path.constData()) != 0)
        throw SettingsError::fromErrno(errno);
}
