// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <array>
#include <cstddef>
#include <string>

// The serial devices the user chose for ports 1 and 2, as the panel keeps
// them in its configuration folder: a few lines of text, written by the
// panel and readable and editable by hand:
//
//   # Serial devices chosen in the Sonvaro panel: comN=DEVICE, one per line.
//   com2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9ABCDEF-if00-port0
//
// Rules for reading: lines end in LF (a CR before it is dropped); blank
// lines and lines whose first non-blank character is "#" are ignored; every
// other line is "com1=" or "com2=" and an absolute device path, with blanks
// around the key, the "=" and the path ignored; each port at most once. A
// path that ends in blanks or a CR is written with one more CR after it
// ("com2=/dev/x \r\r\n"): a CR that ends the path guards the blanks before
// it, and goes itself. A
// port without a line has no remembered device. Anything else, a NUL byte
// or a file longer than kDeviceChoicesMaxSize makes the whole file unusable,
// so a half-understood file never picks a device.
constexpr int kRememberedPortCount = 2;
constexpr std::size_t kDeviceChoicesMaxSize = 4096;

struct DeviceChoices
{
    // devices[n - 1] is port n's device; empty: nothing remembered.
    std::array<std::string, kRememberedPortCount> devices;

    const std::string &device(int comNumber) const { return devices.at(index(comNumber)); }
    void setDevice(int comNumber, const std::string &path) { devices.at(index(comNumber)) = path; }
    bool operator==(const DeviceChoices &other) const { return devices == other.devices; }

private:
    static std::size_t index(int comNumber) { return static_cast<std::size_t>(comNumber - 1); }
};

struct DeviceChoicesReading
{
    bool ok = false;
    DeviceChoices choices;  // nothing remembered unless ok
    // When not ok, what is wrong and where: "line 3: unknown key 'com3'".
    std::string problem;
};

DeviceChoicesReading parseDeviceChoices(const std::string &content);

// True for a path the file can hold so that it reads back the same:
// absolute, without LF or NUL.
bool canRememberDevice(const std::string &path);

// A comment line, then one line per remembered port, in port order.
std::string formatDeviceChoices(const DeviceChoices &choices);

// The file's content with the new choices: every line that is not a choice
// (comments, blank lines, lines the panel does not know) kept byte for
// byte, a port's line kept as it is while its device stays, rewritten where
// it changes, dropped where the port has none now; a port new to the file
// gets its line at the end.
std::string updateDeviceChoices(const std::string &content, const DeviceChoices &choices);
