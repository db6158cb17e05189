// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QList>
#include <QString>

// What the system knows of one serial port, for `sonvaro --list-ports`.
struct PortListing
{
    QString device;      // /dev/ttyUSB0
    QString stableName;  // /dev/serial/by-id/..., empty where udev made none
    QString description;
    QString manufacturer;
    QString serialNumber;
    QString usbId;  // "0403:6001", empty for a port that is not USB
};

// The serial devices of this machine, as `--list-ports` prints them and the
// device chooser offers them: every port QSerialPortInfo finds, and beside
// them every link in byIdDirectory to a device Qt does not list (a pty the
// simulator or a test makes stands in for an adapter that way). Those with a
// by-id name come first, in the order of that name, then the rest in device
// order.
QList<PortListing> availablePortListings(
    const QString &byIdDirectory = QStringLiteral("/dev/serial/by-id"));

// The name in byIdDirectory that leads to device, or empty.
QString stableNameOf(const QString &device, const QString &byIdDirectory);

// One block per port: the device on its own line, then one indented line per
// known property.
QString formatPortListings(const QList<PortListing> &ports);
