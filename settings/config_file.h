// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "settings/settings_file.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

// The small files of the user's configuration folder (devices.conf,
// remote.conf): read as every file from outside is, without blocking and
// within a bound, and replaced in one step.

// The file's bytes, at most maxSize and one more (a longer file is cut
// there, for its parser to refuse). Nothing for a missing file, with no
// problem; nothing for one that cannot be read, with problem saying which
// file and why.
std::optional<std::string> readConfigFile(const QString &path, std::size_t maxSize,
                                          QString &problem);

// Replaces the file with content, making its folder (0700) when missing; a
// file written in place is padded with comment lines. Returns false with the
// reason in problem when it cannot.
bool writeConfigFile(const QString &path, const std::string &content, OldSettings old,
                     QString &problem);
