// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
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

// "locked by process 1234 (minicom), lock file /run/lock/LCK..ttyS0" for a
// lock whose process is alive, a reason naming the file for a lock that
// cannot be read or is in no known form (a FIFO, a folder or a symlink
// under the name among them), or empty when every lock for the device
// belongs to a process that is gone (or there is none). A lock of this
// process is not another program's. Nothing a lock folder holds can make
// it wait.
std::string foreignLockHolder(const QString &devicePath);

// Removes the locks for the device whose process is gone, so that the
// panel's own can take their place: QSerialPort and QLockFile would refuse
// a dead program's lock in any form but their own. Call it only after
// foreignLockHolder() found none alive. Only the very file judged dead is
// removed: a lock that another program put in its place meanwhile stays.
// Returns why the device cannot be had after all (a lock that changed, one
// the panel may not remove), naming the lock file, or "".
std::string takeOverDeadLocks(const QString &devicePath);

// "locked by process 1234 (minicom)", with the name the kernel has for the
// process (/proc/PID/comm), never one a lock file claims, shown safe for a
// terminal.
std::string lockedByText(qint64 pid);

// The lock file QSerialPort takes for the device: in the first lock folder
// the user may write. Empty when there is none.
QString serialPortLockPath(const QString &devicePath);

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
