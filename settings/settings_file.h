// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "settings/settings_format.h"

#include <QString>

#include <string>
#include <sys/types.h>

// Both throw SettingsError, with the table text for the errno behind the
// failure.

// The settings file opened for reading, handed to SettingsReader a piece at
// a time. Only a regular file is read: a folder, a pipe or a device in its
// place is "File access denied". A hole in a sparse file reads as a single
// NUL, which separates values exactly as the run of NULs it stands for, so
// a huge sparse file costs no more than a small one.
class SettingsFileSource : public SettingsByteSource
{
public:
    explicit SettingsFileSource(const QString &path);
    ~SettingsFileSource() override;
    SettingsFileSource(const SettingsFileSource &) = delete;
    SettingsFileSource &operator=(const SettingsFileSource &) = delete;

    std::size_t read(char *buffer, std::size_t size) override;

private:
    int m_fd = -1;
    off_t m_offset = 0;
    bool m_holesKnown = true;
};

// What becomes of the file being replaced.
enum class OldSettings {
    Discard,
    // Kept first, unless it holds exactly what the panel writes for the
    // values it reads as: anything else may hold the operator's own words.
    // The copy goes to path + ".bak", or to the first free path + ".bak.N"
    // when that name is taken by anything at all; nothing is ever replaced
    // by a backup, and no backup is ever removed.
    KeepUnlessPanelWritten,
    // Kept first whatever it holds, the same way: for a file the panel
    // could not read and so cannot carry over.
    Keep,
};

// How a file written in place (a folder that takes no new file) is padded
// while its size changes, so that a kill at any moment leaves it reading as
// the old content or the new: separators (NULs, a blank) for the settings
// file, where they end a value; a comment line for a file of lines.
enum class InPlacePadding { Separators, Comment };

// Replaces the file in one step, so whatever goes wrong the file holds
// either all of the old content or all of the new. Only a regular file is
// replaced (or followed to through a symlink the kernel's protected-symlinks
// rule would let this user follow), keeping its owner, group, mode, ACL and
// user extended attributes where the process may set them. Where the folder
// cannot take a new file but the file itself is writable, the file is
// written in place instead, in a way that a kill at any moment leaves it
// reading as the old values or the new ones.
//
// Returns what could not be done once the new file was in place (the
// folder's sync), or "" when there is nothing to say: the file is saved
// either way. A temporary is marked as the panel's before it has a name, so
// a save killed at any moment leaves nothing the next save does not sweep.
std::string writeSettingsFile(const QString &path, const std::string &content,
                              OldSettings old = OldSettings::Discard,
                              InPlacePadding padding = InPlacePadding::Separators);
