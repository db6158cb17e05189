#pragma once

#include <QString>

// Port n is the device given on the command line (setPortDevice), else the
// one named in SONVARO_COMn, else the n-th on-board serial port (/dev/ttyS0
// for port 1).
QString portDevicePath(int comNumber);

// "38400 8N1": the line as serial tools write it.
QString lineSettingsText(int baudRate);

// The name to give QSerialPort, which encodes a name as UTF-8 and would
// change any other bytes: the device path itself when it is valid UTF-8,
// else the device it leads to (realpath), whose /dev name is plain ASCII.
QString serialPortName(const QString &devicePath);

// An empty path drops the override again.
void setPortDevice(int comNumber, const QString &path);
