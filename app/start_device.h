// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "app/device_choice.h"
#include "link/link_error.h"

#include <QString>

#include <optional>

// What the command line says about choosing port 2's device at start.
struct DeviceChooserOptions
{
    bool fromDesktop = false;   // --xdg-settings: a start from the menu
    bool chooseDevice = false;  // --choose-device
    QString choicesFile;        // where a choice is remembered; empty: nowhere
    QString byIdDirectory = QStringLiteral("/dev/serial/by-id");
};

// Opens path as port comNumber's device, chosen over the rest of devices,
// the way the window's link does, then lets it go again: nothing when it
// opened, else the system's reason. devices is a copy: a try changes no
// device of the start.
std::optional<QString> tryPortDevice(PortDevices devices, int comNumber, const QString &path);

// Remembers device as port 2's in choicesFile, for the next starts; what
// cannot be remembered is said on stderr, and the device is used all the same;
// false then.
bool rememberPortDevice(const QString &choicesFile, const QString &device);

// Port 2's device for the start, asking the user where the options say so.
// A device the user picks is tried at once, chosen in devices for this
// start and remembered for the next ones; giving up changes nothing there.
class StartDevice
{
public:
    StartDevice(const DeviceChooserOptions &options, PortDevices &devices);

    // Before the window is built. Throws the LinkError of the current device
    // when the chooser came up and the user gave up on a device that does
    // not open.
    void beforeWindow();
    // The window could not open port 2: true when the user chose a device
    // that opened, so the window is to be built again.
    bool afterFailure(const LinkError &failure);

private:
    bool choose(const QString &currentFailure);
    void remember(const QString &device);

    DeviceChooserOptions m_options;
    PortDevices &m_devices;
    ChooserMoment m_moment;
    bool m_gaveUp = false;
};
