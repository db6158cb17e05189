// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "settings/settings_format.h"

#include <QString>

#include <string>
#include <vector>

// The presets: one settings file per preset in one folder, named after the
// preset (preset_name.h). Each is in text.txt's format and saved as text.txt
// is, so a preset can be copied to text.txt and back, edited by hand, and a
// hand-edited one is kept as a .bak beside it before the panel replaces it.
// Every failure throws SettingsError with the table's text.
class PresetStore
{
public:
    explicit PresetStore(QString folder);

    // $XDG_CONFIG_HOME/sonvaro/presets, or ~/.config/sonvaro/presets; empty
    // when neither variable gives an absolute path.
    static QString xdgFolder();

    QString folder() const { return m_folder; }

    // The presets' names, in the order the menu lists them: letters without
    // their case first, the exact bytes after. None while the folder is
    // missing.
    std::vector<std::string> names() const;
    bool contains(const std::string &name) const;

    // The ten values as the file reads, unclamped (the core clamps them as
    // the controls do). All ten are read before any is returned: a preset
    // with a bad value is "Invalid numeric input" as a whole.
    SettingsValues load(const std::string &name) const;
    // Makes the folder (0700) when missing.
    void save(const std::string &name, const SettingsValues &values) const;
    void remove(const std::string &name) const;

private:
    QString pathOf(const std::string &name) const;

    QString m_folder;
};
