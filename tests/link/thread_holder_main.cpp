// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A serial program whose main thread has ended while another of its threads
// still holds the device: the process's leader shows as a zombie, yet the
// process lives. Writes a ten-column lock with its pid at the path given,
// names itself NAME (any bytes, for the messages' escaping), prints "held"
// and lives until its standard input closes; the lock goes with it.
//
//   thread-holder LOCKPATH NAME

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char *g_lock = nullptr;

void *holdUntilInputCloses(void *)
{
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    ::unlink(g_lock);
    ::_exit(0);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: thread-holder LOCKPATH NAME\n");
        return 2;
    }
    g_lock = argv[1];
    const int fd = ::open(g_lock, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(g_lock);
        return 1;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    if (::write(fd, text, size_t(length)) != length)
        return 1;
    ::close(fd);
    ::prctl(PR_SET_NAME, argv[2]);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, holdUntilInputCloses, nullptr) != 0)
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    ::pthread_exit(nullptr);
}
