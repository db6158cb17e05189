// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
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

// The folder to watch: the device's own, or the nearest above it that
// exists (a /dev/serial/by-id that udev removed with the last adapter, and
// /dev/serial with it).
QByteArray existingFolderOf(const QByteArray &devicePath)
{
    QByteArray folder = parentOf(devicePath);
    while (folder != "/" && !isFolder(folder))
        folder = parentOf(folder);
    return folder;
}

// The name in folder that leads down to devicePath: the device's own name
// when folder is its folder, else the next missing folder on its way.
QByteArray nameOnTheWay(const QByteArray &folder, const QByteArray &devicePath)
{
    const qsizetype start = folder == "/" ? 1 : folder.size() + 1;
    if (start > devicePath.size())
        return {};
    const qsizetype slash = devicePath.indexOf('/', start);
    return devicePath.mid(start, slash < 0 ? -1 : slash - start);
}

}  // namespace

struct DeviceWatch::Private
{
    QByteArray devicePath;
    QByteArray folder;
    QByteArray wanted;  // the name in folder that the device comes back by
    // One inotify instance for the watch's whole life: closing one waits
    // for the kernel to retire it (some 10 ms), which a device that just
    // came back must not wait for.
    int fd = -1;
    int watchId = -1;
    bool armed = false;
    QSocketNotifier *notifier = nullptr;
    // After another name's change is reported, the rest of them wait until
    // this runs out; the wanted name never waits.
    QTimer quiet;
    bool othersPending = false;
    // Without inotify (the user's instances or watches used up), a look
    // once a second, and another try at inotify each time.
    QTimer poll;
    bool fallbackSaid = false;

    enum class Seen { Nothing, Others, Wanted };

    // Reads every event waiting: whether the wanted name (or the watched
    // folder itself, or a queue that overflowed) was among them.
    Seen drain()
    {
        Seen seen = Seen::Nothing;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                // What an earlier watch of this instance still had queued.
                if (event->wd != watchId && !(event->mask & IN_Q_OVERFLOW))
                    continue;
                const bool self = event->mask
                                  & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW);
                // The name is padded with NULs to the event's length.
                if (self || (event->len > 0 && !wanted.isEmpty() && wanted == event->name))
                    seen = Seen::Wanted;
                else if (seen == Seen::Nothing)
                    seen = Seen::Others;
            }
        }
        return seen;
    }

    // A folder on the device's way may have appeared, or the watched one
    // gone: the watch moves to the nearest that exists, however deep.
    void follow()
    {
        const QByteArray nearest = existingFolderOf(devicePath);
        if (nearest == folder && watchId >= 0)
            return;
        unwatch();
        folder = nearest;
        wanted = nameOnTheWay(folder, devicePath);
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

    void unwatch()
    {
        if (watchId >= 0)
            ::inotify_rm_watch(fd, watchId);
        watchId = -1;
    }

    // The instance stays for the next watch.
    void disarm()
    {
        quiet.stop();
        poll.stop();
        othersPending = false;
        armed = false;
        if (notifier)
            notifier->setEnabled(false);
        if (fd >= 0)
            unwatch();
        folder.clear();
        wanted.clear();
    }

    void closeInstance()
    {
        disarm();
        delete notifier;
        notifier = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->quiet.setSingleShot(true);
    d->quiet.setInterval(kQuietMs);
    connect(&d->quiet, &QTimer::timeout, this, [this] {
        // Other names that changed while resting are reported now, and the
        // rest begins again.
        if (!d->othersPending)
            return;
        d->othersPending = false;
        d->quiet.start();
        emit changed();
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
    d->closeInstance();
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
    d->disarm();
    d->fallbackSaid = false;
    d->devicePath = devicePath;
    startInotify();
}

void DeviceWatch::watchFolder(const QByteArray &folder)
{
    // A name that no entry has: every change in the folder is one of the
    // others.
    watch(folder + '/');
}

// True when inotify watches the folder; else the once-a-second look runs.
bool DeviceWatch::startInotify()
{
    if (d->fd < 0)
        d->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd >= 0) {
        d->follow();
        if (d->watchId < 0) {
            // Gives the instance back: the user's may be what ran out.
            const int error = errno;
            d->closeInstance();
            errno = error;
        }
    }
    if (d->fd < 0) {
        d->sayFallback(errno);
        d->poll.start();
        return false;
    }
    d->poll.stop();
    d->armed = true;
    if (!d->notifier) {
        // Always listening while armed: the wanted name is acted on the
        // moment it comes, whatever else keeps the folder busy.
        d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
        connect(d->notifier, &QSocketNotifier::activated, this, [this] { onEvents(); });
    }
    d->notifier->setEnabled(true);
    return true;
}

void DeviceWatch::onEvents()
{
    switch (d->drain()) {
    case Private::Seen::Nothing: return;
    case Private::Seen::Wanted:
        d->follow();
        // What it reports covers the others too.
        d->othersPending = false;
        emit changed();
        return;
    case Private::Seen::Others:
        if (d->quiet.isActive()) {
            d->othersPending = true;
            return;
        }
        d->quiet.start();
        emit changed();
        return;
    }
}

void DeviceWatch::stop()
{
    d->disarm();
}

bool DeviceWatch::isWatching() const
{
    return d->armed || d->poll.isActive();
}
