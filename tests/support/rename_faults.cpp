// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Preloaded (LD_PRELOAD) into the real panel or into a test to stop a save
// between any two of its calls to the system, or to make one of them fail.
//
// Watched calls: the opens, writes (copy_file_range too), truncates, syncs, renames, links,
// removals and attribute changes of files in SONVARO_FAULT_FOLDER (the
// folder itself is named "."). Nothing is watched while that is unset.
//   SONVARO_FAULT_LOG  a file that gets one line per watched call, in order:
//                      "fsync .text.txt.save-AbC123", "renameat A B", ...
//   SONVARO_FAULT_AT   which watched call: "CALL[:NAME][#N]" or "#N", the
//                      N-th (default first) call named CALL ("*" for any) on
//                      NAME (a trailing "*" matches a prefix). Counting
//                      starts again whenever the value changes.
//   SONVARO_FAULT_DO   what happens there, before the call is made:
//                      kill   the process dies by SIGKILL (a crash, an OOM kill)
//                      stall  "stalled at CALL NAME" on stderr, then it waits
//                             for good
//                      hold   the same line, then it waits until the file
//                             SONVARO_FAULT_RESUME exists and makes the call
//                      NUMBER the call fails with that errno
//
// A shorter form, for the rename onto the settings file only:
// SONVARO_FAULT_AT_RENAME=kill|stall, for renames onto a name ending in
// SONVARO_FAULT_RENAME_TO (default "text.txt").

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void writeRaw(int fd, const std::string &text)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto write = real<Write>("write");
    [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
}

// --- the rename-only form ----------------------------------------------------

bool isWatchedRenameTarget(const char *newPath)
{
    const char *watched = std::getenv("SONVARO_FAULT_RENAME_TO");
    if (!watched || !*watched)
        watched = "text.txt";
    const std::size_t length = std::strlen(newPath);
    const std::size_t suffix = std::strlen(watched);
    return length >= suffix && std::strcmp(newPath + length - suffix, watched) == 0
           && (length == suffix || newPath[length - suffix - 1] == '/');
}

void renameFault(const char *newPath)
{
    const char *fault = std::getenv("SONVARO_FAULT_AT_RENAME");
    if (!fault || !isWatchedRenameTarget(newPath))
        return;
    if (std::strcmp(fault, "kill") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(fault, "stall") == 0) {
        writeRaw(STDERR_FILENO, "stalled before rename\n");
        for (;;)
            ::pause();
    }
}

// --- watched calls ------------------------------------------------------------

// Everything up to the decision that a call is not watched runs on the
// stack: the calls come from any thread, also from signal handlers (the
// panel's own writes its byte to a pipe), where the heap is off limits.
bool watchedFolder(char (&root)[PATH_MAX])
{
    const char *value = std::getenv("SONVARO_FAULT_FOLDER");
    if (!value || !*value)
        return false;
    if (!::realpath(value, root)) {
        if (std::strlen(value) >= sizeof root)
            return false;
        std::strcpy(root, value);
    }
    return true;
}

bool fdPath(int fd, char (&path)[PATH_MAX])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    static const char kDeleted[] = " (deleted)";
    const std::size_t suffix = sizeof kDeleted - 1;
    if (static_cast<std::size_t>(length) > suffix
        && std::strcmp(path + length - suffix, kDeleted) == 0)
        path[length - static_cast<ssize_t>(suffix)] = '\0';
    return true;
}

// The name inside the watched folder, "." for the folder, or "" when the
// path lies elsewhere.
std::string nameIn(const char *path)
{
    char root[PATH_MAX];
    if (!watchedFolder(root))
        return std::string();
    const std::size_t length = std::strlen(root);
    if (std::strcmp(path, root) == 0)
        return ".";
    if (std::strncmp(path, root, length) == 0 && path[length] == '/' && path[length + 1] != '\0')
        return std::string(path + length + 1);
    return std::string();
}

bool isUnder(const char *path)
{
    char root[PATH_MAX];
    if (!watchedFolder(root))
        return false;
    const std::size_t length = std::strlen(root);
    return std::strncmp(path, root, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

std::string watchedFd(int fd)
{
    char path[PATH_MAX];
    if (!fdPath(fd, path) || !isUnder(path))
        return std::string();
    return nameIn(path);
}

std::string watchedAt(int dirFd, const char *name)
{
    if (!name)
        return std::string();
    char path[PATH_MAX];
    if (name[0] == '/') {
        if (std::strlen(name) >= sizeof path)
            return std::string();
        std::strcpy(path, name);
    } else {
        if (dirFd == AT_FDCWD) {
            if (!::getcwd(path, sizeof path))
                return std::string();
        } else if (!fdPath(dirFd, path)) {
            return std::string();
        }
        const std::size_t used = std::strlen(path);
        if (*name && std::strcmp(name, ".") != 0) {
            if (used + 1 + std::strlen(name) >= sizeof path)
                return std::string();
            path[used] = '/';
            std::strcpy(path + used + 1, name);
        }
    }
    if (!isUnder(path))
        return std::string();
    return nameIn(path);
}

bool matches(const std::string &pattern, const std::string &text)
{
    if (!pattern.empty() && pattern.back() == '*')
        return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == text;
}

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
std::string g_lastFault;
int g_count = 0;

class Locked
{
public:
    Locked() { ::pthread_mutex_lock(&g_lock); }
    ~Locked() { ::pthread_mutex_unlock(&g_lock); }
};

// Called before every watched call; returns the errno the call is to fail
// with, or 0 to make it.
int step(const char *call, const std::string &name, const std::string &second = std::string())
{
    if (name.empty())
        return 0;
    const int savedErrno = errno;
    std::string line = std::string(call) + " " + name;
    if (!second.empty())
        line += " " + second;
    if (const char *log = std::getenv("SONVARO_FAULT_LOG")) {
        using Open = int (*)(const char *, int, ...);
        static const auto open = real<Open>("open");
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeRaw(fd, line + "\n");
            ::close(fd);
        }
    }

    const char *faultValue = std::getenv("SONVARO_FAULT_AT");
    const std::string fault = faultValue ? faultValue : "";
    errno = savedErrno;
    if (fault.empty())
        return 0;
    std::string wantedCall = fault;
    int wantedCount = 1;
    if (const std::size_t hash = wantedCall.rfind('#'); hash != std::string::npos) {
        wantedCount = std::atoi(wantedCall.c_str() + hash + 1);
        wantedCall.resize(hash);
    }
    std::string wantedName = "*";
    if (const std::size_t colon = wantedCall.find(':'); colon != std::string::npos) {
        wantedName = wantedCall.substr(colon + 1);
        wantedCall.resize(colon);
    }
    if (wantedCall.empty())
        wantedCall = "*";
    if (!matches(wantedCall, call) || !matches(wantedName, name))
        return 0;
    {
        const Locked locked;
        if (fault != g_lastFault) {
            g_lastFault = fault;
            g_count = 0;
        }
        if (++g_count != wantedCount)
            return 0;
    }

    const char *action = std::getenv("SONVARO_FAULT_DO");
    const std::string what = action ? action : "kill";
    if (what == "kill")
        ::raise(SIGKILL);
    if (what == "stall") {
        writeRaw(STDERR_FILENO, "stalled at " + line + "\n");
        for (;;)
            ::pause();
    }
    if (what == "hold") {
        // Waiting for a signal would not do: another thread of the process
        // may be the one that takes it.
        writeRaw(STDERR_FILENO, "stalled at " + line + "\n");
        const char *resume = std::getenv("SONVARO_FAULT_RESUME");
        while (resume && ::access(resume, F_OK) != 0) {
            const timespec tick{0, 1000000};
            ::nanosleep(&tick, nullptr);
        }
        errno = savedErrno;
        return 0;
    }
    const int failure = std::atoi(what.c_str());
    return failure > 0 ? failure : 0;
}

// The end of every wrapper: fails the call with error when the step said
// so, else makes it through the function the wrapper stands in for, found
// once by its name. Nothing here touches the heap, so that a wrapper stays
// fit for a signal handler.
template <auto Wrapper, typename... Arguments>
auto failOrCall(const char *name, int error, Arguments... arguments)
    -> decltype(Wrapper(arguments...))
{
    if (error) {
        errno = error;
        return -1;
    }
    static const auto call = real<decltype(Wrapper)>(name);
    return call(arguments...);
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
               ? static_cast<mode_t>(va_arg(arguments, int))
               : 0;
}

}  // namespace

extern "C" {

int renameat(int oldDir, const char *oldPath, int newDir, const char *newPath)
{
    renameFault(newPath);
    const int error = step("renameat", watchedAt(oldDir, oldPath), watchedAt(newDir, newPath));
    return failOrCall<&renameat>("renameat", error, oldDir, oldPath, newDir, newPath);
}

int renameat2(int oldDir, const char *oldPath, int newDir, const char *newPath, unsigned flags)
{
    renameFault(newPath);
    const int error = step("renameat2", watchedAt(oldDir, oldPath), watchedAt(newDir, newPath));
    return failOrCall<&renameat2>("renameat2", error, oldDir, oldPath, newDir, newPath, flags);
}

int rename(const char *oldPath, const char *newPath)
{
    renameFault(newPath);
    const int error = step("rename", watchedAt(AT_FDCWD, oldPath), watchedAt(AT_FDCWD, newPath));
    return failOrCall<&rename>("rename", error, oldPath, newPath);
}

int linkat(int oldDir, const char *oldPath, int newDir, const char *newPath, int flags)
{
    const int error = step("linkat", watchedAt(oldDir, oldPath), watchedAt(newDir, newPath));
    return failOrCall<&linkat>("linkat", error, oldDir, oldPath, newDir, newPath, flags);
}

int unlinkat(int dir, const char *path, int flags)
{
    const int error = step("unlinkat", watchedAt(dir, path));
    return failOrCall<&unlinkat>("unlinkat", error, dir, path, flags);
}

int unlink(const char *path)
{
    const int error = step("unlink", watchedAt(AT_FDCWD, path));
    return failOrCall<&unlink>("unlink", error, path);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int error = step("openat", watchedAt(dir, path));
    return failOrCall<&openat>("openat", error, dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int error = step("openat", watchedAt(dir, path));
    return failOrCall<&openat64>("openat64", error, dir, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int error = step("open", watchedAt(AT_FDCWD, path));
    return failOrCall<&open>("open", error, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int error = step("open", watchedAt(AT_FDCWD, path));
    return failOrCall<&open64>("open64", error, path, flags, mode);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    const int error = step("pwrite", watchedFd(fd));
    return failOrCall<&pwrite>("pwrite", error, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset)
{
    const int error = step("pwrite", watchedFd(fd));
    return failOrCall<&pwrite64>("pwrite64", error, fd, data, size, offset);
}

ssize_t write(int fd, const void *data, size_t size)
{
    const int error = step("write", watchedFd(fd));
    return failOrCall<&write>("write", error, fd, data, size);
}

ssize_t copy_file_range(int in, off_t *inOffset, int out, off_t *outOffset, size_t size,
                        unsigned flags)
{
    const int error = step("copy_file_range", watchedFd(out));
    return failOrCall<&copy_file_range>("copy_file_range", error, in, inOffset, out, outOffset,
                                        size, flags);
}

int ftruncate(int fd, off_t length)
{
    const int error = step("ftruncate", watchedFd(fd));
    return failOrCall<&ftruncate>("ftruncate", error, fd, length);
}

int ftruncate64(int fd, off_t length)
{
    const int error = step("ftruncate", watchedFd(fd));
    return failOrCall<&ftruncate64>("ftruncate64", error, fd, length);
}

int fsync(int fd)
{
    const int error = step("fsync", watchedFd(fd));
    return failOrCall<&fsync>("fsync", error, fd);
}

int fdatasync(int fd)
{
    const int error = step("fdatasync", watchedFd(fd));
    return failOrCall<&fdatasync>("fdatasync", error, fd);
}

int fchmod(int fd, mode_t mode)
{
    const int error = step("fchmod", watchedFd(fd));
    return failOrCall<&fchmod>("fchmod", error, fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    const int error = step("fchown", watchedFd(fd));
    return failOrCall<&fchown>("fchown", error, fd, owner, group);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    const int error = step("fsetxattr", watchedFd(fd), name);
    return failOrCall<&fsetxattr>("fsetxattr", error, fd, name, value, size, flags);
}

int fremovexattr(int fd, const char *name)
{
    const int error = step("fremovexattr", watchedFd(fd), name);
    return failOrCall<&fremovexattr>("fremovexattr", error, fd, name);
}

// Lets a test tell that the library is in the process.
int sonvaro_fault_library_present = 1;

}  // extern "C"
