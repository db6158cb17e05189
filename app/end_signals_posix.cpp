// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/end_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

int g_writeFd = -1;
volatile sig_atomic_t g_ending = 0;

void onEndSignal(int signal)
{
    // A logout sends its signals in bursts (SIGTERM then SIGHUP, or the same
    // one again): each of them asks for the end that has already begun, so
    // only the first one counts and none may cut its save short.
    if (g_ending)
        return;
    g_ending = 1;
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

int installEndSignals(std::string &error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    g_writeFd = fds[1];

    // A display that goes away leaves the X connection closed beneath Qt,
    // and its next write would raise SIGPIPE and end the program on the
    // spot, the port's locks left behind. Ignored, the write fails and Qt
    // ends the program through exit(), which removes them.
    std::signal(SIGPIPE, SIG_IGN);

    struct sigaction action
    {
    };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time, so the second signal sees the first one's mark.
    for (int signal : kEndSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            error = std::string("sigaction: ") + std::strerror(errno);
            uninstallEndSignals(fds[0]);
            return -1;
        }
    }
    return fds[0];
}

void drainEndSignals(int readFd)
{
    char bytes[16];
    while (::read(readFd, bytes, sizeof bytes) > 0) {
    }
}

void markEnding()
{
    g_ending = 1;
}

void uninstallEndSignals(int readFd)
{
    if (g_writeFd < 0)
        return;
    // Once an end has begun, a late signal must not turn its status into a
    // death by signal on the way out.
    for (int signal : kEndSignals)
        std::signal(signal, g_ending ? SIG_IGN : SIG_DFL);
    ::close(readFd);
    ::close(g_writeFd);
    g_writeFd = -1;
    g_ending = 0;
}
