// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/device_list_follower.h"

#include "app/device_choice.h"
#include "link/device_watch.h"
#include "link/port_device.h"
#include "link/port_list.h"
#include "ui/device_chooser.h"

#include "filename/file_name.h"

#include <QList>

// Gives the choice a lister for reading the ports again, then sets up one DeviceWatch per folder,
// whose changes reach the chooser through followDevices().
void followPlugging(DeviceChoice &choice, DeviceChooser &chooser, const QString &byIdDirectory,
                    const QByteArray &deviceFolder)
{
    // The lambda keeps its own copy of the folder name, as it runs after this function has
    // returned.
    choice.followPlugging([byIdDirectory] { return availablePortListings(byIdDirectory); },
                          deviceFolder);
    QList<QByteArray> folders{QByteArray(kDeviceFolder), fileNameBytes(byIdDirectory)};
    // A folder already in the list would otherwise get a second watch and report each change
    // twice.
    if (!folders.contains(deviceFolder))
        folders.append(deviceFolder);
    for (const QByteArray &folder : folders) {
        auto *watch = new DeviceWatch(&chooser);
        QObject::connect(watch, &DeviceWatch::changed, &chooser, &DeviceChooser::followDevices);
        watch->watchFolder(folder);
    }
}
