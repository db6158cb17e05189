// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "app/start_device.h"
#include "link/port_device.h"

#include <QObject>
#include <QPointer>

#include <optional>

class DeviceChooser;
class PanelCore;
class QWidget;

// The device chooser of a running panel, for port 2: asked for from outside
// (a second start with --choose-device, the session bus, sonvaro-ctl), it
// comes up over the window with the current device selected and leaves the
// window usable meanwhile. "Use this device" moves the panel there: the old
// port is let go, the new one opened as at a start (locks honoured), the
// choice remembered, and the device sent the whole state once. A device that
// does not open leaves the chooser up with the reason, and the panel back on
// its old device. "Give up" leaves everything as it was.
class DeviceSwitch : public QObject
{
    Q_OBJECT

public:
    // devices are the panel's, as its start left them; a switch chooses
    // port 2's among them.
    DeviceSwitch(PanelCore &core, DeviceChooserOptions options, PortDevices devices);
    ~DeviceSwitch() override;

    // Shows the chooser over parent, or raises the one already up.
    void show(QWidget *parent);

private:
    std::optional<QString> moveTo(const QString &path);

    PanelCore &m_core;
    DeviceChooserOptions m_options;
    PortDevices m_devices;
    QPointer<DeviceChooser> m_chooser;
};
