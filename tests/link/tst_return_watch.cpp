// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The reconnect watch against a real pty behind names the test owns: it
// hears the device's own name whatever else changes, follows missing folders
// down any number of levels, and looks once after it is armed. The rest
// period for other names is made far longer than any wait here, so only a
// watch that acts on the device's name at once can pass.

#include "link/port_device.h"
#include "link/tafcomport.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Longer than every QTRY here: a change reported only when the rest ends
// is never seen.
constexpr int kRestMs = 60000;
// A turn of the event loop for the watch to see one step of a replug before
// the next (udev makes one folder at a time).
constexpr int kStepMs = 50;

}  // namespace

class TestReturnWatch : public QObject
{
    Q_OBJECT

private slots:
    void unrelatedNamesComeAndGoThenTheDeviceReturns_data();
    void unrelatedNamesComeAndGoThenTheDeviceReturns();
    void missingFoldersTwoLevelsDeep();
    void quickReplugIsNotMissed();

private:
    static void reachesTheLine(TAfComPort &link, PtyPeer &peer);
};

void TestReturnWatch::reachesTheLine(TAfComPort &link, PtyPeer &peer)
{
    const char byte = 0x14;
    link.writeData(&byte, 1);
    QCOMPARE(peer.readExpected(1), QByteArray(1, byte));
}

void TestReturnWatch::unrelatedNamesComeAndGoThenTheDeviceReturns_data()
{
    QTest::addColumn<bool>("staysThere");
    QTest::addRow("a file appears and goes") << false;
    QTest::addRow("a file appears and stays") << true;
}

// A new /dev/pts/N, a USB stick or a log file in the device's folder first,
// the device after it: the device is opened the moment it is there.
void TestReturnWatch::unrelatedNamesComeAndGoThenTheDeviceReturns()
{
    QFETCH(bool, staysThere);
    PtyPeer peer;
    QVERIFY(peer.isValid());
    PortDevices devices;
    devices.setOption(2, QFile::encodeName(peer.devicePath()));
    TAfComPort link(nullptr, devices);
    link.setWatchQuietMs(kRestMs);
    link.open();
    QSignalSpy lost(&link, &TAfComPort::deviceLost);
    QSignalSpy returned(&link, &TAfComPort::deviceReturned);
    QVERIFY(lost.isValid() && returned.isValid());

    peer.hangUp();
    QTRY_COMPARE(lost.count(), 1);
    const QString other = QFileInfo(peer.devicePath()).dir().filePath(QStringLiteral("ttyACM7"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::qWait(kStepMs);
    if (!staysThere)
        QVERIFY(QFile::remove(other));
    QTest::qWait(kStepMs);
    QCOMPARE(returned.count(), 0);

    QVERIFY(peer.replug());
    QTRY_COMPARE(returned.count(), 1);
    QVERIFY(link.isOpen());
    reachesTheLine(link, peer);
}

// An adapter whose /dev/serial/by-id and /dev/serial both went with it: the
// watch goes up to what is left and down again as udev makes each folder.
void TestReturnWatch::missingFoldersTwoLevelsDeep()
{
    PtyPeer peer;
    QTemporaryDir root;
    QVERIFY(peer.isValid() && root.isValid());
    const QString byId = root.filePath(QStringLiteral("serial/by-id"));
    const QString name = byId + QStringLiteral("/usb-Sonvaro_A-if00-port0");
    QVERIFY(QDir().mkpath(byId));
    QVERIFY(QFile::link(peer.ptyPath(), name));
    PortDevices devices;
    devices.setOption(2, QFile::encodeName(name));
    TAfComPort link(nullptr, devices);
    link.setWatchQuietMs(kRestMs);
    link.open();
    QSignalSpy lost(&link, &TAfComPort::deviceLost);
    QSignalSpy returned(&link, &TAfComPort::deviceReturned);
    QVERIFY(lost.isValid() && returned.isValid());

    // The link first, so that nothing leads to the pty's number once it is
    // free for others.
    QVERIFY(QFile::remove(name));
    QVERIFY(QDir().rmdir(byId));
    QVERIFY(QDir().rmdir(root.filePath(QStringLiteral("serial"))));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("serial"))));
    peer.hangUp();
    QTRY_COMPARE(lost.count(), 1);

    QVERIFY(peer.replug());
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("serial")));
    QTest::qWait(kStepMs);
    QVERIFY(QDir(root.filePath(QStringLiteral("serial"))).mkdir(QStringLiteral("by-id")));
    QTest::qWait(kStepMs);
    QCOMPARE(returned.count(), 0);
    QVERIFY(QFile::link(peer.ptyPath(), name));
    QTRY_COMPARE(returned.count(), 1);
    QVERIFY(link.isOpen());
    reachesTheLine(link, peer);
    link.close();
    QVERIFY(QFile::remove(name));
}

// Gone and back (a USB reset) before the panel has even noticed the loss:
// no event comes once the watch is armed, and the device is opened anyway.
void TestReturnWatch::quickReplugIsNotMissed()
{
    PtyPeer peer;
    QVERIFY(peer.isValid());
    PortDevices devices;
    devices.setOption(2, QFile::encodeName(peer.devicePath()));
    TAfComPort link(nullptr, devices);
    link.setWatchQuietMs(kRestMs);
    link.open();
    QSignalSpy lost(&link, &TAfComPort::deviceLost);
    QSignalSpy returned(&link, &TAfComPort::deviceReturned);
    QVERIFY(lost.isValid() && returned.isValid());

    peer.hangUp();
    QVERIFY(peer.replug());
    QTRY_COMPARE(returned.count(), 1);
    QCOMPARE(lost.count(), 1);
    QVERIFY(link.isOpen());
    reachesTheLine(link, peer);
}

QTEST_GUILESS_MAIN(TestReturnWatch)
#include "tst_return_watch.moc"
