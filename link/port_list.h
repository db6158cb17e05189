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

// Every port QSerialPortInfo finds, in device order. byIdDirectory is where
// the stable names are looked up.
QList<PortListing> availablePortListings(
    const QString &byIdDirectory = QStringLiteral("/dev/serial/by-id"));

// What the device chooser offers: every port availablePortListings() finds,
// and beside them every link in byIdDirectory to a device Qt does not list
// (a pty the simulator or a test makes stands in for an adapter that way).
QList<PortListing> chooserPortListings(const QString &byIdDirectory);

// The name in byIdDirectory that leads to device, or empty.
QString stableNameOf(const QString &device, const QString &byIdDirectory);

// One block per port: the device on its own line, then one indented line per
// known property.
QString formatPortListings(const QList<PortListing> &ports);
