// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/port_exclusive.h"

#include "link/lock_format.h"
#include "link/port_locks.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string systemText(int error)
{
    return std::strerror(error);
}

// A tty refuses a second open with EBUSY only in exclusive mode.
std::string exclusiveModeText()
{
    return systemText(EBUSY) + " (another program has it in exclusive mode)";
}

// /proc/locks holds a line for every lock on the machine; past this, a
// holder further down is not named.
constexpr std::size_t kMaxProcLocksSize = 1 << 20;

// The holder of a flock() on the device, from the kernel's table of locks.
qint64 flockHolder(const QString &devicePath)
{
    struct stat st
    {
    };
    if (::stat(fileNameBytes(devicePath).constData(), &st) != 0)
        return 0;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    const OutsideFile locks = readOutsideFile("/proc/locks", kMaxProcLocksSize);
    if (!locks.ok() && locks.status != OutsideFile::Status::TooLong)
        return 0;
    return flockHolderPid(locks.bytes, wanted);
}

// The group that grants read and write on the device, which is the one a
// user has to join; serial ports belong to "dialout" on Debian.
std::string deviceGroup(const QString &devicePath)
{
    struct stat st
    {
    };
    if (::stat(fileNameBytes(devicePath).constData(), &st) == 0
        && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0) {
        if (const group *g = ::getgrgid(st.st_gid))
            return g->gr_name;
    }
    return "dialout";
}

}  // namespace

PortProbe::PortProbe(const QString &devicePath)
{
    m_fd =
        ::open(fileNameBytes(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        m_refusal.kind = error == ENOENT ? PortRefusal::Kind::Missing : PortRefusal::Kind::Refused;
        m_refusal.reason = error == EBUSY ? exclusiveModeText() : systemText(error);
        return;
    }
    // Unprivileged, the open above already failed with EBUSY; privileged,
    // it went through, and only the flag tells that another program asked
    // for the device to itself.
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (::ioctl(m_fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        m_refusal.kind = PortRefusal::Kind::Refused;
        m_refusal.reason = exclusiveModeText();
    }
#endif
}

PortProbe::~PortProbe()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PortRefusal claimDescriptor(int fd, const QString &devicePath)
{
    PortRefusal refusal;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        refusal.kind = PortRefusal::Kind::Refused;
        const qint64 pid = flockHolder(devicePath);
        refusal.reason = pid > 0 ? lockedByText(pid) + " with flock()"
                                 : "locked with flock() by another program";
        return refusal;
    }
    // QSerialPort sets it too; asking again costs nothing and does not
    // depend on that.
    ::ioctl(fd, TIOCEXCL);
    return refusal;
}

std::string openFailureLine(int comNumber, const QString &devicePath, const std::string &reason)
{
    std::string line = "sonvaro: cannot open COM" + std::to_string(comNumber) + " ("
                       + displayFileName(devicePath).toStdString() + "): " + reason;
    if (reason == systemText(EACCES)) {
        const std::string group = deviceGroup(devicePath);
        line += "; join the \"" + group + "\" group (sudo usermod -aG " + group
                + " \"$USER\") and log in again";
    }
    return line;
}
