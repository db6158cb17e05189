// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The real program's web remote under load, on 127.0.0.1 only and bounded in
// count and time: 50 phones at once, one of them dragging Volume at 60
// changes a second, a live connection that never reads, malformed and
// oversized requests and messages, and a client sending one byte a second.
// The wire must get every drag's byte in order, every phone the last value,
// the window must still answer on the bus, and memory must stay bounded.

#include "protocol/command.h"
#include "tests/support/file_contents.h"
#include "tests/support/panel_program.h"
#include "tests/support/session_bus.h"
#include "web/remote_config_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;
constexpr int kPhones = 50;
constexpr int kDragChanges = 120;  // two seconds at 60 a second

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The window thread answers the bus: sonvaro-ctl reads the state.
bool ctlAnswers(const QString &busAddress)
{
    QProcess ctl;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    ctl.setProcessEnvironment(environment);
    ctl.start(QDir(qEnvironmentVariable("SONVARO_BIN_DIR")).filePath(QStringLiteral("sonvaro-ctl")),
              {QStringLiteral("volume")});
    if (!ctl.waitForStarted(kTimeoutMs))
        return false;
    if (!QTest::qWaitFor([&] { return ctl.state() == QProcess::NotRunning; }, kTimeoutMs)) {
        ctl.kill();
        ctl.waitForFinished();
        return false;
    }
    return ctl.exitCode() == 0;
}

}  // namespace

class TestWebLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manyPhonesAndBadClients();
};

void TestWebLoad::initTestCase()
{
    if (!QFileInfo(PanelProgram::path()).isExecutable())
        QSKIP("Set SONVARO_BIN_DIR to the folder holding the built sonvaro (ctest does)");
}

void TestWebLoad::manyPhonesAndBadClients()
{
    SessionBus bus;
    QVERIFY2(bus.problem().isEmpty(), qPrintable(bus.problem()));
    PanelProgram program;
    QVERIFY2(program.problem().isEmpty(), qPrintable(program.problem()));
    QVERIFY(program.writeSettings(kVolume20));
    const quint16 port = freePort();
    QProcessEnvironment environment = program.env();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SONVARO_COM2"), program.peer().devicePath());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    program.start({QStringLiteral("--web-remote=%1").arg(port)}, environment);
    QVERIFY(program.process().waitForStarted(kTimeoutMs));
    QVERIFY(program.peer().readAtLeast(1, kTimeoutMs).startsWith('\x14'));
    const QString configFile = program.home() + QStringLiteral("/.config/sonvaro/remote.conf");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(configFile), kTimeoutMs);
    QFile file(configFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString code =
        QString::fromStdString(parseRemoteConfig(file.readAll().toStdString()).config.code);
    QVERIFY(!code.isEmpty());
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QUrl live(QStringLiteral("ws://127.0.0.1:%1/live?code=%2").arg(port).arg(code));
    QTRY_VERIFY_WITH_TIMEOUT(ctlAnswers(bus.address()), kTimeoutMs);
    const qint64 pid = program.process().processId();
    const qint64 memoryBefore = residentKiB(pid);
    QVERIFY(memoryBefore > 0);

    // The phones, each keeping the last volume it was told.
    std::vector<std::unique_ptr<QWebSocket>> phones;
    std::vector<int> lastVolume(kPhones, -1);
    for (int i = 0; i < kPhones; ++i) {
        phones.push_back(std::make_unique<QWebSocket>(origin));
        QObject::connect(phones.back().get(), &QWebSocket::textMessageReceived, phones.back().get(),
                         [&lastVolume, i](const QString &text) {
                             const QJsonValue volume = QJsonDocument::fromJson(text.toUtf8())
                                                           .object()
                                                           .value(QStringLiteral("values"))
                                                           .toObject()
                                                           .value(QStringLiteral("volume"));
                             if (volume.isDouble())
                                 lastVolume[static_cast<std::size_t>(i)] = volume.toInt();
                         });
        phones.back()->open(live);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(lastVolume.begin(), lastVolume.end(), [](int v) { return v == 20; }),
        kTimeoutMs);

    // A live connection that never reads what it is sent.
    QTcpSocket deaf;
    deaf.setReadBufferSize(1);
    deaf.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(deaf.waitForConnected(kTimeoutMs));
    deaf.write(
        "GET /live?code=" + code.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: "
        + origin.toLatin1() + "\r\n\r\n");
    // One byte a second of a request that never ends.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(slow.waitForConnected(kTimeoutMs));
    const QByteArray slowRequest = "GET /?code=" + code.toLatin1() + " HTTP/1.1\r\n";
    int slowSent = 0;
    QTimer slowTimer;
    QObject::connect(&slowTimer, &QTimer::timeout, &slow, [&] {
        if (slowSent < slowRequest.size() && slow.state() == QAbstractSocket::ConnectedState)
            slow.write(slowRequest.mid(slowSent++, 1));
    });
    slowTimer.start(1000);
    // Malformed and oversized requests, each on a connection of its own.
    const QList<QByteArray> badRequests = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "GET /?code=" + code.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nContent-Length: 99999999999\r\n\r\n" + QByteArray(64 * 1024, 'x'),
        "GET /" + QByteArray(200 * 1024, 'a') + " HTTP/1.1\r\n\r\n",
        QByteArray("\0\0\0\xff\xfe", 5),
    };
    std::vector<std::unique_ptr<QTcpSocket>> bad;
    for (const QByteArray &request : badRequests) {
        bad.push_back(std::make_unique<QTcpSocket>());
        bad.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(bad.back()->waitForConnected(kTimeoutMs));
        bad.back()->write(request);
    }
    // Malformed and oversized messages from one of the phones.
    phones[1]->sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":"));
    phones[1]->sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":99}"));
    phones[1]->sendBinaryMessage(QByteArray(16, '\x01'));
    phones[2]->sendTextMessage(QString(4096, u'{'));

    // Phone 0 drags Volume at 60 changes a second, never the same value twice in a row.
    QByteArray expected;
    int sent = 0;
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    QObject::connect(&drag, &QTimer::timeout, phones[0].get(), [&] {
        if (sent == kDragChanges) {
            drag.stop();
            return;
        }
        const int position = (sent * 7) % 64 == 20 ? 21 : (sent * 7) % 64;
        phones[0]->sendTextMessage(
            QStringLiteral("{\"set\":\"volume\",\"value\":%1}").arg(position));
        expected += char(encodeVolume(position));
        ++sent;
    });
    drag.start(1000 / 60);
    QByteArray wire;
    QElapsedTimer clock;
    clock.start();
    bool answered = false;
    while ((sent < kDragChanges || wire.size() < expected.size())
           && clock.elapsed() < 4 * kTimeoutMs) {
        wire += program.peer().readAvailable();
        if (sent == kDragChanges / 2 && !answered)
            answered = ctlAnswers(bus.address());
        QTest::qWait(5);
    }
    wire += program.peer().readFor(300);
    QVERIFY2(answered, "the window did not answer on the bus during the drag");
    QCOMPARE(sent, kDragChanges);
    QCOMPARE(wire.size(), expected.size());
    QCOMPARE(wire, expected);

    const int last = expected.isEmpty() ? 20 : static_cast<unsigned char>(expected.back());
    for (int i = 0; i < kPhones; ++i) {
        if (i == 1 || i == 2)
            continue;  // a binary and an oversized message ended their connections
        QTRY_COMPARE_WITH_TIMEOUT(lastVolume[static_cast<std::size_t>(i)], last, kTimeoutMs);
    }
    QVERIFY(ctlAnswers(bus.address()));
    // Bounded: what the load left behind is far below what it sent.
    const qint64 memoryAfter = residentKiB(pid);
    QVERIFY2(memoryAfter - memoryBefore < 64 * 1024,
             qPrintable(
                 QStringLiteral("%1 KiB before, %2 KiB after").arg(memoryBefore).arg(memoryAfter)));
    QVERIFY(program.process().state() == QProcess::Running);
    program.kill();
}

QTEST_GUILESS_MAIN(TestWebLoad)
#include "tst_web_load.moc"
