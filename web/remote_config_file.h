// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "web/remote_config_format.h"

#include <QString>

// remote.conf in $XDG_CONFIG_HOME/sonvaro (or ~/.config/sonvaro), beside the
// device choices. Empty when neither variable gives an absolute path.
QString remoteConfigPath();

// A missing file is the defaults and no problem; a file that cannot be read
// or parsed gives the defaults and one line in problem naming the file.
RemoteConfig readRemoteConfig(const QString &path, QString &problem);

// Replaces the file in one step, in a folder only the user can open (it
// holds the pairing code). False with the reason in problem.
bool writeRemoteConfig(const QString &path, const RemoteConfig &config, QString &problem);
