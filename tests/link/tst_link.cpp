// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The serial link against a real pty: line settings, open failures, the
// bounded send queue, reading, notifications and a device that goes away.

#include "link/link_error.h"
#include "link/tafcomport.h"
#include "tests/support/port_holder.h"
#include "tests/support/pty_peer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const LinkError &failure) {
        return QString::fromStdString(failure.what());
    }
    return QString();
}

void sendByte(TAfComPort &link, unsigned char byte)
{
    link.writeData(&byte, 1);
}

QStringList g_trace;
QtMessageHandler g_previousHandler = nullptr;

void catchTrace(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "sonvaro.link") == 0)
        g_trace.append(message.mid(13));  // after the time of day
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The trace lines of one direction.
QStringList traced(const char *direction)
{
    QStringList lines;
    for (const QString &line : std::as_const(g_trace)) {
        if (line.startsWith(QLatin1String("COM2 ") + QLatin1String(direction) + QLatin1Char(' ')))
            lines.append(line);
    }
    return lines;
}

}  // namespace

Q_DECLARE_METATYPE(QSerialPort::DataBits)
Q_DECLARE_METATYPE(QSerialPort::Parity)
Q_DECLARE_METATYPE(QSerialPort::StopBits)
Q_DECLARE_METATYPE(QSerialPort::FlowControl)

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithTheLineSettings();
    void requestsTheLineSettings();
    void bytesLeaveInCallOrder();
    void byteReachesTheLineWithoutTheEventLoop();
    void sendWaitsBehindQueuedBytes();
    void openFailures_data();
    void openFailures();
    void heldPortCannotBeOpenedAgain();
    void openIsAnnouncedFromStartToEnd();
    void sendWhileClosedIsRefused();
    void fullSendQueueRefusesWholeRequest();
    void readTakesOldestFirstAndRefusesWhenShort();
    void eachWaitingByteIsAnnouncedAgain();
    void receiveQueueIsBounded();
    void notificationsAreNeverNested();
    void closeDropsUnreadBytesAndPendingNotifications();
    void handlerMayReopenThePort();
    void portNumberChangeReopensOnlyWhenOpen();
    void vanishedDeviceReleasesThePort();
    void traceShowsEachReceivedByteOnce();

private:
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<TAfComPort> m_link;
};

void TestLink::init()
{
    m_link.reset();
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
    qunsetenv("SONVARO_COM1");
    m_link = std::make_unique<TAfComPort>(nullptr, PortDevices::fromEnvironment());
    m_link->setObjectName(QStringLiteral("AfComPort1"));
}

void TestLink::cleanup()
{
    if (g_previousHandler) {
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
    }
    QLoggingCategory::setFilterRules(QString());
    g_trace.clear();
}

void TestLink::opensWithTheLineSettings()
{
    m_link->setBaudRate(38400);
    m_link->open();
    QVERIFY(m_link->isOpen());
    const termios tio = m_peer->lineSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B38400));
    QCOMPARE(cfgetispeed(&tio), speed_t(B38400));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | INPCK), tcflag_t(0));
    QVERIFY(tio.c_cflag & CREAD);
    // Opening sends nothing, and opening again does nothing.
    m_link->open();
    QVERIFY(m_peer->readFor(100).isEmpty());
}

// A pty keeps only part of the line settings (it drops parity, for one), so
// what the link asked for is read back from its own port as well.
void TestLink::requestsTheLineSettings()
{
    m_link->setBaudRate(38400);
    m_link->open();
    const auto *port = m_link->findChild<QSerialPort *>();
    QVERIFY(port);
    QVERIFY(port->isOpen());
    QCOMPARE(port->baudRate(), 38400);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
    QCOMPARE(m_link->lineSettings(), QStringLiteral("38400 8N1"));
    m_link->setBaudRate(9600);
    QCOMPARE(port->baudRate(), 9600);
    QCOMPARE(m_link->lineSettings(), QStringLiteral("9600 8N1"));
}

void TestLink::bytesLeaveInCallOrder()
{
    m_link->open();
    QByteArray expected;
    for (int i = 0; i < 256; ++i) {
        sendByte(*m_link, static_cast<unsigned char>(i));
        expected.append(static_cast<char>(i));
    }
    QCOMPARE(m_peer->readAtLeast(int(expected.size())), expected);
}

void TestLink::byteReachesTheLineWithoutTheEventLoop()
{
    m_link->open();
    sendByte(*m_link, 0x6D);
    // No event is processed here: the window would be repainting now, and
    // the byte must already be on its way.
    QByteArray got;
    QDeadlineTimer deadline(2000);
    while (got.isEmpty() && !deadline.hasExpired()) {
        got = m_peer->readAvailable();
        if (got.isEmpty())
            QThread::msleep(1);
    }
    QCOMPARE(got, QByteArray("\x6D"));
}

// Once bytes wait in the link's queue, a send must not go to the kernel
// ahead of them, even when the kernel has room again before the event loop
// has written the queue out.
void TestLink::sendWaitsBehindQueuedBytes()
{
    m_link->open();
    const auto *port = m_link->findChild<QSerialPort *>();
    QVERIFY(port);
    // The far end does not read: the system's buffer fills, then bytes
    // wait in the link's queue.
    QByteArray sent;
    for (int i = 0; i < 200000 && port->bytesToWrite() == 0; ++i) {
        const auto byte = static_cast<unsigned char>(i % 128);
        sendByte(*m_link, byte);
        sent.append(static_cast<char>(byte));
    }
    QVERIFY2(port->bytesToWrite() > 0, "the system took every byte; nothing waited in the link");
    // Room in the system's buffer, with no event processed since.
    QByteArray received = m_peer->readAvailable();
    QVERIFY(!received.isEmpty());
    sendByte(*m_link, 0xFF);
    sent.append('\xFF');
    received += m_peer->readAtLeast(int(sent.size() - received.size()), 10000);
    QCOMPARE(received.indexOf('\xFF'), sent.size() - 1);
    QCOMPARE(received, sent);
}

void TestLink::openFailures_data()
{
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");

    QTest::addRow("missing device on port 2") << 2 << "/dev/sonvaro-no-such-port"
                                              << "Invalid port number (COM2)";
    QTest::addRow("missing device on port 1") << 1 << "/dev/sonvaro-no-such-port"
                                              << "Invalid port number (COM1)";
    QTest::addRow("a plain file is no serial device") << 2 << "PLAIN_FILE"
                                                      << "Error setting parameters from DCB";
}

void TestLink::openFailures()
{
    QFETCH(int, comNumber);
    QFETCH(QString, device);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    if (device == QLatin1String("PLAIN_FILE")) {
        device = dir.filePath(QStringLiteral("not-a-tty"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    qputenv(comNumber == 1 ? "SONVARO_COM1" : "SONVARO_COM2", device.toLocal8Bit());
    m_link->setPortDevices(PortDevices::fromEnvironment());
    m_link->setComNumber(comNumber);
    QCOMPARE(failureOf([&] { m_link->open(); }), expected);
    QVERIFY(!m_link->isOpen());
    // The device is released again: the real port opens afterwards.
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
    m_link->setPortDevices(PortDevices::fromEnvironment());
    m_link->setComNumber(2);
    m_link->open();
    QVERIFY(m_link->isOpen());
}

void TestLink::heldPortCannotBeOpenedAgain()
{
    // Another program holds the port: refused, and the link opens once it
    // lets go.
    PortHolder holder;
    QVERIFY2(holder.hold(m_peer->devicePath()), qPrintable(holder.problem()));
    QCOMPARE(failureOf([&] { m_link->open(); }), QStringLiteral("Can't open device COM2"));
    QVERIFY(!m_link->isOpen());
    holder.release();
    m_link->open();
    QVERIFY(m_link->isOpen());

    // And the other way round: while the link holds it, the other program
    // cannot take it.
    PortHolder late;
    QVERIFY(!late.hold(m_peer->devicePath()));
    m_link->close();
    QVERIFY2(late.hold(m_peer->devicePath()), qPrintable(late.problem()));
}

void TestLink::openIsAnnouncedFromStartToEnd()
{
    QStringList seen;
    connect(m_link.get(), &TAfComPort::openStarted, this,
            [&] { seen.append(m_link->isOpen() ? "started, open" : "started, closed"); });
    connect(m_link.get(), &TAfComPort::openFinished, this,
            [&] { seen.append(m_link->isOpen() ? "finished, open" : "finished, closed"); });
    m_link->open();
    m_link->open();  // already open: no open, nothing announced
    QCOMPARE(seen, QStringList({"started, closed", "finished, open"}));
    m_link->close();
    seen.clear();
    qputenv("SONVARO_COM2", "/dev/sonvaro-no-such-port");
    m_link->setPortDevices(PortDevices::fromEnvironment());
    QVERIFY(!failureOf([&] { m_link->open(); }).isEmpty());
    QCOMPARE(seen, QStringList({"started, closed", "finished, closed"}));
}

void TestLink::sendWhileClosedIsRefused()
{
    QCOMPARE(failureOf([&] { sendByte(*m_link, 0x14); }),
             QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 "));
    m_link->open();
    m_link->close();
    QCOMPARE(failureOf([&] { sendByte(*m_link, 0x14); }),
             QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 "));
    m_link->open();
    QVERIFY(m_peer->readFor(100).isEmpty());
}

void TestLink::fullSendQueueRefusesWholeRequest()
{
    m_link->open();
    const QByteArray big(3000, 'x');
    QCOMPARE(failureOf([&] { m_link->writeData(big.constData(), int(big.size())); }),
             QStringLiteral("Write data error [requested: 3000, free: 2048] - AfComPort1 "));

    // The peer does not read: the system's buffer fills first, then ours.
    QByteArray accepted;
    QString refusal;
    for (int i = 0; i < 200000 && refusal.isEmpty(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(i * 7);
        refusal = failureOf([&] { sendByte(*m_link, byte); });
        if (refusal.isEmpty())
            accepted.append(static_cast<char>(byte));
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    QCOMPARE(refusal, QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 "));
    const QByteArray pair("ab");
    QVERIFY(failureOf([&] { m_link->writeData(pair.constData(), 2); }).contains("requested: 2"));

    // Nothing refused went out, nothing accepted was lost.
    QCOMPARE(m_peer->readAtLeast(int(accepted.size()), 10000), accepted);
    QVERIFY(m_peer->readFor(100).isEmpty());
}

void TestLink::readTakesOldestFirstAndRefusesWhenShort()
{
    m_link->open();
    unsigned char byte = 0;
    QCOMPARE(failureOf([&] { m_link->readData(&byte, 1); }),
             QStringLiteral("Read data error - AfComPort1 "));
    QVERIFY(m_peer->write(QByteArray("\x01\x02\xff", 3)));
    QTRY_COMPARE(m_link->bytesWaiting(), 3);
    unsigned char two[2] = {};
    m_link->readData(two, 2);
    QCOMPARE(int(two[0]), 1);
    QCOMPARE(int(two[1]), 2);
    QVERIFY(!failureOf([&] { m_link->readData(two, 2); }).isEmpty());
    QCOMPARE(m_link->bytesWaiting(), 1);  // a refused read takes nothing
    m_link->readData(&byte, 1);
    QCOMPARE(int(byte), 255);
    m_link->close();
    QCOMPARE(failureOf([&] { m_link->readData(&byte, 1); }),
             QStringLiteral("Read data error - AfComPort1 "));
}

void TestLink::eachWaitingByteIsAnnouncedAgain()
{
    m_link->open();
    QList<int> counts;
    QList<int> bytes;
    QList<qint64> times;
    QElapsedTimer clock;
    connect(m_link.get(), &TAfComPort::dataRecived, this, [&](TAfComPort *sender, int count) {
        QCOMPARE(sender, m_link.get());
        counts.append(count);
        times.append(clock.elapsed());
        unsigned char byte = 0;
        sender->readData(&byte, 1);
        bytes.append(byte);
    });
    clock.start();
    QVERIFY(m_peer->write(QByteArray("\x07\x08\x09", 3)));
    QTRY_COMPARE(bytes.size(), 3);
    QCOMPARE(bytes, QList<int>({7, 8, 9}));
    QCOMPARE(counts, QList<int>({3, 2, 1}));
    for (int i = 1; i < times.size(); ++i) {
        const qint64 gap = times.at(i) - times.at(i - 1);
        QVERIFY2(gap >= 150 && gap < 1000, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }
    // Nothing left waiting: no more notifications, though one would be due
    // within an idle period.
    QTest::qWait(2 * TAfComPort::kIdleNotifyMs);
    QCOMPARE(bytes.size(), 3);
}

void TestLink::receiveQueueIsBounded()
{
    m_link->open();
    QByteArray sent;
    for (int i = 0; i < 10000; ++i)
        sent.append(static_cast<char>(i % 251));
    QVERIFY(m_peer->write(sent));
    QByteArray received;
    int most = 0;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < sent.size() && clock.elapsed() < 10000) {
        QTest::qWait(20);
        most = qMax(most, m_link->bytesWaiting());
        QByteArray chunk(m_link->bytesWaiting(), Qt::Uninitialized);
        m_link->readData(chunk.data(), int(chunk.size()));
        received += chunk;
    }
    QVERIFY2(most <= TAfComPort::kReceiveQueueSize, qPrintable(QString::number(most)));
    QCOMPARE(received, sent);
}

void TestLink::notificationsAreNeverNested()
{
    m_link->open();
    int depth = 0;
    int deepest = 0;
    QList<int> bytes;
    connect(m_link.get(), &TAfComPort::dataRecived, this, [&](TAfComPort *sender, int) {
        ++depth;
        deepest = qMax(deepest, depth);
        unsigned char byte = 0;
        sender->readData(&byte, 1);
        bytes.append(byte);
        if (bytes.size() == 1) {
            // As a modal box would: a nested event loop while more arrives.
            m_peer->write(QByteArray("\x02\x03", 2));
            QEventLoop loop;
            QTimer::singleShot(600, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    QVERIFY(m_peer->write(QByteArray("\x01", 1)));
    QTRY_COMPARE_WITH_TIMEOUT(bytes.size(), 3, 5000);
    QCOMPARE(deepest, 1);
    QCOMPARE(bytes, QList<int>({1, 2, 3}));
}

void TestLink::closeDropsUnreadBytesAndPendingNotifications()
{
    m_link->open();
    QSignalSpy spy(m_link.get(), &TAfComPort::dataRecived);
    QVERIFY(spy.isValid());
    // More than the receive queue holds, so part of it waits in the system's
    // own queue, which outlives the close unless the link discards it.
    const QByteArray arriving(3 * TAfComPort::kReceiveQueueSize, '\x05');
    QVERIFY(m_peer->write(arriving));
    QTRY_COMPARE(spy.count(), 1);  // announced, and not read
    QTRY_COMPARE(m_link->bytesWaiting(), TAfComPort::kReceiveQueueSize);

    // The far end does not read: the system's buffer fills, then the link's
    // queue, whose bytes have not left when the port closes.
    QByteArray accepted;
    bool refused = false;
    for (int i = 0; i < 200000 && !refused; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i * 7);
        refused = !failureOf([&] { sendByte(*m_link, byte); }).isEmpty();
        if (!refused)
            accepted.append(static_cast<char>(byte));
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(refused);
    m_link->close();
    // The next idle notification was due within one period; none comes.
    QTest::qWait(2 * TAfComPort::kIdleNotifyMs);
    QCOMPARE(spy.count(), 1);

    m_link->open();
    const QByteArray received = m_peer->readFor(2 * TAfComPort::kIdleNotifyMs);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_link->bytesWaiting(), 0);
    // What the system had taken arrives; what was still queued never does.
    QVERIFY2(received.size() < accepted.size(),
             qPrintable(QStringLiteral("%1 of %2 queued bytes arrived after the close")
                            .arg(received.size())
                            .arg(accepted.size())));
    QVERIFY(accepted.startsWith(received));
}

void TestLink::handlerMayReopenThePort()
{
    m_link->open();
    QList<int> bytes;
    QList<int> counts;
    connect(m_link.get(), &TAfComPort::dataRecived, this, [&](TAfComPort *sender, int count) {
        counts.append(count);
        unsigned char byte = 0;
        sender->readData(&byte, 1);
        bytes.append(byte);
        // As Disconnect and Connect would, from inside the notification.
        sender->close();
        sender->open();
    });
    QVERIFY(m_peer->write(QByteArray("\x11", 1)));
    QTRY_COMPARE(bytes.size(), 1);
    QVERIFY(m_link->isOpen());
    QVERIFY(m_peer->write(QByteArray("\x12", 1)));
    QTRY_COMPARE(bytes.size(), 2);
    QCOMPARE(bytes, QList<int>({0x11, 0x12}));
    QCOMPARE(counts, QList<int>({1, 1}));
    sendByte(*m_link, 0x13);
    QCOMPARE(m_peer->readAtLeast(1), QByteArray("\x13"));
}

void TestLink::portNumberChangeReopensOnlyWhenOpen()
{
    PtyPeer first;
    QVERIFY(first.isValid());
    qputenv("SONVARO_COM1", first.devicePath().toLocal8Bit());
    m_link->setPortDevices(PortDevices::fromEnvironment());

    m_link->setComNumber(1);  // closed: only recorded
    QVERIFY(!m_link->isOpen());
    QCOMPARE(m_link->comNumber(), 1);
    m_link->open();
    sendByte(*m_link, 0x21);
    QCOMPARE(first.readAtLeast(1), QByteArray("\x21"));

    m_link->setComNumber(2);  // open: closes, records, opens again
    QVERIFY(m_link->isOpen());
    sendByte(*m_link, 0x22);
    QCOMPARE(m_peer->readAtLeast(1), QByteArray("\x22"));
    QVERIFY(first.readFor(100).isEmpty());

    m_link->setBaudRate(38400);
    const termios tio = m_peer->lineSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B38400));
}

void TestLink::vanishedDeviceReleasesThePort()
{
    m_link->open();
    QSignalSpy lost(m_link.get(), &TAfComPort::deviceLost);
    QVERIFY(lost.isValid());
    m_peer->hangUp();
    // Sending notices the loss if reading has not already.
    for (int i = 0; i < 50 && lost.isEmpty(); ++i) {
        failureOf([&] { sendByte(*m_link, 0x30); });
        QTest::qWait(20);
    }
    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).value<TAfComPort *>(), m_link.get());
    QVERIFY(!m_link->isOpen());
    QCOMPARE(failureOf([&] { sendByte(*m_link, 0x30); }),
             QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 "));
    QTest::qWait(300);
    QCOMPARE(lost.count(), 1);  // reported once
}

// Bytes that wait unread are traced when they arrive and never again, as
// the reader takes some and more come.
void TestLink::traceShowsEachReceivedByteOnce()
{
    g_previousHandler = qInstallMessageHandler(catchTrace);
    QLoggingCategory::setFilterRules(QStringLiteral("sonvaro.link.debug=true"));
    m_link->setByteDescriber(
        [](unsigned char byte) { return QStringLiteral("means %1").arg(byte); });
    m_link->open();
    QSignalSpy spy(m_link.get(), &TAfComPort::dataRecived);
    QVERIFY(spy.isValid());

    QVERIFY(m_peer->write(QByteArray("\x07", 1)));
    QTRY_COMPARE(spy.count(), 1);  // announced, and left unread
    QVERIFY(m_peer->write(QByteArray("\x08", 1)));
    QTRY_COMPARE(m_link->bytesWaiting(), 2);
    unsigned char byte = 0;
    m_link->readData(&byte, 1);
    QCOMPARE(int(byte), 7);
    QVERIFY(m_peer->write(QByteArray("\x09", 1)));
    QTRY_COMPARE(m_link->bytesWaiting(), 2);
    // Idle notifications come and go meanwhile; they trace nothing new.
    QTest::qWait(2 * TAfComPort::kIdleNotifyMs);
    QCOMPARE(traced("received"),
             QStringList({"COM2 received 0x07 means 7", "COM2 received 0x08 means 8",
                          "COM2 received 0x09 means 9"}));
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
