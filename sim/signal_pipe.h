// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// Turns every signal that would end the simulator (SIGHUP from a closed
// terminal among them) into a byte on a readable fd, so the poll loop can
// end and destructors (the port link) run, instead of dying inside a
// handler. SIGCONT comes through too: a job moved to the foreground or the
// background looks again whether its terminal is its own. A job in the
// background is never stopped for reading or writing its terminal.
class SignalPipe
{
public:
    SignalPipe() = default;
    SignalPipe(const SignalPipe &) = delete;
    SignalPipe &operator=(const SignalPipe &) = delete;
    ~SignalPipe();

    bool install(std::string &error);
    int readFd() const { return m_readFd; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};
