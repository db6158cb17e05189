// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The web remote's costs, with the real program on a pty and everything on
// 127.0.0.1:
//
//   bench_web_remote [-n CHANGES] [-s SECONDS] [--panel PROGRAM]
//
// 1. A slider move on the page to its byte on the wire: a live connection
//    sends {"set":"volume",...} and the time runs until the byte arrives at
//    the pty; median and p99 over CHANGES moves, against a floor: a minimal
//    WebSocket server (this program again, with --floor) that writes the
//    byte to its own pty as soon as the message is read.
// 2. Wake-ups of the program's main thread while idle, the remote off and
//    on with no phone connected.
// 3. Start-up to the restore's first byte with the remote off, for this
//    build and for PROGRAM (another build, say one from before the remote).

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 10000;
// Volume 0 restores the design, so a start sends one byte only for a
// changed value; 20 makes the start send 0x14, the sign the window is up.
const QByteArray kVolume20 = "20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits for one byte on the pty's master, spinning the event loop so the
// client's socket is served meanwhile.
bool awaitByte(int fd, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    char byte = 0;
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && ::read(fd, &byte, 1) == 1)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    }
    return false;
}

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

void drain(int fd)
{
    char buf[256];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// The real program on a pty of its own, in a folder of its own.
struct Panel
{
    QTemporaryDir dir;
    BenchPty pty;
    QProcess process;

    bool start(const QString &program, const QStringList &arguments)
    {
        if (!pty.isValid() || !dir.isValid())
            return false;
        QFile settings(dir.filePath(QStringLiteral("text.txt")));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(kVolume20) != kVolume20.size())
            return false;
        settings.close();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SONVARO_COM2"), pty.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        return process.waitForStarted(kTimeoutMs) && awaitByte(pty.master(), kTimeoutMs);
    }

    ~Panel()
    {
        process.kill();
        process.waitForFinished(kTimeoutMs);
    }
};

// What each move costs, from the message sent to its byte at the pty.
std::vector<double> moves(const QUrl &url, const QString &origin, int masterFd, int count)
{
    std::vector<double> costs;
    QWebSocket socket(origin);
    socket.open(url);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < kTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return costs;
    QThread::msleep(200);
    QCoreApplication::processEvents();
    drain(masterFd);
    for (int i = 0; i < count; ++i) {
        const int position = i % 2 ? 30 : 31;
        const auto start = BenchClock::now();
        socket.sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":%1}").arg(position));
        socket.flush();
        if (!awaitByte(masterFd, kTimeoutMs))
            break;
        costs.push_back(microseconds(BenchClock::now() - start));
        // The page sends at most one move a frame.
        QThread::msleep(2);
        QCoreApplication::processEvents();
    }
    return costs;
}

// The floor: read a message, write its byte, nothing else.
int runFloor(quint16 port, const QString &device)
{
    QFile tty(device);
    if (!tty.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    QWebSocketServer server(QStringLiteral("floor"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, port))
        return 1;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        QWebSocket *client = server.nextPendingConnection();
        QObject::connect(client, &QWebSocket::textMessageReceived, client, [&tty](const QString &) {
            const char byte = 0x1E;
            tty.write(&byte, 1);
        });
    });
    return QCoreApplication::exec();
}

void report(const char *what, const std::vector<double> &costs)
{
    if (costs.empty()) {
        std::printf("%-44s no figures\n", what);
        return;
    }
    std::printf("%-44s median %7.1f us   p99 %7.1f us   (%zu moves)\n", what, median(costs),
                percentile(costs, 0.99), costs.size());
}

double idleWakeUps(Panel &panel, int seconds)
{
    const qint64 pid = panel.process.processId();
    QThread::msleep(500);
    drain(panel.pty.master());
    const long long before = voluntarySwitches(pid);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        QThread::msleep(100);
        drain(panel.pty.master());
    }
    return double(voluntarySwitches(pid) - before) / (double(clock.elapsed()) / 1000.0);
}

double startUpMs(const QString &program)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        Panel panel;
        if (!panel.start(program, {}))
            return -1;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--floor"))
        return runFloor(static_cast<quint16>(args.at(2).toUInt()), args.at(3));
    int count = 500;
    int seconds = 10;
    QString other;
    const QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("sonvaro"));
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("-n"))
            count = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("-s"))
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--panel"))
            other = args.at(i + 1);
    }

    {
        const quint16 port = freePort();
        Panel panel;
        if (!panel.start(program, {QStringLiteral("--web-remote=%1").arg(port)}))
            return 1;
        // The code is remembered once the remote listens, after the restore.
        QString code;
        QElapsedTimer wait;
        wait.start();
        while (code.isEmpty() && wait.elapsed() < kTimeoutMs) {
            QFile config(panel.dir.filePath(QStringLiteral(".config/sonvaro/remote.conf")));
            if (config.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : config.readAll().split('\n')) {
                    if (line.startsWith("code="))
                        code = QString::fromLatin1(line.mid(5));
                }
            }
            QThread::msleep(20);
        }
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
        report("page move to byte, the panel",
               moves(QUrl(QStringLiteral("ws://127.0.0.1:%1/live?code=%2").arg(port).arg(code)),
                     origin, panel.pty.master(), count));
    }
    {
        BenchPty pty;
        const quint16 port = freePort();
        QProcess floor;
        floor.setProcessChannelMode(QProcess::ForwardedChannels);
        floor.start(app.applicationFilePath(),
                    {QStringLiteral("--floor"), QString::number(port), pty.path()});
        floor.waitForStarted(kTimeoutMs);
        QThread::msleep(300);
        report("page move to byte, minimal WebSocket server",
               moves(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)), QString(), pty.master(),
                     count));
        floor.kill();
        floor.waitForFinished(kTimeoutMs);
    }
    {
        Panel off;
        if (off.start(program, {}))
            std::printf("%-44s %.2f /s over %d s\n", "idle wake-ups, remote off",
                        idleWakeUps(off, seconds), seconds);
    }
    {
        Panel on;
        if (on.start(program, {QStringLiteral("--web-remote=%1").arg(freePort())}))
            std::printf("%-44s %.2f /s over %d s\n", "idle wake-ups, remote on, no phone",
                        idleWakeUps(on, seconds), seconds);
    }
    std::printf("%-44s %.1f ms (median of 5)\n", "start-up to first byte, remote off",
                startUpMs(program));
    if (!other.isEmpty())
        std::printf("%-44s %.1f ms (median of 5)\n", "start-up to first byte, --panel program",
                    startUpMs(other));
    return 0;
}
