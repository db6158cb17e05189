// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/file_faults.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

QString systemError(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

// Asks with the effective (and file-system) identity, as open() would.
bool mayAccess(const QByteArray &path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

}  // namespace

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_savedLimit) != 0) {
        m_failureReason = systemError("getrlimit(RLIMIT_FSIZE)", errno);
        return;
    }
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // By default SIGXFSZ ends the process. Ignored, it lets a write beyond the limit fail with
    // EFBIG, so this must come before the limit is lowered.
    if (::sigaction(SIGXFSZ, &ignore, &m_savedAction) != 0) {
        m_failureReason = systemError("sigaction(SIGXFSZ)", errno);
        return;
    }
    struct rlimit lowered = m_savedLimit;
    // The soft limit may not exceed the hard one: asking for 8192 under a hard limit of 4096 gives
    // 4096. The hard limit is untouched, so the destructor can raise the soft one again without
    // privilege.
    lowered.rlim_cur = m_savedLimit.rlim_max == RLIM_INFINITY || bytes < m_savedLimit.rlim_max
                           ? bytes
                           : m_savedLimit.rlim_max;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
        // The destructor does nothing for an inactive object, so the signal action is put back
        // here.
        m_failureReason = systemError("setrlimit(RLIMIT_FSIZE)", errno);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
        return;
    }
    m_active = true;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active)
        return;
    ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
    ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
}

WriteProtection::WriteProtection(const QString &path)
    : m_path(QFile::encodeName(path))
{
    struct stat info;
    if (::stat(m_path.constData(), &info) != 0) {
        m_failureReason = systemError("stat", errno);
        return;
    }
    // Drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
    m_savedMode = info.st_mode & 07777;
    // Mode bits come first as the owner needs no privilege for them; the immutable attribute
    // serves users such as root, whom mode bits do not stop.
    if (protectByMode() || protectByImmutable())
        return;
    m_failureReason = QStringLiteral("%1 stays writable: clearing its write bits has no effect "
                                     "for this user, and the immutable attribute cannot be set "
                                     "(%2); run as a normal user, or put TMPDIR on ext4/xfs/btrfs "
                                     "with CAP_LINUX_IMMUTABLE")
                          .arg(path, m_failureReason);
}

WriteProtection::~WriteProtection()
{
    switch (m_method) {
    case Method::Mode: ::chmod(m_path.constData(), m_savedMode); break;
    case Method::Immutable: setImmutable(false); break;
    case Method::None: break;
    }
}

bool WriteProtection::protectByMode()
{
    // For example, 0644 becomes 0444.
    if (::chmod(m_path.constData(), m_savedMode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
        return false;
    if (!mayAccess(m_path, W_OK)) {
        m_method = Method::Mode;
        return true;
    }
    ::chmod(m_path.constData(), m_savedMode);
    return false;
}

bool WriteProtection::protectByImmutable()
{
    if (!setImmutable(true))
        return false;
    if (!mayAccess(m_path, W_OK)) {
        m_method = Method::Immutable;
        return true;
    }
    setImmutable(false);
    // Set after the attribute is cleared, since setImmutable() can overwrite the reason.
    m_failureReason = QStringLiteral("immutable attribute set but writes still allowed");
    return false;
}

bool WriteProtection::setImmutable(bool on)
{
    // Reading access is enough for the flag ioctls, and O_NONBLOCK keeps a FIFO from blocking the
    // open.
    const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_failureReason = systemError("open", errno);
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the file's other attributes survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!done)
        m_failureReason = systemError("FS_IOC_SETFLAGS", errno);
    ::close(fd);
    return done;
}

ReadProtection::ReadProtection(const QString &path)
    : m_path(QFile::encodeName(path))
{
    struct stat info;
    if (::stat(m_path.constData(), &info) != 0) {
        m_failureReason = systemError("stat", errno);
        return;
    }
    m_savedMode = info.st_mode & 07777;
    if (::chmod(m_path.constData(), m_savedMode & ~mode_t(S_IRUSR | S_IRGRP | S_IROTH)) != 0) {
        m_failureReason = systemError("chmod", errno);
        return;
    }
    m_modeChanged = true;
    if (!mayAccess(m_path, R_OK)) {
        m_active = true;
        return;
    }

    // Reached when the reader bypasses mode bits, as root does. A non-root file-system user loses
    // that override.
    m_failureReason = switchToNobody(path);
    if (m_failureReason.isEmpty()) {
        m_active = true;
        return;
    }
    // Identity first: nobody does not own the file and could not restore its mode.
    restoreIdentity();
    ::chmod(m_path.constData(), m_savedMode);
    m_modeChanged = false;
}

QString ReadProtection::switchToNobody(const QString &path)
{
    // setfsuid() reports the previous id and no error; calling it again
    // with the same id tells whether the switch took.
    m_savedFsGid = static_cast<gid_t>(::setfsgid(kNobodyGid));
    m_savedFsUid = static_cast<uid_t>(::setfsuid(kNobodyUid));
    // Set before the check, so a failed switch is undone too.
    m_identityChanged = true;
    if (static_cast<uid_t>(::setfsuid(kNobodyUid)) != kNobodyUid)
        return QStringLiteral("cannot switch the file-system user to nobody (no CAP_SETUID?)");

    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // A folder closed to nobody would also make the read check fail, but not because of the file's
    // own permissions.
    if (!mayAccess(folder, X_OK)) {
        return QStringLiteral("%1 is not searchable by nobody; make the folders on the way to "
                              "the file searchable by others")
            .arg(QFile::decodeName(folder));
    }
    if (mayAccess(m_path, R_OK))
        return QStringLiteral("%1 stays readable even as nobody").arg(path);
    return QString();
}

ReadProtection::~ReadProtection()
{
    restoreIdentity();
    if (m_modeChanged)
        ::chmod(m_path.constData(), m_savedMode);
}

void ReadProtection::restoreIdentity()
{
    if (!m_identityChanged)
        return;
    ::setfsuid(m_savedFsUid);
    ::setfsgid(m_savedFsGid);
    // Makes a second call harmless, as when the destructor follows a failed constructor attempt.
    m_identityChanged = false;
}
