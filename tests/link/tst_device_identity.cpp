// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The reconnect opens only the device that went away: the link is given an
// identity source of the test's own, which says what each pty "is", and a
// real pty comes back behind the same name.

#include "link/device_identity.h"
#include "link/tafcomport.h"
#include "tests/support/identity_table.h"
#include "tests/support/pty_peer.h"
#include "tests/support/stderr_capture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

DeviceIdentity byIdOnly(const QString &name)
{
    DeviceIdentity identity;
    identity.byIdName = name;
    return identity;
}

}  // namespace

Q_DECLARE_METATYPE(DeviceIdentity)

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void returnOfTheSameDevice_data();
    void returnOfTheSameDevice();
    void anotherDeviceAtThePathIsLeftAlone_data();
    void anotherDeviceAtThePathIsLeftAlone();
    void usersConnectOpensWhateverIsThere();

private:
    std::unique_ptr<PtyPeer> m_peer;
    std::shared_ptr<QMap<QString, DeviceIdentity>> m_table;
    std::unique_ptr<TAfComPort> m_link;
};

void TestDeviceIdentity::init()
{
    m_link.reset();
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    PortDevices devices;
    devices.setOption(2, m_peer->devicePath().toLocal8Bit());
    m_table = std::make_shared<QMap<QString, DeviceIdentity>>();
    m_link =
        std::make_unique<TAfComPort>(nullptr, devices, std::make_unique<IdentityTable>(m_table));
}

void TestDeviceIdentity::returnOfTheSameDevice_data()
{
    QTest::addColumn<DeviceIdentity>("before");
    QTest::addColumn<DeviceIdentity>("after");

    QTest::addRow("a pty, of which nothing is known") << DeviceIdentity() << DeviceIdentity();
    QTest::addRow("the same USB adapter")
        << usbAdapter("0403:6001", "A10KZP3X", "FTDI FT232R USB UART")
        << usbAdapter("0403:6001", "A10KZP3X", "FTDI FT232R USB UART");
    QTest::addRow("the same adapter, its by-id name not made yet") << [] {
        DeviceIdentity identity = usbAdapter("0403:6001", "A10KZP3X", "FTDI");
        identity.byIdName = "/dev/serial/by-id/usb-FTDI_A10KZP3X-if00-port0";
        return identity;
    }() << usbAdapter("0403:6001", "A10KZP3X", "FTDI");
    QTest::addRow("the same by-id name")
        << byIdOnly("/dev/serial/by-id/pci-uart") << byIdOnly("/dev/serial/by-id/pci-uart");
}

void TestDeviceIdentity::returnOfTheSameDevice()
{
    QFETCH(DeviceIdentity, before);
    QFETCH(DeviceIdentity, after);
    const QString path = m_peer->devicePath();
    if (before.isKnown())
        m_table->insert(path, before);
    m_link->open();
    QSignalSpy lost(m_link.get(), &TAfComPort::deviceLost);
    QSignalSpy returned(m_link.get(), &TAfComPort::deviceReturned);
    QVERIFY(lost.isValid() && returned.isValid());

    m_peer->hangUp();
    QTRY_COMPARE(lost.count(), 1);
    m_table->remove(path);
    if (after.isKnown())
        m_table->insert(path, after);
    QVERIFY(m_peer->replug());
    QTRY_COMPARE(returned.count(), 1);
    QVERIFY(m_link->isOpen());
    QCOMPARE(m_link->strangerText(), QString());
}

void TestDeviceIdentity::anotherDeviceAtThePathIsLeftAlone_data()
{
    QTest::addColumn<DeviceIdentity>("ours");
    QTest::addColumn<DeviceIdentity>("stranger");
    QTest::addColumn<QString>("said");

    QTest::addRow("a board of another maker")
        << usbAdapter("0403:6001", "A10KZP3X", "FTDI FT232R USB UART")
        << usbAdapter("2341:0043", "85735313", "Arduino Uno")
        << "another device is there, USB 2341:0043, serial number 85735313 (Arduino Uno); "
           "waiting for the one that went away, USB 0403:6001, serial number A10KZP3X (FTDI "
           "FT232R USB UART)";
    QTest::addRow("an adapter of the same kind with another serial number")
        << usbAdapter("0403:6001", "A10KZP3X", QString())
        << usbAdapter("0403:6001", "B20QQ1", QString())
        << "another device is there, USB 0403:6001, serial number B20QQ1; waiting for the one "
           "that went away, USB 0403:6001, serial number A10KZP3X";
    QTest::addRow("another by-id name")
        << byIdOnly("/dev/serial/by-id/usb-Ours-if00")
        << byIdOnly("/dev/serial/by-id/usb-Other-if00")
        << "another device is there, /dev/serial/by-id/usb-Other-if00; waiting for the one that "
           "went away, /dev/serial/by-id/usb-Ours-if00";
}

// Not opened (so no DTR and no byte reach it), said once on stderr and in
// the link's text for the tooltip; the wait goes on, and the lost device
// coming back is opened.
void TestDeviceIdentity::anotherDeviceAtThePathIsLeftAlone()
{
    QFETCH(DeviceIdentity, ours);
    QFETCH(DeviceIdentity, stranger);
    QFETCH(QString, said);
    const QString path = m_peer->devicePath();
    m_table->insert(path, ours);
    m_link->open();
    QSignalSpy lost(m_link.get(), &TAfComPort::deviceLost);
    QSignalSpy returned(m_link.get(), &TAfComPort::deviceReturned);
    QSignalSpy strangerChanged(m_link.get(), &TAfComPort::strangerChanged);
    QVERIFY(lost.isValid() && returned.isValid() && strangerChanged.isValid());

    m_peer->hangUp();
    QTRY_COMPARE(lost.count(), 1);
    StderrCapture capture;
    m_table->insert(path, stranger);
    QVERIFY(m_peer->replug());
    QTRY_COMPARE(strangerChanged.count(), 1);
    QCOMPARE(m_link->strangerText(), QStringLiteral("Another device is at %1: %2; waiting for %3")
                                         .arg(path, stranger.text(), ours.text()));
    // Long enough for a watch that would open it to have done so.
    QTest::qWait(TAfComPort::kReturnRetryMs + 300);
    QVERIFY(!m_link->isOpen());
    QCOMPARE(returned.count(), 0);
    QCOMPARE(QString::fromLocal8Bit(capture.take()),
             QStringLiteral("sonvaro: not opening COM2 (%1): %2\n").arg(path, said));

    m_peer->hangUp();
    QTRY_COMPARE(m_link->strangerText(), QString());
    m_table->insert(path, ours);
    QVERIFY(m_peer->replug());
    QTRY_COMPARE(returned.count(), 1);
    QVERIFY(m_link->isOpen());
}

// The user's own Connect opens what is at the path, and from then on that
// is the device the link waits for.
void TestDeviceIdentity::usersConnectOpensWhateverIsThere()
{
    const QString path = m_peer->devicePath();
    m_table->insert(path, usbAdapter("0403:6001", "A10KZP3X", QString()));
    m_link->open();
    QSignalSpy lost(m_link.get(), &TAfComPort::deviceLost);
    QVERIFY(lost.isValid());
    m_peer->hangUp();
    QTRY_COMPARE(lost.count(), 1);
    const DeviceIdentity board = usbAdapter("2341:0043", "85735313", QString());
    m_table->insert(path, board);
    StderrCapture capture;
    QVERIFY(m_peer->replug());
    QTRY_VERIFY(!m_link->strangerText().isEmpty());
    capture.take();
    m_link->open();
    QVERIFY(m_link->isOpen());
    QCOMPARE(m_link->strangerText(), QString());

    QSignalSpy returned(m_link.get(), &TAfComPort::deviceReturned);
    QVERIFY(returned.isValid());
    m_peer->hangUp();
    QTRY_COMPARE(lost.count(), 2);
    QVERIFY(m_peer->replug());
    QTRY_COMPARE(returned.count(), 1);
}

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
