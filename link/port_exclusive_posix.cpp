#include "link/port_exclusive.h"

#include "filename/file_name.h"

#include <QFile>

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

std::string processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::string();
    return comm.readAll().trimmed().toStdString();
}

std::string lockedBy(qint64 pid, std::string name)
{
    if (name.empty())
        name = processName(pid);
    std::string text = "locked by process " + std::to_string(pid);
    if (!name.empty())
        text += " (" + name + ")";
    return text;
}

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
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF"
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == wanted)
            return fields.at(4).toLongLong();
    }
    return 0;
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
        refusal.reason = pid > 0 ? lockedBy(pid, std::string()) + " with flock()"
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
