#pragma once

#include <QString>

// Port n's device is, in this order: the one chosen in the device chooser
// during this start, the one given on the command line (setPortDevice), the
// one named in SONVARO_COMn, the one remembered from an earlier choice
// (setRememberedPortDevice), and else the n-th on-board serial port
// (/dev/ttyS0 for port 1). Only a device the user picked outright beats the
// command line: --choose-device asks for exactly that.
enum class DeviceOrigin { Chosen, Option, Environment, Remembered, Default };

struct PortDevice
{
    QString path;
    DeviceOrigin origin = DeviceOrigin::Default;
};

PortDevice portDevice(int comNumber);
QString portDevicePath(int comNumber);
QString defaultPortDevice(int comNumber);

// Where a device came from, for traces and messages: "--com2",
// "SONVARO_COM2", "the remembered choice", ...
QString deviceOriginText(int comNumber, DeviceOrigin origin);

// The name to give QSerialPort, which encodes a name as UTF-8 and would
// change any other bytes: the device path itself when it is valid UTF-8,
// else the device it leads to (realpath), whose /dev name is plain ASCII.
QString serialPortName(const QString &devicePath);

// In each, an empty path drops that source again.
void setPortDevice(int comNumber, const QString &path);
void setRememberedPortDevice(int comNumber, const QString &path);
void setChosenPortDevice(int comNumber, const QString &path);
