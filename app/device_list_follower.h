// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

class DeviceChoice;
class DeviceChooser;

// Keeps an open chooser's list in step with the devices plugged in and out,
// through the reconnect's own watch: on /dev, on the folder of stable names
// (or the nearest one above while udev has not made it) and on the folder
// of names typed without one. Nothing runs between changes. The watches
// last as long as the chooser.
void followPlugging(DeviceChoice &choice, DeviceChooser &chooser, const QString &byIdDirectory,
                    const QByteArray &deviceFolder);
