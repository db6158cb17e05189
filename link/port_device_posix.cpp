// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/port_device.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

// Works out absolute device paths and asks the file system what is at a path at the moment of the
// call; nothing is cached. Here lstat() lets a dangling symlink count as present, while the node
// and target lookups follow links and answer with an unknown node or an empty path on failure.
bool PortDevice::isPresent() const
{
    struct stat st;
    return !m_path.isEmpty() && ::lstat(m_path.constData(), &st) == 0;
}

namespace {

// st_ctim is the inode's last status change, so a chmod or chown also makes two nodes compare
// unequal. 2 s and 5 ns become 2000000005.
DeviceNode nodeOf(const struct stat &st)
{
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec, true};
}

}  // namespace

DeviceNode deviceNodeAt(const QByteArray &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(path.constData(), &st) == 0 ? nodeOf(st) : DeviceNode();
}

DeviceNode deviceNodeOf(int descriptor)
{
    struct stat st;
    return descriptor >= 0 && ::fstat(descriptor, &st) == 0 ? nodeOf(st) : DeviceNode();
}

QByteArray absoluteDevicePath(const QByteArray &given, const QByteArray &deviceFolder)
{
    if (given.isEmpty() || given.startsWith('/'))
        return given;
    if (!given.startsWith("./") && !given.startsWith("../"))
        return deviceFolder + '/' + given;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here))
        return given;
    const QByteArray folder(here);
    // In the root folder "./x" becomes "/./x": no second slash is added, and the dots stay.
    return (folder.endsWith('/') ? folder : folder + '/') + given;
}

QByteArray deviceTarget(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (path.isEmpty() || !::realpath(path.constData(), resolved))
        return QByteArray();
    return QByteArray(resolved);
}
