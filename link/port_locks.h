#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QLockFile;

// Lock files other serial programs leave for a device in the system's lock
// folders. They come in several forms: ten columns of ASCII pid, alone or
// followed by words ("     12345 minicom root\n", minicom, cu, lockdev), a
// binary int (old UUCP), and QLockFile's lines of pid, program and host (Qt
// programs, QSerialPort). QSerialPort reads only the last and removes any
// other as stale, so the panel reads them all before it lets QSerialPort
// near the device.

// "locked by process 1234 (minicom)" for a lock whose process is alive, a
// reason for a lock that cannot be read as any form, or empty when every
// lock for the device belongs to a process that is gone (or there is none).
// A lock of this process is not another program's.
std::string foreignLockHolder(const QString &devicePath);

// Removes the locks for the device whose process is gone, so that the
// panel's own can take their place: QSerialPort and QLockFile would refuse
// a dead program's lock in any form but their own. Call it only after
// foreignLockHolder() found none alive; a lock that changed since is kept.
void takeOverDeadLocks(const QString &devicePath);

// Removes this process's own lock files for the device. For an end that
// runs no destructor (exit() from inside Qt when the display goes away),
// which would otherwise leave other programs locked out of the device.
void removeOwnLocks(const QString &devicePath);

// Every lock file name other programs may use for the device: named after
// the path as given and, for a symlink, after the device it leads to, and
// after that device's last part alone (cu's "LCK..3" for /dev/pts/3).
QStringList portLockFilePaths(const QString &devicePath);

// The second lock the panel holds when the device was given through a
// symlink (a /dev/serial/by-id name): QSerialPort names its lock after the
// path it was given, and a program opening the device by its own name would
// look for a lock under that name. Released when destroyed.
class DeviceAliasLock
{
public:
    DeviceAliasLock();
    ~DeviceAliasLock();
    DeviceAliasLock(const DeviceAliasLock &) = delete;
    DeviceAliasLock &operator=(const DeviceAliasLock &) = delete;

    // Best effort: a lock folder the user cannot write leaves the device
    // with QSerialPort's lock alone, as a program without a lock would.
    void take(const QString &devicePath);
    void release();

private:
    std::unique_ptr<QLockFile> m_lock;
};
