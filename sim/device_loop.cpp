#include "device_loop.h"

#include "byte_tokenizer.h"
#include "device_report.h"

#include <cerrno>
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

} // namespace

int runDevice(int masterFd, int stopFd)
{
    DeviceState state;
    ByteTokenizer tokenizer(
        [masterFd](std::uint8_t byte) { sendToPanel(masterFd, byte); },
        [](const std::string &token) {
            std::fprintf(stderr, "sonvaro-sim: ignoring '%s': not a number 0-255\n",
                         token.c_str());
        });

    enum { kStop, kMaster, kStdin };
    pollfd fds[3] = {
        {stopFd, POLLIN, 0},
        {masterFd, POLLIN, 0},
        {STDIN_FILENO, POLLIN, 0},
    };

    for (;;) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("sonvaro-sim: poll");
            return 1;
        }
        if (fds[kStop].revents)
            return 0;
        if (fds[kMaster].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!receiveFromPanel(masterFd, state)) {
                std::fprintf(stderr, "sonvaro-sim: pty read failed: %s\n", std::strerror(errno));
                return 1;
            }
        }
        if (fds[kStdin].revents) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                tokenizer.feed(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // The device outlives its console: only the panel or a
                // signal ends it.
                tokenizer.finish();
                fds[kStdin].fd = -1;
            }
        }
    }
}
