#include "settings_file.h"

#include "settings_error.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own limit on symlinks followed in one lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;
constexpr std::size_t kCopyChunk = 65536;

// Hidden, and distinctive enough that a save may remove a temporary an
// earlier, killed save left behind without touching anything of the user's.
const std::string kTemporaryMark = ".save-";
const std::string kTemporaryChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

[[noreturn]] void throwErrno(int error)
{
    throw SettingsError::fromErrno(error);
}

std::string nativeName(const QString &path)
{
    // The system would take "" for a missing file and silently cut a name
    // at a NUL; both are names no file can have.
    if (path.isEmpty() || path.contains(QChar(0)))
        throw SettingsError(kErrorInvalidFilename);
    return QFile::encodeName(path).toStdString();
}

std::string folderOf(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void writeAll(int fd, const char *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t count = ::pwrite(fd, data, size, offset);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno);
        }
        data += count;
        size -= static_cast<std::size_t>(count);
        offset += count;
    }
}

std::size_t readAt(int fd, char *buffer, std::size_t size, off_t offset)
{
    for (;;) {
        const ssize_t count = ::pread(fd, buffer, size, offset);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            throwErrno(errno);
    }
}

void syncOrThrow(int fd)
{
    if (::fsync(fd) != 0)
        throwErrno(errno);
}

// The rule fs.protected_symlinks enforces, applied whether or not the
// machine has it switched on: in a sticky world-writable folder (/tmp) a
// link is only followed when it belongs to us or to the folder's owner, so
// nobody can plant a link there that makes a root panel write elsewhere.
bool mayFollow(const std::string &link, const struct stat &linkInfo)
{
    if (linkInfo.st_uid == ::geteuid())
        return true;
    struct stat folder;
    if (::stat(folderOf(link).c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || folder.st_uid == linkInfo.st_uid;
}

// Where the settings really go: the name itself, or the end of its symlinks.
struct SaveTarget {
    std::string name;
    bool exists = false;
    struct stat info {};
};

SaveTarget resolveTarget(const std::string &name)
{
    SaveTarget target;
    target.name = name;
    for (int hops = 0;; ++hops) {
        if (::lstat(target.name.c_str(), &target.info) != 0) {
            if (errno == ENOENT)
                return target;  // a new file; a missing folder shows up when it is created
            throwErrno(errno);
        }
        if (!S_ISLNK(target.info.st_mode))
            break;
        if (hops == kMaxLinkHops)
            throwErrno(ELOOP);
        if (!mayFollow(target.name, target.info))
            throwErrno(EACCES);
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(target.name.c_str(), buffer, sizeof buffer);
        if (length < 0)
            throwErrno(errno);
        if (length == static_cast<ssize_t>(sizeof buffer))
            throwErrno(ENAMETOOLONG);
        const std::string content(buffer, static_cast<std::size_t>(length));
        target.name = content.front() == '/' ? content : folderOf(target.name) + '/' + content;
    }
    if (S_ISDIR(target.info.st_mode))
        throwErrno(EISDIR);
    // A device, pipe or socket is not ours to replace by a regular file.
    if (!S_ISREG(target.info.st_mode))
        throwErrno(EACCES);
    // Replacing needs only the folder to be writable, but a file that could
    // not be written in place is refused all the same. Asking the kernel
    // also covers root, immutable files and read-only mounts, where the mode
    // bits say nothing.
    if (::faccessat(AT_FDCWD, target.name.c_str(), W_OK, AT_EACCESS) != 0)
        throwErrno(errno);
    target.exists = true;
    return target;
}

bool isOurTemporary(const std::string &entry, const std::string &base)
{
    const std::string prefix = "." + base + kTemporaryMark;
    if (entry.size() != prefix.size() + kTemporarySuffixLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return entry.find_first_not_of(kTemporaryChars, prefix.size()) == std::string::npos;
}

// A save holds a lock on its temporary for as long as it lives, so one
// nobody holds is left over from a save that was killed.
void removeStaleTemporaries(int folder, const std::string &base)
{
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR *listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (!isOurTemporary(entryName, base))
            continue;
        FileDescriptor stale(::openat(folder, entryName.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info;
        if (stale.get() < 0 || ::fstat(stale.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::flock(stale.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entryName.c_str(), 0);
    }
    ::closedir(listing);
}

// A new file beside `base` in `folder`, created with 0666 less the umask
// like any new file, and locked as in use. Returns its name, or "" with
// errno set.
std::string createTemporary(int folder, const std::string &base, FileDescriptor &file)
{
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kTemporaryChars.size() - 1);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string name = "." + base + kTemporaryMark;
        for (std::size_t i = 0; i < kTemporarySuffixLength; ++i)
            name += kTemporaryChars[pick(random)];
        file.reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            if (errno == EEXIST)
                continue;
            return std::string();
        }
        // Another save sweeping this folder may have taken the name away
        // between the create and the lock; then take another.
        struct stat info;
        if (::flock(file.get(), LOCK_EX) == 0 && ::fstat(file.get(), &info) == 0 && info.st_nlink > 0)
            return name;
    }
    errno = EEXIST;
    return std::string();
}

// A temporary that is removed again unless it was renamed into place.
class Temporary
{
public:
    Temporary(int folder, const std::string &base) : m_folder(folder)
    {
        m_name = createTemporary(folder, base, m_file);
        m_error = m_name.empty() ? errno : 0;
    }
    ~Temporary()
    {
        if (!m_name.empty())
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    int error() const { return m_error; }
    int fd() const { return m_file.get(); }

    // Keeps the replaced file's owner, group and mode where the process may
    // set them (root saving a user's file); otherwise the file is ours.
    void takeOverAttributes(const struct stat &old)
    {
        struct stat own;
        if (::fstat(fd(), &own) != 0)
            throwErrno(errno);
        if ((own.st_uid != old.st_uid || own.st_gid != old.st_gid)
            && ::fchown(fd(), old.st_uid, old.st_gid) != 0) {
            // Not allowed for the owner; the group may still be ours to set.
            if (own.st_gid != old.st_gid)
                ::fchown(fd(), static_cast<uid_t>(-1), old.st_gid);
        }
        if (::fchmod(fd(), old.st_mode & 07777) != 0)
            throwErrno(errno);
    }

    void commitAs(const std::string &finalName)
    {
        syncOrThrow(fd());
        if (::renameat(m_folder, m_name.c_str(), m_folder, finalName.c_str()) != 0)
            throwErrno(errno);
        m_name.clear();
        // Without this the new name may not survive a power cut.
        if (::fsync(m_folder) != 0 && errno != EINVAL)
            throwErrno(errno);
    }

private:
    int m_folder;
    std::string m_name;
    FileDescriptor m_file;
    int m_error = 0;
};

int openFolder(const std::string &name)
{
    const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throwErrno(errno);
    return folder;
}

void copyRange(int from, int to, off_t offset, off_t end)
{
    char buffer[kCopyChunk];
    while (offset < end) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - offset, sizeof buffer));
        const std::size_t count = readAt(from, buffer, wanted, offset);
        if (count == 0)
            return;
        writeAll(to, buffer, count, offset);
        offset += static_cast<off_t>(count);
    }
}

// Copies only the parts that hold data; the holes of a sparse file stay
// holes, so a huge unreadable file costs no more to keep than its data.
void copyContent(int from, int to, off_t size)
{
    off_t offset = 0;
    while (offset < size) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;
            copyRange(from, to, offset, size);  // a file system that cannot tell
            break;
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        copyRange(from, to, data, hole);
        offset = hole;
    }
    if (::ftruncate(to, size) != 0)
        throwErrno(errno);
}

// Puts the old file's bytes at `backup`, in one step like the save itself.
void keepBackup(const SaveTarget &target, const std::string &backup)
{
    const FileDescriptor folder(openFolder(folderOf(backup)));
    const std::string base = baseOf(backup);
    removeStaleTemporaries(folder.get(), base);
    Temporary copy(folder.get(), base);
    if (copy.error() != 0)
        throwErrno(copy.error());

    FileDescriptor source(::open(target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0)
        throwErrno(errno);
    struct stat info;
    if (::fstat(source.get(), &info) != 0)
        throwErrno(errno);
    copyContent(source.get(), copy.fd(), info.st_size);
    copy.takeOverAttributes(target.info);
    copy.commitAs(base);
}

void writeInPlace(const SaveTarget &target, const std::string &content)
{
    FileDescriptor file(::open(target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throwErrno(errno);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        throwErrno(errno);
    if (!S_ISREG(info.st_mode) || info.st_dev != target.info.st_dev || info.st_ino != target.info.st_ino)
        throwErrno(EACCES);
    // The new bytes go over the old ones before the rest is cut off, so a
    // failure part-way leaves no shorter file than the old one.
    writeAll(file.get(), content.data(), content.size(), 0);
    if (::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0)
        throwErrno(errno);
    syncOrThrow(file.get());
}

} // namespace

SettingsFileSource::SettingsFileSource(const QString &path)
{
    // O_NONBLOCK only so that a pipe at this path cannot hang the open.
    m_fd = ::open(nativeName(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0)
        throwErrno(errno);

    struct stat info;
    int failure = 0;
    if (::fstat(m_fd, &info) != 0)
        failure = errno;
    else if (S_ISDIR(info.st_mode))
        failure = EISDIR;
    else if (!S_ISREG(info.st_mode))
        failure = EACCES;
    if (failure != 0) {
        ::close(m_fd);
        throwErrno(failure);
    }
}

SettingsFileSource::~SettingsFileSource()
{
    ::close(m_fd);
}

std::size_t SettingsFileSource::read(char *buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    if (m_holesKnown) {
        const off_t data = ::lseek(m_fd, m_offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return 0;  // nothing but a hole up to the end: NULs, then the end
        if (data < 0) {
            m_holesKnown = false;  // a file system that cannot tell
        } else if (data > m_offset) {
            m_offset = data;
            buffer[0] = '\0';
            return 1;
        }
    }
    const std::size_t count = readAt(m_fd, buffer, size, m_offset);
    m_offset += static_cast<off_t>(count);
    return count;
}

void writeSettingsFile(const QString &path, const std::string &content, OldSettings old)
{
    const std::string name = nativeName(path);
    const SaveTarget target = resolveTarget(name);

    const FileDescriptor folder(openFolder(folderOf(target.name)));
    const std::string base = baseOf(target.name);
    removeStaleTemporaries(folder.get(), base);

    Temporary replacement(folder.get(), base);
    const bool backup = old == OldSettings::KeepAsBackup && target.exists;
    if (replacement.error() != 0) {
        // A folder that takes no new file, holding a file that may be
        // written: writing in place is the only save there is.
        const int error = replacement.error();
        if (!target.exists || (error != EACCES && error != EPERM))
            throwErrno(error);
        if (backup)
            keepBackup(target, name + ".bak");
        writeInPlace(target, content);
        return;
    }

    if (backup)
        keepBackup(target, name + ".bak");
    writeAll(replacement.fd(), content.data(), content.size(), 0);
    if (target.exists)
        replacement.takeOverAttributes(target.info);
    replacement.commitAs(base);
}
