// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Wake-ups of the real program's main thread while it waits for its device
// to come back and while it is connected and idle: the voluntary context
// switches of that thread, from /proc, over a spell of each state.
//
//   bench_wakeups [-s SECONDS] [--panel PROGRAM]
//
// The device is a pty behind a symlink in a folder of the benchmark's own;
// taking it away removes the link and closes the pty, as unplugging an
// adapter removes its /dev node. "Busy folder" makes and removes a file in
// the link's folder every 10 ms while the panel waits, as a busy /dev
// would. PROGRAM defaults to the sonvaro beside this benchmark; another
// build's program (one that does not wait for its device) shows the idle
// states alone.

#include "sim/pty_pair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

long long voluntarySwitches(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

void drain(const PtyPair &pty)
{
    char buf[256];
    while (pty.isOpen() && ::read(pty.masterFd(), buf, sizeof buf) > 0) {
    }
}

// Counts the panel's wake-ups over seconds, draining the pty meanwhile and
// doing what busy says to the folder.
double wakeUpsPerSecond(qint64 pid, const PtyPair &pty, int seconds, const QString &busyFolder)
{
    const long long before = voluntarySwitches(pid);
    QElapsedTimer clock;
    clock.start();
    const QString scratch = busyFolder + QStringLiteral("/other-device");
    while (clock.elapsed() < seconds * 1000LL) {
        if (!busyFolder.isEmpty()) {
            QFile(scratch).open(QIODevice::WriteOnly);
            QFile::remove(scratch);
            QThread::msleep(10);
        } else {
            QThread::msleep(100);
        }
        drain(pty);
    }
    const long long after = voluntarySwitches(pid);
    return double(after - before) / (double(clock.elapsed()) / 1000.0);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sonvaro"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-s"))
            seconds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--panel"))
            program = args.at(++i);
    }

    QTemporaryDir dir;
    const QString devices = dir.filePath(QStringLiteral("devices"));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString link = devices + QStringLiteral("/port");
    QDir().mkpath(devices);
    QDir().mkpath(home);
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(QDir(home).filePath(QStringLiteral("text.txt")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("0 0 0 8 8 0 1 0 0 0") <= 0)
        return 1;
    settings.close();

    std::string error;
    PtyPair pty;
    if (!pty.open(error) || !QFile::link(QString::fromStdString(pty.slavePath()), link)) {
        std::fprintf(stderr, "bench_wakeups: no pty: %s\n", error.c_str());
        return 1;
    }

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SONVARO_COM2"), link);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    panel.setProcessEnvironment(env);
    panel.setWorkingDirectory(home);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(program, QStringList());
    if (!panel.waitForStarted(10000))
        return 1;
    const qint64 pid = panel.processId();
    QThread::sleep(2);
    drain(pty);

    std::printf("%s, %d s per state; wake-ups of the main thread per second\n", qPrintable(program),
                seconds);
    std::printf("connected, idle:              %.2f\n",
                wakeUpsPerSecond(pid, pty, seconds, QString()));

    QFile::remove(link);
    pty.close();
    QThread::msleep(1500);
    std::printf("device gone, quiet folder:    %.2f\n",
                wakeUpsPerSecond(pid, pty, seconds, QString()));
    std::printf("device gone, busy folder:     %.2f\n",
                wakeUpsPerSecond(pid, pty, seconds, devices));

    if (!pty.open(error) || !QFile::link(QString::fromStdString(pty.slavePath()), link))
        return 1;
    QElapsedTimer back;
    back.start();
    char byte;
    while (back.elapsed() < 5000 && ::read(pty.masterFd(), &byte, 1) != 1)
        QThread::msleep(1);
    if (back.elapsed() < 5000)
        std::printf("device back: first byte after %lld ms\n",
                    static_cast<long long>(back.elapsed()));
    else
        std::printf("device back: nothing within 5 s\n");
    QThread::sleep(1);
    drain(pty);
    std::printf("connected again, idle:        %.2f\n",
                wakeUpsPerSecond(pid, pty, seconds, QString()));

    panel.terminate();
    panel.waitForFinished(10000);
    return 0;
}
