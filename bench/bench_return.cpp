// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A device coming back to its first byte: from the moment its link appears
// until the first byte the program sends reaches the pty's far end, for the
// real program and for a floor, interleaved round by round.
//
//   bench_return [-n ROUNDS] [--panel PROGRAM]
//
// The floor is this benchmark run as "--floor PATH": it watches the nearest
// existing folder on PATH's way with inotify, looks once after arming, and
// opens the device and writes a byte the moment it is there. Four ways for
// the device to come back:
//   quiet folder     nothing else changes in the device's folder
//   busy folder      a file made and removed there every 10 ms, throughout
//   by-id removed    the device's folder (serial/by-id) goes with it and is
//                    made again just before the link
//   0 ms down        the link and the pty go and a new pty and link come at
//                    once, before the program can have noticed
// Every return must reach the line; the medians are compared.

#include "sim/pty_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFirstByteTimeoutMs = 3000;
// Long enough for the program to notice the loss and arm its watch.
constexpr int kDownMs = 150;

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool isFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The floor: the least a program can do to be back on a device.
int runFloor(const std::string &path)
{
    for (;;) {
        const int notify = ::inotify_init1(IN_CLOEXEC);
        std::string folder = parentOf(path);
        int fd = -1;
        while (fd < 0) {
            while (folder != "/" && !isFolder(folder))
                folder = parentOf(folder);
            const int watch = ::inotify_add_watch(notify, folder.c_str(),
                                                  IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF);
            fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0)
                break;
            char buffer[4096];
            if (::read(notify, buffer, sizeof buffer) < 0 && errno != EINTR)
                return 1;
            ::inotify_rm_watch(notify, watch);
            folder = parentOf(path);
        }
        const char byte = 0x14;
        if (::write(fd, &byte, 1) != 1)
            return 1;
        // After the byte: closing an inotify instance takes the kernel some
        // 10 ms.
        ::close(notify);
        // Until the device goes.
        pollfd hangUp{fd, POLLIN, 0};
        char sink[256];
        while (::poll(&hangUp, 1, -1) >= 0 && !(hangUp.revents & (POLLHUP | POLLERR))) {
            if (::read(fd, sink, sizeof sink) <= 0)
                break;
        }
        ::close(fd);
    }
}

long long firstByteMicroseconds(const PtyPair &pty, const QElapsedTimer &since)
{
    pollfd ready{pty.masterFd(), POLLIN, 0};
    while (since.elapsed() < kFirstByteTimeoutMs) {
        if (::poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN)) {
            char byte;
            if (::read(pty.masterFd(), &byte, 1) == 1)
                return since.nsecsElapsed() / 1000;
        }
    }
    return -1;
}

void drain(const PtyPair &pty)
{
    char buffer[256];
    while (pty.isOpen() && ::read(pty.masterFd(), buffer, sizeof buffer) > 0) {
    }
}

enum class Way { Quiet, Busy, ByIdRemoved, NoTimeDown };

// One program on a device of its own.
struct Subject
{
    QString name;
    QTemporaryDir dir;
    QString byId;
    QString link;
    PtyPair pty;
    QProcess process;
    std::vector<long long> times;
    int missed = 0;

    bool plugIn(bool makeFolder)
    {
        std::string error;
        if (!pty.open(error))
            return false;
        if (makeFolder)
            QDir().mkpath(byId);
        return QFile::link(QString::fromStdString(pty.slavePath()), link);
    }
    void unplug(bool removeFolder)
    {
        QFile::remove(link);
        if (removeFolder)
            QDir().rmdir(byId);
        pty.close();
    }
};

void oneReturn(Subject &subject, Way way)
{
    const bool folderGoes = way == Way::ByIdRemoved;
    subject.unplug(folderGoes);
    if (way != Way::NoTimeDown)
        QThread::msleep(kDownMs);
    std::string error;
    if (!subject.pty.open(error))
        return;
    if (folderGoes)
        QDir().mkpath(subject.byId);
    QElapsedTimer since;
    since.start();
    QFile::link(QString::fromStdString(subject.pty.slavePath()), subject.link);
    const long long us = firstByteMicroseconds(subject.pty, since);
    if (us < 0)
        ++subject.missed;
    else
        subject.times.push_back(us);
    // The rest of the state, and time for the program to settle.
    QThread::msleep(50);
    drain(subject.pty);
}

double median(std::vector<long long> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]) / 1000.0;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--floor")
        return runFloor(argv[2]);
    QCoreApplication app(argc, argv);
    int rounds = 20;
    QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sonvaro"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-n"))
            rounds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--panel"))
            program = args.at(++i);
    }

    Subject panel;
    Subject floor;
    panel.name = QStringLiteral("panel");
    floor.name = QStringLiteral("floor");
    for (Subject *subject : {&panel, &floor}) {
        subject->byId = subject->dir.filePath(QStringLiteral("serial/by-id"));
        subject->link = subject->byId + QStringLiteral("/usb-Sonvaro_Bench-if00-port0");
        if (!subject->plugIn(true)) {
            std::fprintf(stderr, "bench_return: no pty\n");
            return 1;
        }
    }
    const QString home = panel.dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(QDir(home).filePath(QStringLiteral("text.txt")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("0 0 0 8 8 0 1 0 0 0") <= 0)
        return 1;
    settings.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    panel.process.setProcessEnvironment(env);
    panel.process.setWorkingDirectory(home);
    panel.process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    panel.process.start(program, {QStringLiteral("--com2"), panel.link});
    floor.process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--floor"), floor.link});
    if (!panel.process.waitForStarted(10000) || !floor.process.waitForStarted(10000))
        return 1;
    QThread::sleep(2);
    drain(panel.pty);
    drain(floor.pty);

    // The busy folder's churn runs in a thread of its own for the whole
    // busy spell, in both subjects' folders.
    std::printf("%s, %d rounds of each; link appears -> first byte, ms\n", qPrintable(program),
                rounds);
    std::printf("| way back | panel median | floor median | panel max | returns reached, panel / "
                "floor |\n|---|---|---|---|---|\n");
    const struct
    {
        Way way;
        const char *name;
    } ways[] = {{Way::Quiet, "quiet folder"},
                {Way::Busy, "folder changing every 10 ms"},
                {Way::ByIdRemoved, "by-id folder removed with the device"},
                {Way::NoTimeDown, "0 ms down"}};
    for (const auto &[way, name] : ways) {
        std::atomic<bool> churning{way == Way::Busy};
        std::thread churn([&] {
            const std::string scratch[] = {
                (panel.byId + QStringLiteral("/other-device")).toStdString(),
                (floor.byId + QStringLiteral("/other-device")).toStdString()};
            while (churning) {
                for (const std::string &file : scratch) {
                    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                    if (fd >= 0)
                        ::close(fd);
                    ::unlink(file.c_str());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        for (Subject *subject : {&panel, &floor}) {
            subject->times.clear();
            subject->missed = 0;
        }
        for (int round = 0; round < rounds; ++round) {
            oneReturn(panel, way);
            oneReturn(floor, way);
        }
        churning = false;
        churn.join();
        std::printf("| %s | %.2f | %.2f | %.2f | %d / %d of %d |\n", name, median(panel.times),
                    median(floor.times),
                    panel.times.empty()
                        ? -1.0
                        : double(*std::max_element(panel.times.begin(), panel.times.end()))
                              / 1000.0,
                    rounds - panel.missed, rounds - floor.missed, rounds);
        std::fflush(stdout);
    }

    panel.process.terminate();
    floor.process.kill();
    panel.process.waitForFinished(10000);
    floor.process.waitForFinished(10000);
    return 0;
}
