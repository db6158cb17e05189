// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/port_link.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool pointsTo(const std::string &linkPath, const std::string &target)
{
    char buf[4096];
    // readlink() adds no NUL, so n gives the length; it is negative when the name is gone or is
    // not a link.
    const ssize_t n = readlink(linkPath.c_str(), buf, sizeof buf);
    return n >= 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

}  // namespace

PortLink::~PortLink()
{
    // Another simulator may have taken the name over since; its link is not ours.
    if (!m_linkPath.empty() && pointsTo(m_linkPath, m_target))
        unlink(m_linkPath.c_str());
}

bool PortLink::create(const std::string &linkPath, const std::string &target, std::string &error)
{
    struct stat st
    {
    };
    // lstat() looks at the link itself, so one whose old pty has vanished is still found.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        // Renaming over the old link leaves no moment without the name.
        const std::string temp = linkPath + ".new-" + std::to_string(getpid());
        // A leftover with the same process number would make symlink() fail.
        unlink(temp.c_str());
        if (symlink(target.c_str(), temp.c_str()) != 0) {
            error = temp + ": " + std::strerror(errno);
            return false;
        }
        if (rename(temp.c_str(), linkPath.c_str()) != 0) {
            error = linkPath + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
    } else if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = linkPath + ": " + std::strerror(errno);
        return false;
    }
    // Set only on success, so after a failed first create() the destructor removes nothing.
    m_linkPath = linkPath;
    m_target = target;
    return true;
}
