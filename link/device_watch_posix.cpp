#include "link/device_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include "filename/file_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM
                                   | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder to watch: the device's own, or the nearest above it that
// exists (a /dev/serial/by-id that udev removed with the last adapter).
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray existingFolderOf(const QByteArray &devicePath)
{
    QByteArray folder = parentOf(devicePath);
    while (folder != "/" && !isFolder(folder))
        folder = parentOf(folder);
    return folder;
}

}  // namespace

struct DeviceWatch::Private
{
    QByteArray devicePath;
    QByteArray folder;
    int fd = -1;
    int watchId = -1;
    QSocketNotifier *notifier = nullptr;
    // After each change reported, the notifier rests until this runs out.
    QTimer quiet;
    // Without inotify (the user's instances or watches used up), a look
    // once a second, and another try at inotify each time.
    QTimer poll;
    bool fallbackSaid = false;

    // True when anything was waiting.
    bool drain()
    {
        bool any = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            any = true;
        }
        return any;
    }

    // A folder above the device may have appeared, or the watched one gone.
    void follow()
    {
        const QByteArray wanted = existingFolderOf(devicePath);
        if (wanted == folder && watchId >= 0)
            return;
        if (watchId >= 0)
            ::inotify_rm_watch(fd, watchId);
        folder = wanted;
        watchId = ::inotify_add_watch(fd, folder.constData(), kFolderEvents);
    }

    // One line, once per watch: the user learns why a return takes up to a
    // second, and that the watch goes on.
    void sayFallback(int error)
    {
        if (fallbackSaid)
            return;
        fallbackSaid = true;
        std::fprintf(stderr,
                     "sonvaro: cannot watch %s for the device to come back (inotify: %s); "
                     "checking once a second instead\n",
                     qPrintable(displayFileName(existingFolderOf(devicePath))),
                     std::strerror(error));
        std::fflush(stderr);
    }

    void close()
    {
        quiet.stop();
        poll.stop();
        // The owner may stop the watch from inside changed(), which the
        // notifier's own signal emits.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect();
            notifier->deleteLater();
        }
        notifier = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        watchId = -1;
        folder.clear();
    }
};

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->quiet.setSingleShot(true);
    d->quiet.setInterval(kQuietMs);
    connect(&d->quiet, &QTimer::timeout, this, [this] {
        // What came while resting is reported now, and the rest begins
        // again; otherwise the notifier takes over until the next change.
        if (d->drain()) {
            d->follow();
            d->quiet.start();
            emit changed();
            return;
        }
        if (d->notifier)
            d->notifier->setEnabled(true);
    });
    d->poll.setInterval(kPollMs);
    connect(&d->poll, &QTimer::timeout, this, [this] {
        // Whatever changed meanwhile is looked at; once inotify can be had
        // again, it takes over.
        startInotify();
        emit changed();
    });
}

DeviceWatch::~DeviceWatch()
{
    d->close();
}

void DeviceWatch::setQuietMs(int ms)
{
    d->quiet.setInterval(ms);
}

int DeviceWatch::quietMs() const
{
    return d->quiet.interval();
}

void DeviceWatch::watch(const QByteArray &devicePath)
{
    d->close();
    d->fallbackSaid = false;
    d->devicePath = devicePath;
    startInotify();
}

// True when inotify watches the folder; else the once-a-second look runs.
bool DeviceWatch::startInotify()
{
    d->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd >= 0) {
        d->follow();
        if (d->watchId < 0) {
            const int error = errno;
            ::close(d->fd);
            d->fd = -1;
            errno = error;
        }
    }
    if (d->fd < 0) {
        d->sayFallback(errno);
        d->poll.start();
        return false;
    }
    d->poll.stop();
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        d->drain();
        d->follow();
        d->notifier->setEnabled(false);
        d->quiet.start();
        emit changed();
    });
    return true;
}

void DeviceWatch::watchFolder(const QByteArray &folder)
{
    // A name that no entry has: every change in the folder is one of the
    // others.
    watch(folder + '/');
}

void DeviceWatch::stop()
{
    d->close();
}

bool DeviceWatch::isWatching() const
{
    return d->fd >= 0 || d->poll.isActive();
}
