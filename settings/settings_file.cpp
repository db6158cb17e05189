#include "settings_file.h"

#include "settings_error.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

QByteArray nativeName(const QString &path)
{
    // The system would take "" for a missing file and silently cut a name
    // at a NUL; both are names no file can have.
    if (path.isEmpty() || path.contains(QChar(0)))
        throw SettingsError(kErrorInvalidFilename);
    return QFile::encodeName(path);
}

// Qt does not always leave an errno behind (some of its own checks fail
// without a system call), so fall back on its error kind then.
[[noreturn]] void throwSaveFailure(QFileDevice::FileError kind, int savedErrno)
{
    if (savedErrno != 0)
        throw SettingsError::fromErrno(savedErrno);
    switch (kind) {
    case QFileDevice::ResourceError:
        throw SettingsError(kErrorDiskFull);
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        throw SettingsError(kErrorAccessDenied);
    default:
        throw SettingsError::fromErrno(EIO);
    }
}

// The replacement only needs the folder to be writable, yet a file that
// could not be written in place must still be refused. QSaveFile checks that
// too, but leaves no errno one can rely on; so ask the kernel the question an
// in-place open would get, which also covers root, immutable files and
// read-only mounts, where the mode bits say nothing.
void checkReplaceable(const QByteArray &name)
{
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return;  // a new file; a missing folder shows up when it is created
        throw SettingsError::fromErrno(errno);
    }
    if (S_ISDIR(info.st_mode))
        throw SettingsError::fromErrno(EISDIR);
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        throw SettingsError::fromErrno(errno);
}

} // namespace

std::string readSettingsFile(const QString &path)
{
    // O_NONBLOCK only so that a pipe at this path cannot hang the open.
    FileDescriptor file(::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        throw SettingsError::fromErrno(errno);

    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        throw SettingsError::fromErrno(errno);
    if (S_ISDIR(info.st_mode))
        throw SettingsError::fromErrno(EISDIR);
    if (!S_ISREG(info.st_mode))
        throw SettingsError::fromErrno(EACCES);

    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw SettingsError::fromErrno(errno);
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

void writeSettingsFile(const QString &path, const std::string &content)
{
    checkReplaceable(nativeName(path));

    QSaveFile file(path);
    // Writing straight into the old file could leave half of each behind.
    file.setDirectWriteFallback(false);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int savedErrno = errno;
        throwSaveFailure(file.error(), savedErrno);
    }

    // commit() reports success even when the buffered write failed on its
    // way to the disk, and ignores a failed sync. So push the data out and
    // check each step here, while the old file is still in place.
    const auto size = static_cast<qint64>(content.size());
    errno = 0;
    if (file.write(content.data(), size) != size || !file.flush()
        || file.error() != QFileDevice::NoError) {
        const int savedErrno = errno;
        const QFileDevice::FileError kind = file.error();
        file.cancelWriting();
        throwSaveFailure(kind, savedErrno);
    }
    if (::fsync(file.handle()) != 0) {
        const int savedErrno = errno;
        file.cancelWriting();
        throw SettingsError::fromErrno(savedErrno);
    }

    errno = 0;
    if (!file.commit()) {
        const int savedErrno = errno;
        throwSaveFailure(file.error(), savedErrno);
    }
}
