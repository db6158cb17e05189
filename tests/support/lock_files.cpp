// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/lock_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Works out where a serial device's lock file goes and clears away the locks of a given process.
// The order of this list matters to lockFolder(), which takes the first folder that can be written
// to, while removeLocksOf() searches them all.
const char *const kLockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                    "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                    "/var/lock/lockdev", "/run/lock"};

// The pid on a lock's first line, in QLockFile's form or ten columns.
qint64 lockPid(const QByteArray &contents)
{
    bool ok = false;
    // Trimming drops the padding of the ten-column form, so "      1234" gives 1234; a line that
    // is no number gives 0.
    const qint64 pid = contents.left(contents.indexOf('\n')).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

}  // namespace

QString lockFolder()
{
    for (const char *folder : kLockFolders) {
        const QFileInfo info(QString::fromLatin1(folder));
        if (info.isDir() && info.isWritable())
            return info.filePath();
    }
    return QString();
}

QString lockFileName(const QString &devicePath)
{
    // For example "/dev/pts/3" becomes "pts/3" and then "LCK..pts_3".
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QLatin1String("LCK..") + name;
}

QString lockFilePath(const QString &devicePath)
{
    const QString folder = lockFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + lockFileName(devicePath);
}

QByteArray lockContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList removeLocksOf(qint64 pid)
{
    QStringList removed;
    // lockPid() returns 0 for a lock without a readable pid, so a search for 0 would delete other
    // programs' locks.
    if (pid <= 0)
        return removed;
    QStringList seen;
    for (const char *name : kLockFolders) {
        // Several of the names can lead to one folder through symbolic links; the resolved path
        // lets it be searched once. It is empty for a folder that does not exist.
        const QString folder = QFileInfo(QString::fromLatin1(name)).canonicalFilePath();
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.append(folder);
        const QDir dir(folder);
        for (const QString &entry : dir.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
            const QString path = dir.filePath(entry);
            if (lockPid(lockContents(path)) == pid && QFile::remove(path))
                removed.append(path);
        }
    }
    return removed;
}
