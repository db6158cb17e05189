// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

#include <memory>

// What tells one serial device from another where the system knows it: a
// USB adapter's vendor, product and serial number, and its /dev/serial/by-id
// name. A pty or an on-board UART has none of these: its path is all there
// is to it.
struct DeviceIdentity
{
    QString usbId;         // "0403:6001"
    QString serialNumber;  // "A10KZP3X", empty where the adapter has none
    QString byIdName;      // /dev/serial/by-id/..., empty where udev made none
    QString description;   // maker and product as the device names them, for people

    bool isKnown() const { return !usbId.isEmpty() || !byIdName.isEmpty(); }
    // Whether other, as found at the path now, is this device. Only what
    // this identity knows is compared: a USB adapter by its USB identity
    // (its by-id name is made from it, and udev may not have made it yet),
    // anything else by its by-id name.
    bool matches(const DeviceIdentity &other) const;
    // For stderr and the status tooltip: "USB 0403:6001, serial number
    // A10KZP3X (FTDI FT232R USB UART)", or the by-id name.
    QString text() const;
};

// Where identities come from: the system (sysfs, /dev/serial/by-id) for the
// program; a test gives the link a source of its own.
class DeviceIdentitySource
{
public:
    virtual ~DeviceIdentitySource() = default;
    // The identity of the device that devicePath leads to now; unknown when
    // the system says nothing of it or the path leads nowhere.
    virtual DeviceIdentity identityOf(const QString &devicePath) const = 0;
};

// The system's: sysfs for USB devices, byIdDirectory for stable names.
std::unique_ptr<DeviceIdentitySource> systemDeviceIdentities(
    const QString &byIdDirectory = QStringLiteral("/dev/serial/by-id"));
