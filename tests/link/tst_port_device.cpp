// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Port n's device: which source counts, and the one path, in bytes, that
// the probe, the locks, QSerialPort and the watch all go by.

#include "link/port_device.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Builds PortDevice and PortDevices values and checks which path, origin and serial port name they
// report; no serial port is opened. Two of the tests are table-driven: a _data slot fills the
// rows, and Qt Test runs the slot of the same name once for each. The last test needs a real file
// and symbolic link, because its answer depends on where a name leads. The metatype lets
// DeviceOrigin be a column type.
Q_DECLARE_METATYPE(DeviceOrigin)

class TestPortDevice : public QObject
{
    Q_OBJECT

private slots:
    void pathIsResolvedOnce_data();
    void pathIsResolvedOnce();
    void sourcesCountInOrder_data();
    void sourcesCountInOrder();
    void probeOnACopyChangesNothing();
    void nonUtf8NameReachesQSerialPortByItsDevice();
};

void TestPortDevice::pathIsResolvedOnce_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("path");  // "@" stands for the working directory

    QTest::addRow("a bare name is the one in /dev")
        << QByteArray("ttyS0") << QByteArray(kDeviceFolder) << QByteArray("/dev/ttyS0");
    QTest::addRow("a bare name in a test's device folder")
        << QByteArray("ttyUSB3") << QByteArray("/tmp/x") << QByteArray("/tmp/x/ttyUSB3");
    QTest::addRow("an absolute path as it is")
        << QByteArray("/dev/serial/by-id/usb-A") << QByteArray(kDeviceFolder)
        << QByteArray("/dev/serial/by-id/usb-A");
    // The directory is put in front and nothing is tidied: from /home/a the expected path is
    // /home/a/./ttyS0, with its dot kept.
    QTest::addRow("./name from the working directory")
        << QByteArray("./ttyS0") << QByteArray(kDeviceFolder) << QByteArray("@/./ttyS0");
    QTest::addRow("../name from the working directory")
        << QByteArray("../ports/a") << QByteArray(kDeviceFolder) << QByteArray("@/../ports/a");
    // A slash inside the name does not tie it to the working directory; in these rows only a
    // leading ./ or ../ does.
    QTest::addRow("a path in /dev without its /dev")
        << QByteArray("serial/by-id/usb-A") << QByteArray(kDeviceFolder)
        << QByteArray("/dev/serial/by-id/usb-A");
    // Neither 0xE9 before a slash nor 0xFF is valid UTF-8, so a detour through QString could lose
    // them. The expected bytes equal the given ones.
    QTest::addRow("bytes that are not UTF-8 kept")
        << QByteArray("/tmp/caf\xe9/\xff") << QByteArray(kDeviceFolder)
        << QByteArray("/tmp/caf\xe9/\xff");
    QTest::addRow("a bare name that is not UTF-8")
        << QByteArray("tty\xff") << QByteArray(kDeviceFolder) << QByteArray("/dev/tty\xff");
}

void TestPortDevice::pathIsResolvedOnce()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, path);
    // The working directory is known only at run time. Every "@" is replaced, so a row's path
    // cannot contain a literal one.
    path.replace("@", QFile::encodeName(QDir::currentPath()));

    const PortDevice device(DeviceOrigin::Option, given, folder);
    // The text as given has to survive next to the resolved path: "ttyS0" stays "ttyS0" here while
    // path() says "/dev/ttyS0".
    QCOMPARE(device.given(), given);
    QCOMPARE(device.path(), path);
    QCOMPARE(device.origin(), DeviceOrigin::Option);
}

void TestPortDevice::sourcesCountInOrder_data()
{
    QTest::addColumn<QByteArrayList>("sources");  // chosen, option, environment, remembered
    QTest::addColumn<DeviceOrigin>("origin");
    QTest::addColumn<QByteArray>("path");

    QTest::addRow("chosen over all")
        << QByteArrayList{"/c", "/o", "/e", "/r"} << DeviceOrigin::Chosen << QByteArray("/c");
    // From here each row empties one more source from the left, and an empty one counts as not
    // set. The weaker sources stay filled, so a wrong order would show.
    QTest::addRow("--com2 over the environment")
        << QByteArrayList{"", "/o", "/e", "/r"} << DeviceOrigin::Option << QByteArray("/o");
    QTest::addRow("SONVARO_COM2 over the remembered one")
        << QByteArrayList{"", "", "/e", "/r"} << DeviceOrigin::Environment << QByteArray("/e");
    QTest::addRow("the remembered one over the default")
        << QByteArrayList{"", "", "", "/r"} << DeviceOrigin::Remembered << QByteArray("/r");
    // The default's number is one less than the port's: port 2 gets ttyS1.
    QTest::addRow("the default: ttyS1 in the device folder")
        << QByteArrayList{"", "", "", ""} << DeviceOrigin::Default << QByteArray("/d/ttyS1");
}

void TestPortDevice::sourcesCountInOrder()
{
    QFETCH(QByteArrayList, sources);
    QFETCH(DeviceOrigin, origin);
    QFETCH(QByteArray, path);

    PortDevices devices;
    // Only the default row depends on this folder, since the other rows give absolute paths.
    devices.setDeviceFolder("/d");
    // Set from strongest to weakest, so that the last call does not win by chance: in the first
    // row "/r" comes last and "/c" must still count.
    devices.setChosen(2, sources.at(0));
    devices.setOption(2, sources.at(1));
    devices.setEnvironment(2, sources.at(2));
    devices.setRemembered(2, sources.at(3));
    QCOMPARE(devices.device(2).origin(), origin);
    QCOMPARE(devices.device(2).path(), path);
}

// A copy is the start's own: what a probe chooses in it stays there.
void TestPortDevice::probeOnACopyChangesNothing()
{
    PortDevices devices;
    devices.setOption(2, "/dev/ttyUSB0");
    PortDevices probe = devices;
    probe.setChosen(2, "/dev/ttyUSB9");
    QCOMPARE(probe.device(2).path(), QByteArray("/dev/ttyUSB9"));
    QCOMPARE(devices.device(2).path(), QByteArray("/dev/ttyUSB0"));
    // Port 1 was never set, so port 2's sources must not reach it in either object.
    QCOMPARE(devices.device(1).path(), QByteArray("/dev/ttyS0"));
    QCOMPARE(devices.device(1).origin(), DeviceOrigin::Default);
}

// QSerialPort would encode the name as UTF-8 and open another file; it is
// given the device the name leads to instead.
void TestPortDevice::nonUtf8NameReachesQSerialPortByItsDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    // An ordinary file can stand in for the device, as the test only asks for names and presence.
    const QByteArray target = root + "/device";
    QFile file(QFile::decodeName(target));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray folder = root + "/caf\xff";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    // By its bytes: QTemporaryDir goes through QString and would leave a
    // folder with this name behind, and itself with it.
    const auto removeFolder = qScopeGuard([&] {
        ::unlink((folder + "/port").constData());
        ::rmdir(folder.constData());
    });
    // The guard above already exists, so a failure here still removes the folder. It also runs
    // before the destructor of dir, which was declared earlier.
    QVERIFY(::symlink(target.constData(), (folder + "/port").constData()) == 0);

    const PortDevice device(DeviceOrigin::Option, folder + "/port");
    QCOMPARE(device.target(), target);
    QCOMPARE(device.serialPortName(), QFile::decodeName(target));
    QVERIFY(device.isPresent());
    // A path that is no link leads to itself, so its name is passed on unchanged.
    const PortDevice plain(DeviceOrigin::Option, target);
    QCOMPARE(plain.serialPortName(), QFile::decodeName(target));
}

QTEST_GUILESS_MAIN(TestPortDevice)
#include "tst_port_device.moc"
