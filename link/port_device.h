// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// Port n's device is, in this order: the one chosen in the device chooser
// during this start, the one given on the command line (--comn), the one
// named in SONVARO_COMn, the one remembered from an earlier choice, and
// else the n-th on-board serial port (ttyS0 for port 1). Only a device the
// user picked outright beats the command line: --choose-device asks for
// exactly that.
enum class DeviceOrigin { Chosen, Option, Environment, Remembered, Default };

// Where on-board ports and devices named without a folder live.
inline constexpr char kDeviceFolder[] = "/dev";

// The device of one port: where it came from, the bytes it was given as,
// and the path that is opened, resolved once when it is made. A file name
// is bytes, so these are too. A name without a folder ("ttyS0") is the one
// in the device folder, as the manual says and QSerialPort reads a port
// name, and so is any other that does not start with "/", "./" or "../"
// ("serial/by-id/..."); one that starts with "./" or "../" is taken from
// the working directory of that moment.
class PortDevice
{
public:
    PortDevice() = default;
    PortDevice(DeviceOrigin origin, const QByteArray &given,
               const QByteArray &deviceFolder = QByteArray(kDeviceFolder));

    DeviceOrigin origin() const { return m_origin; }
    const QByteArray &given() const { return m_given; }
    // Absolute: what the probe, the lock check, QSerialPort and the watch
    // all go by.
    const QByteArray &path() const { return m_path; }
    // path() for Qt, every byte kept (filename/file_name.h).
    QString pathName() const;
    bool isEmpty() const { return m_path.isEmpty(); }

    // Something, if only a symlink that leads nowhere yet, is at path().
    bool isPresent() const;
    // The device path() leads to now, through every symlink; empty when it
    // leads nowhere. A by-id name leads elsewhere after each replug, so this
    // is asked afresh each time.
    QByteArray target() const;
    // The name to give QSerialPort, which encodes a name as UTF-8 and would
    // change any other bytes: path() itself when it is valid UTF-8, else the
    // device it leads to, whose /dev name is plain ASCII.
    QString serialPortName() const;

    bool operator==(const PortDevice &other) const
    {
        return m_origin == other.m_origin && m_given == other.m_given && m_path == other.m_path;
    }

private:
    DeviceOrigin m_origin = DeviceOrigin::Default;
    QByteArray m_given;
    QByteArray m_path;
};

// The absolute form of a path as the panel opens it (PortDevice says how).
QByteArray absoluteDevicePath(const QByteArray &given, const QByteArray &deviceFolder);
// What path leads to through every symlink (realpath); empty when it leads
// nowhere.
QByteArray deviceTarget(const QByteArray &path);

// Which node of which file system a device is: a device unplugged and
// plugged in again is a new node, even at the same path. The time the node
// was made counts too: a pty's or a USB adapter's number, and so its inode,
// may come back for the next device.
struct DeviceNode
{
    unsigned long long fileSystem = 0;
    unsigned long long inode = 0;
    long long changedNs = 0;
    bool known = false;

    bool operator==(const DeviceNode &other) const
    {
        return known == other.known && fileSystem == other.fileSystem && inode == other.inode
               && changedNs == other.changedNs;
    }
    bool operator!=(const DeviceNode &other) const { return !(*this == other); }
};
// The node path leads to now, through every symlink; unknown when none.
DeviceNode deviceNodeAt(const QByteArray &path);
// The node an open descriptor is on.
DeviceNode deviceNodeOf(int descriptor);

// Where a device came from, for traces and messages: "--com2",
// "SONVARO_COM2", "the remembered choice", ...
QString deviceOriginText(int comNumber, DeviceOrigin origin);

// Each source of ports 1 and 2's devices, and the one place that puts them
// in order. A value, not a table the process shares: the start fills one,
// a probe or the chooser works on a copy, and the link is handed the
// result.
class PortDevices
{
public:
    static constexpr int kPortCount = 2;

    // No source but the defaults.
    PortDevices() = default;
    // SONVARO_COM1 and SONVARO_COM2 are read here, once, and nowhere else.
    static PortDevices fromEnvironment();
    void readEnvironment();

    // An empty name drops that source again.
    void setChosen(int comNumber, const QByteArray &device);
    void setOption(int comNumber, const QByteArray &device);
    void setEnvironment(int comNumber, const QByteArray &device);
    void setRemembered(int comNumber, const QByteArray &device);
    // /dev unless a test gives a folder of its own.
    void setDeviceFolder(const QByteArray &folder) { m_deviceFolder = folder; }
    const QByteArray &deviceFolder() const { return m_deviceFolder; }

    // Port comNumber's device by the order above.
    PortDevice device(int comNumber) const;

private:
    struct Sources
    {
        QByteArray chosen;
        QByteArray option;
        QByteArray environment;
        QByteArray remembered;
    };
    Sources *sourcesOf(int comNumber);
    const Sources *sourcesOf(int comNumber) const;

    std::array<Sources, kPortCount> m_ports;
    QByteArray m_deviceFolder = QByteArray(kDeviceFolder);
};
