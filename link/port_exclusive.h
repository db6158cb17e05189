// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

#include <string>

// Exclusive use of a serial device on Linux is a convention of three parts:
// the lock file in the system's lock directory, flock() on the open
// descriptor, and the tty's exclusive mode (TIOCEXCL). The kernel enforces
// the last one only against unprivileged programs, so a privileged panel
// checks it itself. A program that takes none of the three cannot be seen.
struct PortRefusal
{
    enum class Kind { None, Missing, Refused };

    Kind kind = Kind::None;
    // The system's words for it: "Permission denied", "locked by process
    // 1234 (minicom)", ...
    std::string reason;

    explicit operator bool() const { return kind != Kind::None; }
};

// Opens the device for a moment before the real open, to learn why it cannot
// be had and whether another program holds it in exclusive mode. The
// descriptor stays open until the probe is destroyed, so the line is not
// dropped between the probe and the real open.
class PortProbe
{
public:
    explicit PortProbe(const QString &devicePath);
    ~PortProbe();
    PortProbe(const PortProbe &) = delete;
    PortProbe &operator=(const PortProbe &) = delete;

    const PortRefusal &refusal() const { return m_refusal; }

private:
    int m_fd = -1;
    PortRefusal m_refusal;
};

// Takes flock() and exclusive mode on the port's open descriptor. Returns
// a refusal when another program holds the flock.
PortRefusal claimDescriptor(int fd, const QString &devicePath);

// One line for stderr about a failed open: port, device, the system's reason
// and, for a permission problem, what to do about it.
std::string openFailureLine(int comNumber, const QString &devicePath, const std::string &reason);
