// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_file.h"

#include "filename/file_name.h"
#include "settings/settings_error.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The kernel's own limit on symlinks followed in one lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;
constexpr std::size_t kCopyChunk = 65536;
// A file that changes between the look at it and its replacement each time
// is given up on rather than replaced unseen.
constexpr int kMaxReplaceAttempts = 5;
// text.txt.bak, then text.txt.bak.1 up to this.
constexpr int kMaxBackupNumber = 100000;

// Hidden names for the temporaries. The name alone could be a user's own
// choice, so a temporary also carries an extended attribute of its own
// from its creation to its rename; only a file with both is ever removed
// as one an earlier, killed save left behind. On a file system without
// user attributes nothing is removed.
const std::string kTemporaryMark = ".save-";
const char *const kTemporaryAttribute = "user.org.sonvaro.temporary";
const char *const kAclAttribute = "system.posix_acl_access";
const std::string kTemporaryChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporarySuffixLength = 6;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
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
    return fileNameBytes(path).toStdString();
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
struct SaveTarget
{
    std::string name;
    bool exists = false;
    struct stat info
    {
    };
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
    if (entry.size() != prefix.size() + kTemporarySuffixLength
        || entry.compare(0, prefix.size(), prefix) != 0)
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
        FileDescriptor stale(
            ::openat(folder, entryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info;
        if (stale.get() < 0 || ::fstat(stale.get(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::fgetxattr(stale.get(), kTemporaryAttribute, nullptr, 0) < 0)
            continue;  // the user's own file under a name like ours
        if (::flock(stale.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entryName.c_str(), 0);
    }
    ::closedir(listing);
}

// Whether the folder's file system makes unnamed files (O_TMPFILE); learnt
// at the first try.
bool g_unnamedFiles = true;

// The temporary is born unnamed and gets its mark before its name, so a kill
// at any moment leaves either nothing or a file the next save knows as its
// own. Returns the open descriptor's file under `name`, or -1 with errno
// set; ENOTSUP when the file system cannot do it this way.
int createMarkedTemporary(int folder, const std::string &name)
{
    const FileDescriptor unnamed(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            errno = ENOTSUP;
        return -1;
    }
    // Without user attributes the file is merely never swept up after a kill.
    ::fsetxattr(unnamed.get(), kTemporaryAttribute, "1", 1, XATTR_CREATE);
    // Through /proc, since a link from the descriptor itself needs a
    // privilege a user does not have.
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == ENOENT && ::access("/proc/self/fd", X_OK) != 0)
            errno = ENOTSUP;  // no /proc
        return -1;
    }
    // Opened again by its name, so that what the process does with it goes
    // by that name (a trace, a fault injector); it must be the same file.
    const int named = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat before;
    struct stat after;
    if (named >= 0
        && (::fstat(unnamed.get(), &before) != 0 || ::fstat(named, &after) != 0
            || before.st_ino != after.st_ino || before.st_dev != after.st_dev)) {
        ::close(named);
        errno = EEXIST;
        return -1;
    }
    return named;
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
        bool marked = false;
        if (g_unnamedFiles) {
            file.reset(createMarkedTemporary(folder, name));
            marked = file.get() >= 0;
            if (!marked && errno == ENOTSUP)
                g_unnamedFiles = false;
            if (!marked && errno == EEXIST)
                continue;
        }
        // Also where the unnamed file failed for another reason: the plain
        // create says best why the folder takes no file (gone, read-only).
        if (!marked)
            file.reset(
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            if (errno == EEXIST)
                continue;
            return std::string();
        }
        // Another save sweeping this folder may have taken the name away
        // between the create and the lock; then take another.
        struct stat info;
        if (::flock(file.get(), LOCK_EX) == 0 && ::fstat(file.get(), &info) == 0
            && info.st_nlink > 0) {
            if (!marked)
                ::fsetxattr(file.get(), kTemporaryAttribute, "1", 1, XATTR_CREATE);
            return name;
        }
    }
    errno = EEXIST;
    return std::string();
}

// ACLs and the user's own extended attributes go with the content; the
// rest (security labels, the kernel's own) belong to where the file is.
bool isCarriedAttribute(const char *name)
{
    return (std::strncmp(name, "user.", 5) == 0 && std::strcmp(name, kTemporaryAttribute) != 0)
           || std::strcmp(name, kAclAttribute) == 0;
}

// Best effort: a file system without them, or a user who may not set an
// ACL, still gets the content saved.
void copyExtendedAttributes(const std::string &from, int to)
{
    const ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
    if (listSize <= 0)
        return;
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
    if (got <= 0)
        return;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        if (!isCarriedAttribute(name))
            continue;
        const ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
    }
}

// A temporary that is removed again unless it was renamed into place.
class Temporary
{
public:
    Temporary(int folder, const std::string &base)
        : m_folder(folder)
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

    // Keeps the replaced file's owner, group, mode, ACL and user attributes
    // where the process may set them (root saving a user's file); otherwise
    // the file is ours.
    void takeOverAttributes(const std::string &oldName, const struct stat &old)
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
        // After the mode: the ACL holds the mode's bits too, and a mode set
        // later would rewrite its mask.
        copyExtendedAttributes(oldName, fd());
    }

    // Renames the temporary onto finalName. Returns the errno of the
    // folder's sync after the rename, or 0: by then the new file is in
    // place, whatever that sync says.
    int commitAs(const std::string &finalName)
    {
        syncOrThrow(fd());
        if (::renameat(m_folder, m_name.c_str(), m_folder, finalName.c_str()) != 0)
            throwErrno(errno);
        m_name.clear();
        return settle();
    }

    // Gives the temporary the first of the names that is free, never
    // replacing anything that holds one, and returns the name it got.
    std::string commitAsFirstFree(const std::string &base)
    {
        syncOrThrow(fd());
        for (int number = 0; number <= kMaxBackupNumber; ++number) {
            const std::string candidate = number == 0 ? base : base + "." + std::to_string(number);
            if (::renameat2(m_folder, m_name.c_str(), m_folder, candidate.c_str(), RENAME_NOREPLACE)
                == 0) {
                m_name.clear();
            } else if (errno == EEXIST) {
                continue;
            } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                throwErrno(errno);
            } else {
                // A file system without the no-replace rename: a new link
                // fails on a taken name just the same.
                if (::linkat(m_folder, m_name.c_str(), m_folder, candidate.c_str(), 0) != 0) {
                    if (errno == EEXIST)
                        continue;
                    throwErrno(errno);
                }
                ::unlinkat(m_folder, m_name.c_str(), 0);
                m_name.clear();
            }
            if (const int error = settle())
                throwErrno(error);
            return candidate;
        }
        throwErrno(EEXIST);
    }

private:
    int settle()
    {
        ::fremovexattr(fd(), kTemporaryAttribute);
        // Without this the new name may not survive a power cut.
        if (::fsync(m_folder) != 0 && errno != EINVAL)
            return errno;
        return 0;
    }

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
    // In the kernel where it can (a reflink on btrfs or xfs costs nothing
    // however large the file); through a buffer where it cannot.
    while (offset < end) {
        off_t in = offset;
        off_t out = offset;
        const ssize_t count =
            ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(end - offset), 0);
        if (count > 0) {
            offset += count;
            continue;
        }
        if (count == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
            && errno != EBADF)
            throwErrno(errno);
        break;
    }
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

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file about to be replaced, open for reading, with what it was when
// it was looked at.
struct OldFile
{
    FileDescriptor fd;
    struct stat info
    {
    };
    bool needsBackup = false;
};

// Decides whether the old file may go without a copy: only when it holds
// exactly what the panel writes. A file that cannot be read cannot be
// shown to be the panel's, and cannot be kept either, so it is not given
// up.
void examine(const SaveTarget &target, OldFile &old, bool always)
{
    old.fd.reset(::open(target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old.fd.get() < 0)
        throwErrno(errno);
    if (::fstat(old.fd.get(), &old.info) != 0)
        throwErrno(errno);
    if (always || old.info.st_size < 0
        || static_cast<std::size_t>(old.info.st_size) > kMaxFormattedSettingsSize) {
        old.needsBackup = true;
        return;
    }
    std::string bytes(kMaxFormattedSettingsSize + 1, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        const std::size_t count = readAt(old.fd.get(), bytes.data() + size, bytes.size() - size,
                                         static_cast<off_t>(size));
        if (count == 0)
            break;
        size += count;
    }
    bytes.resize(size);
    old.needsBackup = !isFormattedSettings(bytes);
}

// Still the file that was examined: no other save or editor has replaced
// or changed it since.
bool unchanged(const SaveTarget &target, const OldFile &old)
{
    struct stat now;
    return ::lstat(target.name.c_str(), &now) == 0 && sameFile(now, old.info);
}

// Copies the old file's bytes beside `name`, as name.bak or the first free
// name.bak.N, in one step like the save itself.
void keepBackup(const std::string &name, const SaveTarget &target, const OldFile &old)
{
    const FileDescriptor folder(openFolder(folderOf(name)));
    const std::string base = baseOf(name) + ".bak";
    removeStaleTemporaries(folder.get(), base);
    Temporary copy(folder.get(), base);
    if (copy.error() != 0)
        throwErrno(copy.error());
    copyContent(old.fd.get(), copy.fd(), old.info.st_size);
    copy.takeOverAttributes(target.name, old.info);
    copy.commitAsFirstFree(base);
}

// For a folder that takes no new file. The file holds the old values or the
// new ones at every moment: the new text goes over the start in one write,
// with a separator after it where old bytes follow, so the tenth value ends
// there and what is left of the old file lies past it, never read; only then
// is the rest cut off. A file that must grow first grows by separators (NUL
// reads as one), which leave the old values as they are, so that the one
// write never has to find room.
//
// A file of lines pads with a comment instead: "\n#" and blanks, which adds
// nothing to either content. A file that must shrink gets the new text and
// the pad over all of its old length in one write, so no old byte is left
// to read, and is cut to size after.
std::string commentPad(std::size_t count)
{
    std::string pad = count > 0 ? "\n" : "";
    if (count > 1)
        pad += "#" + std::string(count - 2, ' ');
    return pad;
}

void writeInPlace(const SaveTarget &target, const std::string &content, InPlacePadding padding)
{
    FileDescriptor file(
        ::open(target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throwErrno(errno);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        throwErrno(errno);
    if (!S_ISREG(info.st_mode) || info.st_dev != target.info.st_dev
        || info.st_ino != target.info.st_ino)
        throwErrno(EACCES);
    const auto oldSize = static_cast<std::size_t>(info.st_size);
    const bool comments = padding == InPlacePadding::Comment;
    std::string text = content;
    if (oldSize > text.size())
        text += comments ? commentPad(oldSize - text.size()) : std::string(" ");
    if (oldSize < text.size()) {
        const std::string growth = comments ? commentPad(text.size() - oldSize)
                                            : std::string(text.size() - oldSize, '\0');
        writeAll(file.get(), growth.data(), growth.size(), info.st_size);
    }
    writeAll(file.get(), text.data(), text.size(), 0);
    if (text.size() != content.size()
        && ::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0)
        throwErrno(errno);
    syncOrThrow(file.get());
}

std::string folderSyncNote(int error)
{
    if (error == 0)
        return std::string();
    return "the folder could not be synced, so the new file may not survive a power cut: "
           + std::string(std::strerror(error));
}

}  // namespace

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

std::string writeSettingsFile(const QString &path, const std::string &content, OldSettings old,
                              InPlacePadding padding)
{
    const std::string name = nativeName(path);
    for (int attempt = 0; attempt < kMaxReplaceAttempts; ++attempt) {
        const SaveTarget target = resolveTarget(name);
        const FileDescriptor folder(openFolder(folderOf(target.name)));
        const std::string base = baseOf(target.name);
        removeStaleTemporaries(folder.get(), base);

        OldFile oldFile;
        const bool checked = old != OldSettings::Discard && target.exists;
        if (checked) {
            examine(target, oldFile, old == OldSettings::Keep);
            if (oldFile.info.st_dev != target.info.st_dev
                || oldFile.info.st_ino != target.info.st_ino)
                continue;
        }

        Temporary replacement(folder.get(), base);
        if (replacement.error() != 0) {
            // A folder that takes no new file, holding a file that may be
            // written: writing in place is the only save there is. A backup
            // would need a new file too, so a file that needs one is kept
            // as it is.
            const int error = replacement.error();
            if (!target.exists || (error != EACCES && error != EPERM))
                throwErrno(error);
            if (oldFile.needsBackup)
                keepBackup(name, target, oldFile);
            writeInPlace(target, content, padding);
            return std::string();
        }

        if (oldFile.needsBackup)
            keepBackup(name, target, oldFile);
        writeAll(replacement.fd(), content.data(), content.size(), 0);
        if (target.exists)
            replacement.takeOverAttributes(target.name, target.info);
        // Two panels closing on one folder: the other one's save, or an
        // editor, may have put another file here since it was examined.
        if (checked && !unchanged(target, oldFile))
            continue;
        return folderSyncNote(replacement.commitAs(base));
    }
    throwErrno(EAGAIN);
}
