// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// What --list-ports prints for a port, and how a port's stable name is found.

#include "link/port_list.h"
#include "tests/support/pty_peer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the port listing in two separate halves, neither of which depends on the serial ports of
// the machine. stableNameOf() searches a temporary folder of symbolic links that lead to
// pseudo-terminals, and formatPortListings() turns hand-filled PortListing values into text. Each
// half takes its rows from the _data slot of the same name.
class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void stableName_data();
    void stableName();
    void format_data();
    void format();
};

void TestPortList::stableName_data()
{
    QTest::addColumn<QStringList>(
        "links");  // names in the by-id folder, all to the pty unless "other:"
    QTest::addColumn<QString>("expected");  // the name found, empty for none

    QTest::newRow("one name") << QStringList{QStringLiteral("usb-FTDI_A5-if00-port0")}
                              << QStringLiteral("usb-FTDI_A5-if00-port0");
    // The folder has a name, but it leads to the second pty: a match must go by the link's target.
    QTest::newRow("no name for the device")
        << QStringList{QStringLiteral("other:usb-Other")} << QString();
    // The links are made in the order given, usb-b first, so finding usb-a shows that creation
    // order does not decide.
    QTest::newRow("the first of two names, sorted")
        << QStringList{QStringLiteral("usb-b"), QStringLiteral("usb-a")} << QStringLiteral("usb-a");
    // Empty but for the dangling link that stableName() adds in every row.
    QTest::newRow("an empty folder") << QStringList{} << QString();
}

void TestPortList::stableName()
{
    QFETCH(QStringList, links);
    QFETCH(QString, expected);

    PtyPeer device;
    PtyPeer other;
    QVERIFY(device.isValid() && other.isValid());
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    for (const QString &link : links) {
        const bool toOther = link.startsWith(QLatin1String("other:"));
        // Drops the six characters of the marker: "other:usb-Other" makes a link called
        // "usb-Other".
        const QString name = toOther ? link.mid(6) : link;
        QVERIFY(
            QFile::link(toOther ? other.devicePath() : device.devicePath(), byId.filePath(name)));
    }
    // A name that leads nowhere must not break the search.
    QVERIFY(QFile::link(byId.filePath(QStringLiteral("gone")),
                        byId.filePath(QStringLiteral("usb-0-dangling"))));

    // "usb-0-dangling" sorts before the names in the rows, so a sorted search meets it first and
    // has to go on past it.
    const QString found = stableNameOf(device.devicePath(), byId.path());
    // The result is the link's full path. No match is kept apart because filePath() of an empty
    // name would give the folder itself.
    QCOMPARE(found, expected.isEmpty() ? QString() : byId.filePath(expected));
}

void TestPortList::format_data()
{
    QTest::addColumn<QList<PortListing>>("ports");
    QTest::addColumn<QString>("expected");

    PortListing usb;
    usb.device = QStringLiteral("/dev/ttyUSB0");
    usb.stableName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0");
    usb.description = QStringLiteral("FT232R USB UART");
    usb.manufacturer = QStringLiteral("FTDI");
    usb.serialNumber = QStringLiteral("A5");
    usb.usbId = QStringLiteral("0403:6001");
    // Only the device is set; the properties left empty must produce no lines.
    PortListing onboard;
    onboard.device = QStringLiteral("/dev/ttyS0");

    // Label and blanks together take 15 characters after the indent, so the values line up.
    QTest::newRow("a USB adapter with every property")
        << QList<PortListing>{usb}
        << QStringLiteral("/dev/ttyUSB0\n"
                          "  by-id:         /dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0\n"
                          "  description:   FT232R USB UART\n"
                          "  manufacturer:  FTDI\n"
                          "  serial number: A5\n"
                          "  USB id:        0403:6001\n");
    QTest::newRow("an on-board port shows only its device")
        << QList<PortListing>{onboard} << QStringLiteral("/dev/ttyS0\n");
    // Blocks keep the list's order and follow each other without a blank line.
    QTest::newRow("two ports, one block each")
        << QList<PortListing>{onboard, usb}
        << QStringLiteral("/dev/ttyS0\n/dev/ttyUSB0\n"
                          "  by-id:         /dev/serial/by-id/usb-FTDI_FT232R_A5-if00-port0\n"
                          "  description:   FT232R USB UART\n"
                          "  manufacturer:  FTDI\n"
                          "  serial number: A5\n"
                          "  USB id:        0403:6001\n");
    QTest::newRow("no ports, no text") << QList<PortListing>{} << QString();
}

void TestPortList::format()
{
    QFETCH(QList<PortListing>, ports);
    QFETCH(QString, expected);
    // Compared as one string, so spacing and the final newline count too.
    QCOMPARE(formatPortListings(ports), expected);
}

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_port_list.moc"
