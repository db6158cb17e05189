// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string failure(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// What the real device's UART runs at; the panel sets the same on open, but
// a terminal program pointed at the port should need no setup.
bool setLineSettings(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

PtyPair::~PtyPair()
{
    close();
}

void PtyPair::close()
{
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    if (m_masterFd >= 0)
        ::close(m_masterFd);
    m_slaveFd = -1;
    m_masterFd = -1;
}

bool PtyPair::open(std::string &error)
{
    if (!openEnds(error)) {
        close();
        return false;
    }
    return true;
}

bool PtyPair::openEnds(std::string &error)
{
    m_masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_masterFd < 0) {
        error = failure("posix_openpt");
        return false;
    }
    if (grantpt(m_masterFd) != 0 || unlockpt(m_masterFd) != 0) {
        error = failure("grantpt/unlockpt");
        return false;
    }
    const char *name = ptsname(m_masterFd);
    if (!name) {
        error = failure("ptsname");
        return false;
    }
    m_slavePath = name;

    m_slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveFd < 0) {
        error = failure(name);
        return false;
    }
    if (!setLineSettings(m_slaveFd)) {
        error = failure("tcsetattr");
        return false;
    }
    // The loop polls; a read must never stall the signal or stdin handling.
    const int flags = fcntl(m_masterFd, F_GETFL);
    if (flags < 0 || fcntl(m_masterFd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = failure("fcntl");
        return false;
    }
    return true;
}
