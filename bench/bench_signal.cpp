// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A change's byte on the line to its PropertiesChanged at a bus client: the
// real panel against the floor, a minimal QtDBus service that on the same
// Set writes the byte to its pty and then sends the signal. Both run as
// children on a session bus of the benchmark's own; the client is this
// program. A thread reads each pty as the bytes come, so the byte's time is
// when it reached the far end, and the signal's when it reached this
// program's event loop (the same hop for both).
//
// Run: build/bin/bench_signal [-n CHANGES] [--panel PROGRAM]   median / p90
// of each and the ratio; the panel and the floor take turns.

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const char *const kFloorName = "org.sonvaro.floor";
const char *const kObject = "/org/sonvaro/panel";
const char *const kInterface = "org.sonvaro.panel";
const char *const kProperties = "org.freedesktop.DBus.Properties";

// The floor: Set of Volume writes its byte, announces it, answers.
class FloorObject : public QDBusVirtualObject
{
public:
    FloorObject(int fd, const QDBusConnection &bus)
        : m_fd(fd)
        , m_bus(bus)
    {
    }
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Set") || message.arguments().size() != 3)
            return false;
        const int level = message.arguments().at(2).value<QDBusVariant>().variant().toInt();
        const auto byte = static_cast<unsigned char>(-level);
        if (::write(m_fd, &byte, 1) != 1)
            return false;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObject),
                                                         QString::fromLatin1(kProperties),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(kInterface) << QVariantMap{{QStringLiteral("Volume"), level}}
               << QStringList();
        m_bus.send(signal);
        connection.send(message.createReply());
        return true;
    }

private:
    int m_fd;
    QDBusConnection m_bus;
};

int runFloor(int argc, char *argv[], const char *device)
{
    QCoreApplication app(argc, argv);
    const int fd = ::open(device, O_RDWR | O_NOCTTY);
    QDBusConnection bus = QDBusConnection::sessionBus();
    FloorObject object(fd, bus);
    if (fd < 0 || !bus.registerVirtualObject(QString::fromLatin1(kObject), &object)
        || !bus.registerService(QString::fromLatin1(kFloorName)))
        return 1;
    return app.exec();
}

// The time the last byte reached the pty's far end, from a thread that
// blocks on it.
class ByteClock
{
public:
    explicit ByteClock(int fd)
        : m_thread([this, fd] {
            // The master is non-blocking: wait for each byte with poll().
            pollfd wanted{fd, POLLIN, 0};
            unsigned char byte;
            while (::poll(&wanted, 1, -1) >= 0) {
                if (::read(fd, &byte, 1) == 1) {
                    m_at.store(BenchClock::now().time_since_epoch().count());
                    ++m_count;
                }
            }
        })
    {
        m_thread.detach();
    }
    long long count() const { return m_count.load(); }
    BenchClock::time_point at() const
    {
        return BenchClock::time_point(BenchClock::duration(m_at.load()));
    }

private:
    std::atomic<BenchClock::rep> m_at{0};
    std::atomic<long long> m_count{0};
    std::thread m_thread;
};

class SignalClock : public QObject
{
    Q_OBJECT
public:
    long long count = 0;
    BenchClock::time_point at;
public slots:
    void onChanged(const QDBusMessage &)
    {
        at = BenchClock::now();
        ++count;
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--floor")
        return runFloor(argc, argv, argv[2]);

    QCoreApplication app(argc, argv);
    int changes = 400;
    QString panel =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sonvaro"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-n"))
            changes = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--panel"))
            panel = args.at(i + 1);
    }

    QTemporaryDir home;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_signal: no dbus-daemon (apt-get install dbus)\n");
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine().trimmed());

    BenchPty panelPty;
    BenchPty floorPty;
    const QString work = makeSettingsDir();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    env.insert(QStringLiteral("SONVARO_COM2"), panelPty.path());
    QProcess panelProcess;
    panelProcess.setProcessEnvironment(env);
    panelProcess.setWorkingDirectory(work);
    panelProcess.start(panel, {});
    QProcess floorProcess;
    floorProcess.setProcessEnvironment(env);
    floorProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--floor"), floorPty.path()});

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench"));
    const QString names[2] = {QString::fromLatin1(kInterface), QString::fromLatin1(kFloorName)};
    SignalClock signalClocks[2];
    // Left to the end of the process: their threads block on the ptys until then.
    ByteClock *byteClocks[2] = {new ByteClock(panelPty.master()), new ByteClock(floorPty.master())};
    for (int which = 0; which < 2; ++which)
        bus.connect(names[which], QString::fromLatin1(kObject), QString::fromLatin1(kProperties),
                    QStringLiteral("PropertiesChanged"), &signalClocks[which],
                    SLOT(onChanged(QDBusMessage)));

    const auto set = [&](int which, int level) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(names[which], QString::fromLatin1(kObject),
                                           QString::fromLatin1(kProperties), QStringLiteral("Set"));
        call << QString::fromLatin1(kInterface) << QStringLiteral("Volume")
             << QVariant::fromValue(QDBusVariant(level));
        return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    // Both up and on the bus.
    QElapsedTimer ready;
    ready.start();
    while (!(set(0, -1) && set(1, -1))) {
        if (ready.elapsed() > 10000) {
            std::fprintf(stderr, "bench_signal: the panel or the floor did not come up\n");
            return 1;
        }
        QThread::msleep(50);
    }
    QCoreApplication::processEvents();

    std::vector<double> latencies[2];
    for (int change = 0; change < 2 * changes; ++change) {
        const int which = change % 2;
        const long long bytesBefore = byteClocks[which]->count();
        const long long signalsBefore = signalClocks[which].count;
        set(which, change % 4 < 2 ? -20 : -21);
        QElapsedTimer wait;
        wait.start();
        while ((byteClocks[which]->count() == bytesBefore
                || signalClocks[which].count == signalsBefore)
               && wait.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latencies[which].push_back(microseconds(signalClocks[which].at - byteClocks[which]->at()));
    }
    const double panelMedian = median(latencies[0]);
    const double floorMedian = median(latencies[1]);
    std::printf("byte to PropertiesChanged, %d changes each\n", changes);
    std::printf("  panel  median %7.1f us  p90 %7.1f us\n", panelMedian,
                percentile(latencies[0], 0.9));
    std::printf("  floor  median %7.1f us  p90 %7.1f us\n", floorMedian,
                percentile(latencies[1], 0.9));
    std::printf("  ratio  %.2f (goal <= 1.3)\n", panelMedian / floorMedian);

    panelProcess.terminate();
    floorProcess.kill();
    panelProcess.waitForFinished(5000);
    floorProcess.waitForFinished(5000);
    daemon.kill();
    daemon.waitForFinished(5000);
    return 0;
}

#include "bench_signal.moc"
