// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/exclusive_release.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whether another process has the device open. /proc shows another user's
// descriptors only to root; a port is a user's own, so that is enough.
bool openElsewhere(const std::string &devicePath)
{
    DIR *proc = ::opendir("/proc");
    // Without /proc there is no telling, so the port counts as open and the mode stays set.
    if (!proc)
        return true;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (!found) {
        const dirent *process = ::readdir(proc);
        if (!process)
            break;
        // Process folders have numeric names. Our own is skipped because the simulator's slave
        // descriptor would match each time.
        if (process->d_name[0] < '0' || process->d_name[0] > '9' || self == process->d_name)
            continue;
        const std::string fdDir = std::string("/proc/") + process->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.c_str());
        // The process may have ended since, or belong to another user.
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = fdDir + "/" + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            // readlink() adds no NUL, so the length bounds the comparison. It fails for "." and
            // "..", which drops them here.
            if (length > 0
                && devicePath.compare(0, std::string::npos, target, size_t(length)) == 0) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

ExclusiveRelease::~ExclusiveRelease()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ExclusiveRelease::start(const std::string &slavePath, int ownSlaveFd, std::string &error)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0
        || ::inotify_add_watch(m_fd, slavePath.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        error = "inotify on " + slavePath + ": " + std::strerror(errno);
        return false;
    }
    m_slavePath = slavePath;
    m_ownSlaveFd = ownSlaveFd;
    return true;
}

void ExclusiveRelease::onReadable()
{
    alignas(inotify_event) char buffer[4096];
    // The events' contents do not matter, only that something closed. The non-blocking read ends
    // the loop once the queue is empty, so several closes lead to one check.
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
    int exclusive = 0;
    // This cheap question spares the walk through /proc when the mode is not set.
    if (::ioctl(m_ownSlaveFd, TIOCGEXCL, &exclusive) != 0 || !exclusive)
        return;
    // Still set with nobody left to hold it: its holder ended without
    // clearing it.
    if (!openElsewhere(m_slavePath))
        ::ioctl(m_ownSlaveFd, TIOCNXCL);
}
