// Another serial program, for tests: holds a port the way Linux terminal
// programs do, with all three parts of the convention (a lock file named
// after the device, flock() on the open descriptor, TIOCEXCL), until its
// standard input closes. Plain POSIX, so it shares nothing with the panel's
// own link.
//
//   port-holder DEVICE     prints "held" once it holds DEVICE

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The directories lock files go in, in the order serial programs look.
const char *const kLockDirs[] = {"/var/lock", "/run/lock", "/var/spool/lock", "/tmp"};

// Lock files are named after the device: the path without "/dev/", with
// every other "/" made "_".
std::string lockName(const std::string &device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    return "LCK.." + name;
}

std::string takeLockFile(const std::string &device)
{
    for (const char *dir : kLockDirs) {
        if (::access(dir, W_OK) != 0)
            continue;
        const std::string path = std::string(dir) + "/" + lockName(device);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return std::string();
        // The old UUCP form: the owner's pid as ten characters and a newline.
        char line[16];
        const int length = std::snprintf(line, sizeof line, "%10ld\n", static_cast<long>(::getpid()));
        const bool written = length > 0 && ::write(fd, line, static_cast<size_t>(length)) == length;
        // Held for as long as this program runs, so nobody takes it for stale.
        if (!written || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return std::string();
        }
        return path;
    }
    return std::string();
}

int fail(const char *what)
{
    std::fprintf(stderr, "port-holder: %s: %s\n", what, std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: port-holder DEVICE\n");
        return 2;
    }
    const std::string device = argv[1];
    const std::string lockFile = takeLockFile(device);
    if (lockFile.empty())
        return fail("lock file");
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        ::unlink(lockFile.c_str());
        errno = error;
        return fail(device.c_str());
    }
    std::printf("held\n");
    std::fflush(stdout);

    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    // A tty stays exclusive after its holder exits while anyone else (here
    // the test's own end) still has it open; a tidy program clears it.
    ::ioctl(fd, TIOCNXCL);
    ::unlink(lockFile.c_str());
    ::close(fd);
    return 0;
}
