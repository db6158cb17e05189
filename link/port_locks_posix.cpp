// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/port_locks.h"

#include "link/lock_format.h"
#include "link/port_device.h"

#include "filename/file_name.h"
#include "filename/outside_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

// Where serial programs keep their locks, in the order QSerialPort tries
// them; on Debian /var/lock is /run/lock.
QStringList lockDirectories()
{
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock"),
            QDir::tempPath()};
}

// "LCK.." and the path without "/dev/", every other "/" made "_".
QString lockFileName(QString devicePath)
{
    if (devicePath.startsWith(QLatin1String("/dev/")))
        devicePath = devicePath.mid(5);
    devicePath.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QLatin1String("LCK..") + devicePath;
}

// The device a symlink such as a by-id name leads to; empty for the device
// itself and for a path that leads nowhere.
QString linkedDevice(const QString &devicePath)
{
    const QByteArray path = fileNameBytes(devicePath);
    const QByteArray target = deviceTarget(path);
    return target.isEmpty() || target == path ? QString() : fileNameFromBytes(target);
}

QStringList lockFileNames(const QString &devicePath)
{
    QStringList names = {lockFileName(devicePath)};
    QString device = linkedDevice(devicePath);
    if (device.isEmpty())
        device = devicePath;
    // cu names its lock after the device's last part alone, which for a
    // /dev/pts/N is "LCK..N".
    for (const QString &name :
         {lockFileName(device), QLatin1String("LCK..") + QFileInfo(device).fileName()}) {
        if (device.startsWith(QLatin1String("/dev/")) && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Lock files are short; anything longer is in no form a serial program
// writes.
constexpr std::size_t kMaxLockSize = 1024;
constexpr std::size_t kMaxProcFileSize = 4096;

std::string procFile(const std::string &path)
{
    const OutsideFile file = readOutsideFile(QByteArray::fromStdString(path), kMaxProcFileSize);
    return file.ok() ? file.bytes : std::string();
}

std::int64_t pidMax()
{
    static const std::int64_t max = pidMaxFrom(procFile("/proc/sys/kernel/pid_max"));
    return max;
}

// A process counts as gone only when none of its threads lives: one whose
// main thread has ended shows its leader as a zombie while another thread
// still holds the device. A process of another user answers EPERM to kill()
// and is alive all the same; whatever cannot be looked at counts as alive.
bool processAlive(std::int64_t pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *listing = ::opendir(tasks.c_str());
    if (!listing)
        return !(errno == ENOENT && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    bool alive = false;
    bool seen = false;
    while (const dirent *entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        seen = true;
        const OutsideFile stat = readOutsideFile(
            QByteArray::fromStdString(tasks + '/' + entry->d_name + "/stat"), kMaxProcFileSize);
        // A thread that ended while the list was read is gone.
        if (stat.status == OutsideFile::Status::Missing)
            continue;
        if (!stat.ok() || !threadEnded(stat.bytes)) {
            alive = true;
            break;
        }
    }
    ::closedir(listing);
    return alive || (!seen && ::kill(static_cast<pid_t>(pid), 0) == 0);
}

}  // namespace

QStringList portLockFilePaths(const QString &devicePath)
{
    QStringList paths;
    QStringList seenDirectories;
    for (const QString &directory : lockDirectories()) {
        const QString canonical = QFileInfo(directory).canonicalFilePath();
        if (canonical.isEmpty() || seenDirectories.contains(canonical))
            continue;
        seenDirectories.append(canonical);
        for (const QString &name : lockFileNames(devicePath))
            paths.append(directory + QLatin1Char('/') + name);
    }
    return paths;
}

namespace {

enum class LockState { Absent, Mine, Dead, Alive, Unreadable, UnknownForm };

struct FoundLock
{
    LockState state = LockState::Absent;
    std::int64_t pid = 0;
    OutsideFile file;
};

FoundLock readLock(const QString &path)
{
    FoundLock found;
    // Not through a symlink, and nothing but a regular file: the shared lock
    // folders let any user put a FIFO, a folder or a link under the name.
    found.file = readOutsideFile(fileNameBytes(path), kMaxLockSize, FollowLinks::No);
    switch (found.file.status) {
    case OutsideFile::Status::Missing: return found;
    case OutsideFile::Status::NotRegular:
    case OutsideFile::Status::TooLong: found.state = LockState::UnknownForm; return found;
    case OutsideFile::Status::Failed:
        // No program can have a lock under a name the folder cannot hold.
        if (found.file.error != ENAMETOOLONG)
            found.state = LockState::Unreadable;
        return found;
    case OutsideFile::Status::Read: break;
    }
    found.pid = lockFilePid(found.file.bytes, pidMax());
    if (found.pid == 0)
        found.state = LockState::UnknownForm;
    else if (found.pid == ::getpid())
        found.state = LockState::Mine;
    else
        found.state = processAlive(found.pid) ? LockState::Alive : LockState::Dead;
    return found;
}

std::string lockFileText(const QString &path)
{
    return "lock file " + displayFileName(path).toStdString();
}

// What keeps the device from the panel, or "" for nothing.
std::string holderText(const QString &path, const FoundLock &found)
{
    switch (found.state) {
    case LockState::Unreadable:
        // minicom and cu also leave a lock they cannot read alone.
        return "locked by another program (" + lockFileText(path)
               + " cannot be read: " + std::strerror(found.file.error) + ")";
    case LockState::UnknownForm:
        return "locked by another program (" + lockFileText(path) + " in an unknown form)";
    case LockState::Alive: return lockedByText(found.pid) + ", " + lockFileText(path);
    case LockState::Absent:
    case LockState::Mine:
    case LockState::Dead: break;
    }
    return std::string();
}

bool sameFile(const OutsideFile &a, const OutsideFile &b)
{
    return a.device == b.device && a.inode == b.inode && a.bytes == b.bytes;
}

// A name in the lock's folder nobody else uses, for the moment between
// taking a dead lock away and removing it.
QByteArray privateName(const QString &path)
{
    static std::mt19937 random{std::random_device{}()};
    return fileNameBytes(QFileInfo(path).path()) + "/.sonvaro-stale-"
           + QByteArray::number(::getpid()) + '-' + QByteArray::number(random(), 36);
}

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

// Another program may replace a dead lock with its own live one at any
// moment, so the name is moved away first, and only a file that is still
// the one judged dead is removed; anything else goes back.
std::string takeOver(const QString &path, const FoundLock &dead)
{
    const QByteArray name = fileNameBytes(path);
    const QByteArray aside = privateName(path);
    if (!renameNoReplace(name, aside)) {
        if (errno == ENOENT)
            return std::string();  // gone already
        return "a dead program's " + lockFileText(path)
               + " cannot be removed: " + std::strerror(errno);
    }
    const OutsideFile moved = readOutsideFile(aside, kMaxLockSize, FollowLinks::No);
    if (sameFile(moved, dead.file) && ::unlink(aside.constData()) == 0)
        return std::string();
    if (!renameNoReplace(aside, name))
        return "locked by another program (" + lockFileText(path)
               + " changed while it was taken over; kept as "
               + displayFileName(fileNameFromBytes(aside)).toStdString() + ")";
    const std::string holder = holderText(path, readLock(path));
    return holder.empty() ? "locked by another program (" + lockFileText(path)
                                + " changed while it was taken over)"
                          : holder;
}

}  // namespace

std::string lockedByText(qint64 pid)
{
    std::string name = procFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    std::string text = "locked by process " + std::to_string(pid);
    if (!name.empty())
        text += " (" + displayBytes(name) + ")";
    return text;
}

std::string foreignLockHolder(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        const std::string holder = holderText(path, readLock(path));
        if (!holder.empty())
            return holder;
    }
    return std::string();
}

std::string takeOverDeadLocks(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        const FoundLock found = readLock(path);
        const std::string refusal = found.state == LockState::Dead ? takeOver(path, found)
                                                                   : holderText(path, found);
        if (!refusal.empty())
            return refusal;
    }
    return std::string();
}

QString serialPortLockPath(const QString &devicePath)
{
    for (const QString &directory : lockDirectories()) {
        const QFileInfo info(directory);
        if (info.isDir() && info.isReadable() && info.isWritable())
            return directory + QLatin1Char('/') + lockFileName(devicePath);
    }
    return QString();
}

void removeOwnLocks(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        if (readLock(path).state == LockState::Mine)
            QFile::remove(path);
    }
}

DeviceAliasLock::DeviceAliasLock() = default;

DeviceAliasLock::~DeviceAliasLock()
{
    release();
}

void DeviceAliasLock::take(const QString &devicePath)
{
    release();
    const QString resolved = linkedDevice(devicePath);
    if (resolved.isEmpty() || lockFileName(resolved) == lockFileName(devicePath))
        return;
    // The folder QSerialPort would choose for a lock of its own.
    for (const QString &directory : lockDirectories()) {
        const QFileInfo info(directory);
        const QString path = directory + QLatin1Char('/') + lockFileName(resolved);
        if (!info.isReadable() || (!QFile::exists(path) && !info.isWritable()))
            continue;
        auto lock = std::make_unique<QLockFile>(path);
        // foreignLockHolder() found no live holder, so a lock there is a
        // dead program's and may go.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0))
            m_lock = std::move(lock);
        return;
    }
}

void DeviceAliasLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}
