// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

// Ways to make file operations fail on purpose, undone when the object goes
// out of scope. CI runs the tests as root, which ignores permission bits, so
// each helper checks that its fault really bites and otherwise reports why
// it cannot be produced here; tests QSKIP with failureReason() then.

// Lowers this process's soft RLIMIT_FSIZE: a write past `bytes` into any
// file fails with EFBIG. SIGXFSZ, which would kill the process instead, is
// ignored for the duration. The hard limit is left alone, because without
// CAP_SYS_RESOURCE a lowered hard limit could not be raised back.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }
    QString failureReason() const { return m_failureReason; }

private:
    struct rlimit m_savedLimit
    {
    };
    struct sigaction m_savedAction
    {
    };
    bool m_active = false;
    QString m_failureReason;
};

// Makes a file or a folder refuse writes: no writing into the file, no
// creating, removing or renaming entries in the folder. Clears the write
// bits; where that has no effect (root) it sets the immutable attribute
// instead, which needs CAP_LINUX_IMMUTABLE and a file system that has it
// (ext4, xfs, btrfs; not tmpfs).
class WriteProtection
{
public:
    explicit WriteProtection(const QString &path);
    ~WriteProtection();
    WriteProtection(const WriteProtection &) = delete;
    WriteProtection &operator=(const WriteProtection &) = delete;

    bool isActive() const { return m_method != Method::None; }
    QString failureReason() const { return m_failureReason; }

private:
    enum class Method { None, Mode, Immutable };

    bool protectByMode();
    bool protectByImmutable();
    bool setImmutable(bool on);

    QByteArray m_path;
    Method m_method = Method::None;
    mode_t m_savedMode = 0;
    QString m_failureReason;
};

// Makes a file unreadable. Clears the read bits; where that has no effect
// (root) it also switches the calling thread's file-system user and group to
// nobody for the scope, so every file access on this thread in the scope is
// checked as nobody: the folders on the way to the file must be searchable
// by others (a QTemporaryDir is not, by default).
class ReadProtection
{
public:
    explicit ReadProtection(const QString &path);
    ~ReadProtection();
    ReadProtection(const ReadProtection &) = delete;
    ReadProtection &operator=(const ReadProtection &) = delete;

    bool isActive() const { return m_active; }
    QString failureReason() const { return m_failureReason; }

private:
    QString switchToNobody(const QString &path);  // empty, or why it failed
    void restoreIdentity();

    QByteArray m_path;
    mode_t m_savedMode = 0;
    bool m_modeChanged = false;
    bool m_identityChanged = false;
    uid_t m_savedFsUid = 0;
    gid_t m_savedFsGid = 0;
    bool m_active = false;
    QString m_failureReason;
};
