// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/device_loop.h"

#include "sim/byte_tokenizer.h"
#include "sim/device_report.h"
#include "sim/exclusive_release.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

void sendToPanel(int masterFd, std::uint8_t byte)
{
    ssize_t n;
    do {
        n = write(masterFd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1)
        return;
    // EAGAIN: nobody has read the port for ~4 KiB of input; losing bytes
    // there is what a real line would do too.
    std::fprintf(stderr, "sonvaro-sim: byte %u not sent: %s\n", static_cast<unsigned>(byte),
                 n < 0 ? std::strerror(errno) : "short write");
}

// False when the master can no longer be read, which with our own slave fd
// held open means something is badly wrong.
bool receiveFromPanel(int masterFd, DeviceState &state)
{
    unsigned char buf[256];
    const ssize_t n = read(masterFd, buf, sizeof buf);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false;
    for (ssize_t i = 0; i < n; ++i)
        std::printf("%s\n", receiveByte(state, buf[i]).c_str());
    return true;
}

constexpr int kBackgroundLookMs = 200;

// A job in the background that reads its terminal is stopped (SIGTTIN), and
// would take the input meant for the shell. Typed numbers are read only
// while the simulator is the terminal's foreground job; a terminal that is
// not its controlling one has no foreground to share.
bool inputIsOurs()
{
    if (!::isatty(STDIN_FILENO))
        return true;
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == ::getpgrp();
}

// True when a signal that ends the simulator came.
bool endingSignal(int stopFd)
{
    char signals[64];
    bool ending = false;
    ssize_t n;
    while ((n = read(stopFd, signals, sizeof signals)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            ending = ending || signals[i] != static_cast<char>(SIGCONT);
    }
    return ending;
}

}  // namespace

int runDevice(int masterFd, int stopFd, ExclusiveRelease &release)
{
    DeviceState state;
    ByteTokenizer tokenizer(
        [masterFd](std::uint8_t byte) { sendToPanel(masterFd, byte); },
        [](const std::string &token) {
            std::fprintf(stderr, "sonvaro-sim: ignoring '%s': not a number 0-255\n", token.c_str());
        });

    enum { kStop, kMaster, kRelease, kStdin };
    pollfd fds[4] = {
        {stopFd, POLLIN, 0},
        {masterFd, POLLIN, 0},
        {release.fd(), POLLIN, 0},
        {STDIN_FILENO, POLLIN, 0},
    };
    bool stdinOpen = true;
    // Input waiting that belongs to the foreground job: looked at again
    // after a while, since a shell's fg sends no signal to a job that runs.
    bool leaveInput = false;

    for (;;) {
        fds[kStdin].fd = stdinOpen && !leaveInput ? STDIN_FILENO : -1;
        fds[kStdin].revents = 0;
        if (poll(fds, 4, leaveInput ? kBackgroundLookMs : -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("sonvaro-sim: poll");
            return 1;
        }
        leaveInput = false;
        if (fds[kStop].revents && endingSignal(stopFd))
            return 0;
        if (fds[kRelease].revents)
            release.onReadable();
        if (fds[kMaster].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!receiveFromPanel(masterFd, state)) {
                std::fprintf(stderr, "sonvaro-sim: pty read failed: %s\n", std::strerror(errno));
                return 1;
            }
        }
        if (fds[kStdin].revents && !inputIsOurs()) {
            leaveInput = true;
        } else if (fds[kStdin].revents) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                tokenizer.feed(buf, static_cast<size_t>(n));
            } else if (n < 0
                       && (errno == EINTR || errno == EAGAIN || (errno == EIO && !inputIsOurs()))) {
                // Sent to the background between the look and the read.
            } else {
                // The device outlives its console: only the panel or a
                // signal ends it.
                tokenizer.finish();
                stdinOpen = false;
            }
        }
    }
}
