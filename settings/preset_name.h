// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A preset's name is whatever the user typed; its file name is derived from
// it one to one. Lower-case ASCII letters, digits, space, '-', '_' and a '.'
// that is not the first character stand for themselves; every other byte of
// the name's UTF-8 is "%xx" in lower-case hex. So no name gives a '/', a
// hidden file or "..", and two names that differ only in case never meet in
// one file, also on a file system that ignores case (a USB stick holding
// the configuration).

// The suffix every preset file has: a preset is a settings file, so a copy
// of text.txt renamed to "talk.txt" is the preset "talk".
inline constexpr char kPresetSuffix[] = ".txt";

// The longest file name most file systems take.
inline constexpr std::size_t kMaxPresetFileName = 255;

// "Talk" gives "%54alk.txt"; nothing for an empty name or one whose file
// name would be too long.
std::optional<std::string> presetFileName(const std::string &name);

// The name a file stands for; nothing for a file that is no preset of ours
// (a temporary of a save, a backup, a name not written the way
// presetFileName() writes it).
std::optional<std::string> presetNameFromFile(const std::string &fileName);
