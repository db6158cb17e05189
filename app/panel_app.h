// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "app/start_device.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QApplication;

// Builds the window, reports a window that cannot be built, and runs the
// event loop. Returns the program's exit status. An empty settingsDirectory
// keeps the settings in the working directory. Where chooser says so, port
// 2's device is asked for before the window or when it does not open; the
// window's link is given devices as the chooser leaves them. The web remote
// is switched on at webRemotePort (-1: the remembered port) when one is
// given, else when it was left on. A start that finds a panel running on
// its device passes activationToken on to it (desktop_activation.h).
int runPanel(QApplication &app, const QString &settingsDirectory = QString(),
             const DeviceChooserOptions &chooser = DeviceChooserOptions(),
             PortDevices devices = PortDevices::fromEnvironment(),
             std::optional<int> webRemotePort = std::nullopt,
             const QByteArray &activationToken = QByteArray());
