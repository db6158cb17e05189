// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The panel's link as an unprivileged user, for the tests that run as root,
// who may open any device: drops to user "nobody", opens port 2 and prints
// "opened" or the failure text. The link's stderr line comes through as is.

#include "link/link_error.h"
#include "link/tafcomport.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "open-as-nobody: %s: %s\n", what, std::strerror(errno));
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return fail("no user nobody");
    if (::setgroups(0, nullptr) != 0
        || ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0
        || ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
        return fail("dropping privileges");
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    try {
        link.open();
    } catch (const LinkError &failure) {
        std::printf("%s\n", failure.what());
        return 0;
    }
    std::printf("opened\n");
    return 0;
}
