// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "filename/outside_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutsideFile readOutsideFile(const QByteArray &name, std::size_t maxSize, FollowLinks links)
{
    OutsideFile file;
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
                      | (links == FollowLinks::No ? O_NOFOLLOW : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        file.error = errno;
        // O_NOFOLLOW answers ELOOP for the symlink itself.
        if (file.error == ENOENT)
            file.status = OutsideFile::Status::Missing;
        else if (file.error == ELOOP && links == FollowLinks::No)
            file.status = OutsideFile::Status::NotRegular;
        else
            file.status = OutsideFile::Status::Failed;
        return file;
    }
    struct stat info
    {
    };
    const bool looked = ::fstat(fd, &info) == 0;
    if (!looked || !S_ISREG(info.st_mode)) {
        file.error = looked ? 0 : errno;
        file.status = looked ? OutsideFile::Status::NotRegular : OutsideFile::Status::Failed;
        ::close(fd);
        return file;
    }
    file.device = static_cast<std::uint64_t>(info.st_dev);
    file.inode = static_cast<std::uint64_t>(info.st_ino);
    // One byte over the bound is enough to tell the file is too long. /proc
    // files show a size of 0, so the size is found by reading.
    file.bytes.assign(maxSize + 1, '\0');
    std::size_t size = 0;
    file.status = OutsideFile::Status::Read;
    while (size < file.bytes.size()) {
        const ssize_t got = ::read(fd, &file.bytes[size], file.bytes.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            file.error = errno;
            file.status = OutsideFile::Status::Failed;
            break;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    file.bytes.resize(size);
    if (file.status == OutsideFile::Status::Read && size > maxSize)
        file.status = OutsideFile::Status::TooLong;
    return file;
}
