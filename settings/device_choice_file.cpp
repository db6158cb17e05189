/*
 * Loads and saves the device choices file, leaving the text format to parseDeviceChoices and
 * formatDeviceChoices. Both directions clear the caller's problem text first and fill it on
 * failure, so an old message never survives a new call. An empty path reads as no choices but is
 * an error when writing.
 */
#include "settings/device_choice_file.h"

#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include "filename/file_name.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString deviceChoicesPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/devices.conf"));
}

DeviceChoices readDeviceChoices(const QString &path, QString &problem)
{
    problem.clear();
    if (path.isEmpty())
        return {};
    // Through the name's own bytes: QFile would re-encode a name that is not
    // UTF-8 into another one.
    const QByteArray name = fileNameBytes(path);
    struct stat info
    {
    };
    // A file that does not exist is the normal first start and is no problem. Other stat failures
    // fall through to open, which reports them.
    if (::stat(name.constData(), &info) != 0 && errno == ENOENT)
        return {};
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then
    // checked on the descriptor, so the check applies to the file that was opened even if the name
    // has since been replaced.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno is saved before close can overwrite it. A file of the wrong type sets no errno,
        // hence its separate text.
        const int failure = errno;
        const bool regular = fd < 0 || S_ISREG(info.st_mode);
        if (fd >= 0)
            ::close(fd);
        problem = QStringLiteral("%1: %2").arg(
            displayFileName(path), regular ? QString::fromLocal8Bit(std::strerror(failure))
                                           : QStringLiteral("not a regular file"));
        return {};
    }
    // One byte over the limit is enough to tell the file is too long.
    std::string content(kDeviceChoicesMaxSize + 1, '\0');
    std::size_t size = 0;
    while (size < content.size()) {
        const ssize_t got = ::read(fd, &content[size], content.size() - size);
        // A signal can interrupt the read before any byte arrives; that is neither an error nor
        // the end of the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    content.resize(size);
    const DeviceChoicesReading reading = parseDeviceChoices(content);
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(displayFileName(path),
                                               QString::fromStdString(reading.problem));
    // The parser's choices are returned even when it reports a problem, so the caller has to look
    // at the problem text to tell the cases apart.
    return reading.choices;
}

bool writeDeviceChoices(const QString &path, const DeviceChoices &choices, QString &problem)
{
    problem.clear();
    if (path.isEmpty()) {
        problem = QStringLiteral(
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return false;
    }
    // The folder comes first, since the file cannot be created without it; on failure the helper
    // receives the problem text to fill.
    if (!makeSettingsDirectory(QFileInfo(path).path(), problem))
        return false;
    try {
        // writeSettingsFile reports failure by exception, which is turned here into the false
        // result and problem text that callers expect.
        writeSettingsFile(path, formatDeviceChoices(choices));
    } catch (const std::exception &failure) {
        problem =
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
