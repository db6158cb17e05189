// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The panel's link as a user of its own, who has used up every inotify
// instance the kernel grants a user: drops to the uid given (one no other
// process has, so the limit is this program's alone), opens port 2 and
// prints "opened", "lost" and "returned" as the link says them, then ends
// after the return. The link's stderr lines come through as they are.
//
//   link-as-stranger UID

#include "link/port_device.h"
#include "link/tafcomport.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0
        || ::setresuid(uid, uid, uid) != 0) {
        std::fprintf(stderr, "link-as-stranger: dropping privileges: %s\n", std::strerror(errno));
        return 2;
    }
    std::vector<int> used;
    for (int fd; (fd = ::inotify_init1(IN_CLOEXEC)) >= 0 && used.size() < 100000;)
        used.push_back(fd);
    if (errno != EMFILE) {
        std::fprintf(stderr, "link-as-stranger: inotify still there: %s\n", std::strerror(errno));
        return 2;
    }
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    QObject::connect(&link, &TAfComPort::deviceLost, [] {
        std::printf("lost\n");
        std::fflush(stdout);
    });
    QObject::connect(&link, &TAfComPort::deviceReturned, [] {
        std::printf("returned\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    try {
        link.open();
    } catch (const std::exception &failure) {
        std::printf("%s\n", failure.what());
        return 1;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    return app.exec();
}
