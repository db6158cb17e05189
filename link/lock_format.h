// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstdint>
#include <string>

// What the files of other programs say, read strictly: a field that is not
// wholly valid makes the whole file of unknown form, never "probably a pid".
// Plain C++, so the fuzzer can feed these directly.

// The pid a serial lock file names, or 0 when the file is in none of the
// forms in use: ten columns of ASCII pid, alone or followed by words on the
// same line ("     12345 minicom root\n", minicom, cu, lockdev); QLockFile's
// lines of pid, program and host; and a binary int of four bytes (old
// UUCP). The pid is the whole field, and within 1 to pidMax.
std::int64_t lockFilePid(const std::string &content, std::int64_t pidMax);

// The system's largest pid (/proc/sys/kernel/pid_max's content), or the
// kernel's own ceiling when the text is not a plain number in range.
std::int64_t pidMaxFrom(const std::string &content);

// The pid holding a flock() on the file whose "MAJ:MIN:INODE" (hex device
// numbers, decimal inode, as /proc/locks writes them) is wanted, from the
// content of /proc/locks; 0 when no such line, or its pid field, is whole.
std::int64_t flockHolderPid(const std::string &procLocks, const std::string &wanted);

// Whether a thread's /proc/PID/task/TID/stat says it has ended (zombie or
// dead); false when the text cannot be read as a stat line at all, since a
// thread of unknown state may still hold the device.
bool threadEnded(const std::string &stat);
