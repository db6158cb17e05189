#pragma once

#include <QString>

// Port n is the device given on the command line (setPortDevice), else the
// one named in SONVARO_COMn, else the n-th on-board serial port (/dev/ttyS0
// for port 1).
QString portDevicePath(int comNumber);

// An empty path drops the override again.
void setPortDevice(int comNumber, const QString &path);
