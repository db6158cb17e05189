// Preloaded into the real panel (LD_PRELOAD) to stop a save at its worst
// moment: the temporary written and synced, the rename onto the settings
// file not yet done. SONVARO_FAULT_AT_RENAME says what happens there:
//   kill   the process dies by SIGKILL, as a crash or an OOM kill would
//   stall  "stalled before rename" on stderr, then it waits for a signal
// Only renames onto a name ending in SONVARO_FAULT_RENAME_TO (default
// "text.txt") are caught, so the backup's own rename goes through.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

bool isWatched(const char *newPath)
{
    const char *watched = std::getenv("SONVARO_FAULT_RENAME_TO");
    if (!watched || !*watched)
        watched = "text.txt";
    const std::size_t length = std::strlen(newPath);
    const std::size_t suffix = std::strlen(watched);
    return length >= suffix && std::strcmp(newPath + length - suffix, watched) == 0
        && (length == suffix || newPath[length - suffix - 1] == '/');
}

void faultAt(const char *newPath)
{
    const char *fault = std::getenv("SONVARO_FAULT_AT_RENAME");
    if (!fault || !isWatched(newPath))
        return;
    if (std::strcmp(fault, "kill") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(fault, "stall") == 0) {
        static const char kLine[] = "stalled before rename\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        for (;;)
            ::pause();
    }
}

} // namespace

extern "C" int renameat(int oldDir, const char *oldPath, int newDir, const char *newPath)
{
    faultAt(newPath);
    using Real = int (*)(int, const char *, int, const char *);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat"));
    return real(oldDir, oldPath, newDir, newPath);
}

extern "C" int rename(const char *oldPath, const char *newPath)
{
    faultAt(newPath);
    using Real = int (*)(const char *, const char *);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
    return real(oldPath, newPath);
}
