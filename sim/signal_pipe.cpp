// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/signal_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_writeFd = -1;

// The signals whose default is to end the process; SIGKILL cannot be caught
// and SIGPIPE is ignored.
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};

void onSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    // Non-blocking: a full pipe already holds a wake-up, dropping this is fine.
    [[maybe_unused]] const ssize_t n = write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

SignalPipe::~SignalPipe()
{
    for (const int signal : kEndingSignals)
        std::signal(signal, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    g_writeFd = -1;
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

bool SignalPipe::install(std::string &error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd = m_writeFd;

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kEndingSignals) {
        if (sigaction(signal, &action, nullptr) != 0) {
            error = std::string("sigaction: ") + std::strerror(errno);
            return false;
        }
    }
    if (sigaction(SIGCONT, &action, nullptr) != 0) {
        error = std::string("sigaction: ") + std::strerror(errno);
        return false;
    }
    // Printing from the background goes on even on a terminal set to stop
    // such jobs (stty tostop); reading is left to the foreground anyway.
    std::signal(SIGTTOU, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    // Whoever reads our output may go away; that must not kill the device.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}
