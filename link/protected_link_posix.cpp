// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/protected_link.h"

#include "filename/file_name.h"

#include <climits>
#include <deque>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own limit on symlinks followed in one lookup.
constexpr int kMaxLinkHops = 40;

std::string folderOf(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : name.substr(0, slash);
}

std::deque<std::string> partsOf(const std::string &path)
{
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string userText(uid_t uid)
{
    if (const passwd *user = ::getpwuid(uid))
        return displayBytes(user->pw_name);
    return "uid " + std::to_string(uid);
}

// "" when the link may be followed, else why not.
std::string linkRefusal(const std::string &link, const struct stat &linkInfo)
{
    if (linkInfo.st_uid == ::geteuid())
        return std::string();
    struct stat folder
    {
    };
    if (::stat(folderOf(link).c_str(), &folder) != 0)
        return std::string();  // the open says what is wrong
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || folder.st_uid == linkInfo.st_uid)
        return std::string();
    return "the symlink " + displayBytes(link) + " belongs to another user ("
           + userText(linkInfo.st_uid) + ") in a folder everyone may write; not followed";
}

}  // namespace

std::string protectedLinkRefusal(const QString &devicePath)
{
    std::string path = fileNameBytes(devicePath).toStdString();
    if (path.empty())
        return std::string();
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return std::string();
        path = std::string(cwd) + '/' + path;
    }
    // Every link on the way counts, not only the last: /tmp/x/ttyS0 with
    // /tmp/x a planted link is as much another user's choice.
    std::deque<std::string> parts = partsOf(path);
    std::string resolved;
    int hops = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            resolved = resolved.empty() ? resolved : folderOf(resolved);
            if (resolved == "/")
                resolved.clear();
            continue;
        }
        const std::string candidate = resolved + '/' + part;
        struct stat info
        {
        };
        if (::lstat(candidate.c_str(), &info) != 0)
            return std::string();  // missing: the open reports it
        if (!S_ISLNK(info.st_mode)) {
            resolved = candidate;
            continue;
        }
        if (++hops > kMaxLinkHops)
            return std::string();  // the open fails with ELOOP
        const std::string refusal = linkRefusal(candidate, info);
        if (!refusal.empty())
            return refusal;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(candidate.c_str(), target, sizeof target);
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target))
            return std::string();
        std::deque<std::string> next =
            partsOf(std::string(target, static_cast<std::size_t>(length)));
        if (target[0] == '/')
            resolved.clear();
        parts.insert(parts.begin(), next.begin(), next.end());
    }
    return std::string();
}
