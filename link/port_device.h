#pragma once

#include <QString>

// Port n is the device named in SONVARO_COMn, else the n-th on-board serial
// port (/dev/ttyS0 for port 1).
QString portDevicePath(int comNumber);
