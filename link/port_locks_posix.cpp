#include "link/port_locks.h"

#include "filename/file_name.h"
#include "link/port_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <csignal>
#include <cstring>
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

struct LockContent
{
    qint64 pid = 0;
    std::string name;  // what the lock itself says of its program, if anything
};

bool isAsciiPidText(const QByteArray &data)
{
    for (const char c : data) {
        if (c != ' ' && c != '\t' && c != '\n' && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// Returns false for a file that is none of the forms in use.
bool parseLock(const QByteArray &data, LockContent &lock)
{
    // Four bytes that are not digits are a pid in the machine's own int.
    if (data.size() == int(sizeof(int)) && !isAsciiPidText(data)) {
        int pid = 0;
        std::memcpy(&pid, data.constData(), sizeof pid);
        lock.pid = pid;
        return pid > 0;
    }
    qsizetype at = 0;
    while (at < data.size() && (data.at(at) == ' ' || data.at(at) == '\t'))
        ++at;
    const qsizetype digits = at;
    while (at < data.size() && data.at(at) >= '0' && data.at(at) <= '9' && at - digits < 10)
        ++at;
    if (at == digits)
        return false;
    lock.pid = data.mid(digits, at - digits).toLongLong();
    if (lock.pid <= 0)
        return false;
    const qsizetype lineEnd = data.indexOf('\n', at);
    const QByteArray rest = data.mid(at, lineEnd < 0 ? -1 : lineEnd - at);
    if (!rest.isEmpty() && rest.at(0) != ' ' && rest.at(0) != '\t')
        return false;
    const QList<QByteArray> words = rest.simplified().split(' ');
    if (!words.first().isEmpty()) {
        // "     12345 minicom root": the program, then its user.
        lock.name = words.first().toStdString();
    } else if (lineEnd >= 0) {
        // QLockFile: the program's name on the second line.
        const qsizetype nameEnd = data.indexOf('\n', lineEnd + 1);
        lock.name =
            data.mid(lineEnd + 1, nameEnd < 0 ? -1 : nameEnd - lineEnd - 1).trimmed().toStdString();
    }
    return true;
}

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(512);
}

// A process of another user answers EPERM and is alive all the same; a
// zombie holds nothing any more.
bool processAlive(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    // "1234 (name) Z ...": the state follows the last ')'.
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() || stat.at(close + 2) != 'Z';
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

enum class LockState { Absent, Mine, Dead, Alive, Unreadable };

struct FoundLock
{
    LockState state = LockState::Absent;
    LockContent content;
    QByteArray bytes;
};

FoundLock readLock(const QString &path)
{
    FoundLock found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists())
            found.state = LockState::Unreadable;
        return found;
    }
    found.bytes = file.read(256);
    if (!parseLock(found.bytes, found.content))
        found.state = LockState::Unreadable;
    else if (found.content.pid == ::getpid())
        found.state = LockState::Mine;
    else
        found.state = processAlive(found.content.pid) ? LockState::Alive : LockState::Dead;
    return found;
}

}  // namespace

std::string foreignLockHolder(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        const FoundLock found = readLock(path);
        if (found.state == LockState::Unreadable) {
            // minicom and cu also leave a lock they cannot read alone.
            return "locked by another program (lock file " + path.toStdString()
                   + (found.bytes.isEmpty() && !QFileInfo(path).isReadable()
                          ? " cannot be read)"
                          : " in an unknown form)");
        }
        if (found.state != LockState::Alive)
            continue;
        std::string name = found.content.name;
        if (name.empty())
            name = procFile(found.content.pid, "comm").trimmed().toStdString();
        std::string text = "locked by process " + std::to_string(found.content.pid);
        if (!name.empty())
            text += " (" + name + ")";
        return text;
    }
    return std::string();
}

void takeOverDeadLocks(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        const FoundLock found = readLock(path);
        // Read again just before: a program that has taken the device since
        // wrote a lock of its own.
        if (found.state == LockState::Dead && readLock(path).bytes == found.bytes)
            QFile::remove(path);
    }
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
