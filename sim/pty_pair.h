// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// A pty set up as a raw 38400 8N1 line: the device end (master, non-blocking)
// and the port the panel opens (slave). Plain POSIX, shared by the simulator,
// the tests and the screenshot tool.
class PtyPair
{
public:
    PtyPair() = default;
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    ~PtyPair();

    bool open(std::string &error);

    // Closes both ends: the panel's port sees a hang-up.
    void close();

    bool isOpen() const { return m_masterFd >= 0; }
    int masterFd() const { return m_masterFd; }
    int slaveFd() const { return m_slaveFd; }
    const std::string &slavePath() const { return m_slavePath; }

private:
    bool openEnds(std::string &error);

    int m_masterFd = -1;
    // Never read or written. Holding it means the panel closing the port is
    // not the last close of the slave: the master sees no hang-up, and the
    // line settings survive until the panel opens the port again.
    int m_slaveFd = -1;
    std::string m_slavePath;
};
