// Another program on the same serial device, for the link's tests: holds the
// device the way one of the three conventions does until its stdin closes,
// or tries the panel's link as an unprivileged user.
//
//   port_holder lockfile DEVICE    QSerialPort's lock file only
//   port_holder flock DEVICE       flock(LOCK_EX) on an open descriptor
//   port_holder exclusive DEVICE   the tty's exclusive mode (TIOCEXCL)
//   port_holder open-as-nobody     the link opens port 2 as user "nobody"
//
// Prints "ready" once it holds the device; exits 2 when it cannot.

#include "link_error.h"
#include "tafcomport.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "port_holder: %s: %s\n", what, std::strerror(errno));
    return 2;
}

int holdUntilStdinCloses()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    return 0;
}

int openAsNobody()
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return fail("no user nobody");
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0
        || ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
        return fail("dropping privileges");
    TAfComPort link;
    try {
        link.open();
    } catch (const LinkError &failure) {
        std::printf("%s\n", failure.what());
        return 0;
    }
    std::printf("opened\n");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "open-as-nobody") == 0)
        return openAsNobody();
    if (argc != 3)
        return 2;
    const char *mode = argv[1];
    const char *device = argv[2];

    if (std::strcmp(mode, "lockfile") == 0) {
        QSerialPort port(QString::fromLocal8Bit(device));
        if (!port.open(QIODevice::ReadWrite))
            return fail(qPrintable(port.errorString()));
        // Keep only the lock file: QSerialPort also sets exclusive mode.
        ::ioctl(static_cast<int>(port.handle()), TIOCNXCL);
        return holdUntilStdinCloses();
    }
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(device);
    if (std::strcmp(mode, "flock") == 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail("flock");
    } else if (std::strcmp(mode, "exclusive") == 0) {
        if (::ioctl(fd, TIOCEXCL) != 0)
            return fail("TIOCEXCL");
        // The flag belongs to the tty, not to this descriptor, and outlives
        // it while anyone else has the tty open; a tidy program clears it.
        const int status = holdUntilStdinCloses();
        ::ioctl(fd, TIOCNXCL);
        return status;
    } else {
        return 2;
    }
    return holdUntilStdinCloses();
}
