#pragma once

#include <QString>

// Port n is the device named in SONVARO_COMn, else the n-th on-board serial
// port (/dev/ttyS0 for port 1).
QString portDevicePath(int comNumber);

// "38400 8N1": the line as serial tools write it.
QString lineSettingsText(int baudRate);
