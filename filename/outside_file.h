// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

// A file anyone may have put where the program looks (the shared lock
// folders, a configuration folder, /proc): a FIFO there would stop an open
// or a read for good, a device would answer with anything, a huge file
// would fill the memory. These are opened without blocking, taken only when
// the open descriptor is a regular file, and read up to a bound.
struct OutsideFile
{
    enum class Status {
        Read,
        Missing,
        // A FIFO, folder, device or socket; with FollowLinks::No, a symlink.
        NotRegular,
        // More than the bound: bytes holds the bound and one byte more.
        TooLong,
        // The open or read failed otherwise; error holds the errno.
        Failed,
    };

    Status status = Status::Failed;
    int error = 0;
    std::string bytes;
    // The file read, to tell later whether a name still leads to it.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool ok() const { return status == Status::Read; }
};

enum class FollowLinks { Yes, No };

OutsideFile readOutsideFile(const QByteArray &name, std::size_t maxSize,
                            FollowLinks links = FollowLinks::Yes);
