// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// A pty keeps exclusive mode (TIOCEXCL) for as long as its master is open,
// so a panel killed while it held the port leaves it set, and every later
// open is refused. This notices each close of the port and, once nobody but
// the simulator has it open any more, clears the mode again.
class ExclusiveRelease
{
public:
    ExclusiveRelease() = default;
    ExclusiveRelease(const ExclusiveRelease &) = delete;
    ExclusiveRelease &operator=(const ExclusiveRelease &) = delete;
    ~ExclusiveRelease();

    // ownSlaveFd is the simulator's own descriptor of the port.
    bool start(const std::string &slavePath, int ownSlaveFd, std::string &error);
    // Readable when the port was closed by someone.
    int fd() const { return m_fd; }
    void onReadable();

private:
    int m_fd = -1;
    int m_ownSlaveFd = -1;
    std::string m_slavePath;
};
