// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Another serial program, for tests: holds a port the way Linux terminal
// programs do until its standard input closes. Plain POSIX, so it shares
// nothing with the panel's link: a port it holds is held by someone else.
//
//   port-holder DEVICE             all three parts of the convention
//   port-holder lockfile DEVICE    only the lock file named after the device
//   port-holder flock DEVICE       only flock() on an open descriptor
//   port-holder exclusive DEVICE   only the tty's exclusive mode (TIOCEXCL)
//   port-holder lock FORM NAME     only a lock file NAME ("LCK..ttyUSB0") in
//                                  FORM: qt (QLockFile's lines), ascii (ten
//                                  columns of pid), ascii-words (the same and
//                                  " minicom root"), binary (an int), junk
//   port-holder leave FORM NAME    the same, then exits at once and leaves it,
//                                  as a program that was killed does
//
// Prints "held", and the lock file's path when it wrote one, once it holds
// DEVICE; exits 1 when it cannot, 2 on misuse.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Parts
{
    bool lockFile = true;
    bool flock = true;
    bool exclusive = true;
};

// The lock file must be the one QSerialPort looks for, or the panel would
// not see it: its directories in its order, the first readable one that has
// the file already or can take it.
const char *const kLockDirs[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                 "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

// Named after the device: the path without "/dev/", every other "/" made "_".
std::string lockName(const std::string &device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    return "/LCK.." + name;
}

std::string lockFilePath(const std::string &device)
{
    std::vector<std::string> dirs(std::begin(kLockDirs), std::end(kLockDirs));
    // Last comes the temporary folder, as QDir::tempPath() names it.
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpDir = tmp && *tmp ? tmp : "/tmp";
    while (tmpDir.size() > 1 && tmpDir.back() == '/')
        tmpDir.pop_back();
    dirs.push_back(tmpDir);
    for (const std::string &dir : dirs) {
        const std::string path = dir + lockName(device);
        if (::access(dir.c_str(), R_OK) == 0
            && (::access(path.c_str(), F_OK) == 0 || ::access(dir.c_str(), W_OK) == 0))
            return path;
    }
    return std::string();
}

// The name QLockFile records and compares with the holder's executable.
std::string programName()
{
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return std::string();
    exe[length] = '\0';
    const char *slash = std::strrchr(exe, '/');
    return slash ? slash + 1 : exe;
}

// A lock given by its name goes into the first lock folder this process may
// write to; empty when there is none.
std::string namedLockPath(const std::string &name)
{
    for (const char *dir : kLockDirs) {
        if (::access(dir, W_OK) == 0)
            return std::string(dir) + "/" + name;
    }
    return std::string();
}

// Only a lock that was not there yet: one already there is another
// program's. Returns the descriptor, or -1 with errno set.
int createLock(const std::string &path)
{
    if (path.empty()) {
        errno = EACCES;
        return -1;
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// In QLockFile's form (pid, program, host, a line each), held with flock()
// as QLockFile holds its own, so that nobody removes it as stale.
std::string takeLockFileAt(const std::string &device, const std::string &name)
{
    const std::string path = name.empty() ? lockFilePath(device) : namedLockPath(name);
    const int fd = createLock(path);
    if (fd < 0)
        return std::string();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string contents =
        std::to_string(::getpid()) + "\n" + programName() + "\n" + host + "\n";
    const bool written = ::write(fd, contents.data(), contents.size())
                         == static_cast<ssize_t>(contents.size());
    if (!written || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return std::string();
    }
    return path;
}

std::string takeLockFile(const std::string &device)
{
    return takeLockFileAt(device, std::string());
}

// The forms in use besides QLockFile's, as minicom, cu, lockdev and old
// UUCP programs write them. None of them is held with flock().
bool contentsInForm(const std::string &form, std::string &contents)
{
    const int pid = static_cast<int>(::getpid());
    char line[64];
    if (form == "ascii") {
        std::snprintf(line, sizeof line, "%10d\n", pid);
        contents = line;
    } else if (form == "ascii-words") {
        std::snprintf(line, sizeof line, "%10d minicom root\n", pid);
        contents = line;
    } else if (form == "binary") {
        contents.assign(reinterpret_cast<const char *>(&pid), sizeof pid);
    } else if (form == "junk") {
        contents = "in use\n";
    } else {
        return false;
    }
    return true;
}

// Returns the path, or empty with errno set.
std::string writeLockInForm(const std::string &form, const std::string &name)
{
    std::string contents;
    if (!contentsInForm(form, contents)) {
        errno = EINVAL;
        return std::string();
    }
    const std::string path = namedLockPath(name);
    const int fd = createLock(path);
    if (fd < 0)
        return std::string();
    const bool written = ::write(fd, contents.data(), contents.size())
                         == static_cast<ssize_t>(contents.size());
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return std::string();
    }
    return path;
}

// Lock-file-only holders: QLockFile's form goes through the code above, so
// that it is written exactly as for a device.
int holdLockInForm(const std::string &how, const std::string &form, const std::string &name)
{
    std::string path;
    if (form == "qt") {
        path = takeLockFileAt(std::string(), name);
    } else {
        path = writeLockInForm(form, name);
    }
    if (path.empty()) {
        std::fprintf(stderr, "port-holder: lock file %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("held\n%s\n", path.c_str());
    std::fflush(stdout);
    if (how == "leave")
        return 0;
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    ::unlink(path.c_str());
    return 0;
}

int fail(const std::string &what)
{
    std::fprintf(stderr, "port-holder: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && (std::strcmp(argv[1], "lock") == 0 || std::strcmp(argv[1], "leave") == 0))
        return holdLockInForm(argv[1], argv[2], argv[3]);
    Parts parts;
    if (argc == 3) {
        const std::string only = argv[1];
        parts = Parts{only == "lockfile", only == "flock", only == "exclusive"};
        if (!parts.lockFile && !parts.flock && !parts.exclusive)
            argc = 0;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "Usage: port-holder [lockfile|flock|exclusive] DEVICE\n"
                     "       port-holder lock|leave qt|ascii|ascii-words|binary|junk NAME\n");
        return 2;
    }
    const std::string device = argv[argc - 1];

    std::string lockFile;
    if (parts.lockFile) {
        lockFile = takeLockFile(device);
        if (lockFile.empty())
            return fail("lock file for " + device);
    }
    int fd = -1;
    if (parts.flock || parts.exclusive) {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || (parts.flock && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            || (parts.exclusive && ::ioctl(fd, TIOCEXCL) != 0)) {
            const int error = errno;
            if (!lockFile.empty())
                ::unlink(lockFile.c_str());
            errno = error;
            return fail(device);
        }
    }
    std::printf("held\n%s\n", lockFile.c_str());
    std::fflush(stdout);

    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    // A tty stays exclusive after its holder exits while anyone else (here
    // the test's own end) still has it open; a tidy program clears it.
    if (parts.exclusive)
        ::ioctl(fd, TIOCNXCL);
    if (!lockFile.empty())
        ::unlink(lockFile.c_str());
    if (fd >= 0)
        ::close(fd);
    return 0;
}
