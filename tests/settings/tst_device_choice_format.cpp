// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The remembered serial devices: what devices.conf may hold, what it means,
// and what the panel writes.

#include "settings/device_choice_format.h"

#include <QtTest>

#include <string>

// Checks the text form of the remembered devices in both directions: what parseDeviceChoices()
// takes or refuses, what formatDeviceChoices() writes, and that a device canRememberDevice()
// accepts comes back unchanged. Qt Test runs a function once for each row of its _data partner, so
// column names and types there must match the QFETCH lines. The contents are strings in memory, so
// the tests share no state and need no disk. std::string is declared a metatype so that it can be
// a column's type.
Q_DECLARE_METATYPE(std::string)

namespace {

// Gives a row the std::string its column expects; a bare literal would go in as a QString. The
// copy ends at the first NUL, so rows that hold one build their std::string with an explicit
// length.
std::string bytes(const char *text)
{
    return text;
}

}  // namespace

class TestDeviceChoiceFormat : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void writesWhatItReads_data();
    void writesWhatItReads();
    void writesTheHeaderAndPortsInOrder();
    void onlyRemembersWhatReadsBack_data();
    void onlyRemembersWhatReadsBack();
};

void TestDeviceChoiceFormat::reads_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("port1");
    QTest::addColumn<QString>("port2");

    // An empty QString stands for a port with no device. QCOMPARE takes null and empty strings as
    // equal, so QString() matches the empty std::string converted in reads().
    QTest::addRow("empty file: nothing remembered") << bytes("") << QString() << QString();
    QTest::addRow("comments and blank lines only")
        << bytes("# chosen\n\n   \n\t# more\n") << QString() << QString();
    QTest::addRow("port 2 as the panel writes it")
        << bytes("# Serial devices chosen in the Sonvaro panel: comN=DEVICE, one per line.\n"
                 "com2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9-if00-port0\n")
        << QString() << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9-if00-port0");
    QTest::addRow("both ports, port 2 first")
        << bytes("com2=/dev/ttyUSB1\ncom1=/dev/ttyUSB0\n") << QStringLiteral("/dev/ttyUSB0")
        << QStringLiteral("/dev/ttyUSB1");
    QTest::addRow("no line end after the last line")
        << bytes("com2=/dev/ttyACM0") << QString() << QStringLiteral("/dev/ttyACM0");
    QTest::addRow("CR LF line ends") << bytes("# hand-edited\r\ncom2=/dev/ttyUSB0\r\n") << QString()
                                     << QStringLiteral("/dev/ttyUSB0");
    // The tab after the = and the two blanks at the end are dropped, which leaves exactly
    // /dev/ttyUSB0.
    QTest::addRow("blanks around key, = and device")
        << bytes("  com2 =\t/dev/ttyUSB0  \n") << QString() << QStringLiteral("/dev/ttyUSB0");
    QTest::addRow("a blank inside the device stays")
        << bytes("com2=/dev/serial/by-id/my adapter\n") << QString()
        << QStringLiteral("/dev/serial/by-id/my adapter");
    // Only the first = parts key from device: the key is com2 and the rest, a=b included, is the
    // device.
    QTest::addRow("an = inside the device stays")
        << bytes("com2=/dev/serial/by-path/a=b\n") << QString()
        << QStringLiteral("/dev/serial/by-path/a=b");
}

void TestDeviceChoiceFormat::reads()
{
    QFETCH(std::string, content);
    QFETCH(QString, port1);
    QFETCH(QString, port2);

    const DeviceChoicesReading reading = parseDeviceChoices(content);
    QVERIFY2(reading.ok, reading.problem.c_str());
    QCOMPARE(QString::fromStdString(reading.choices.device(1)), port1);
    QCOMPARE(QString::fromStdString(reading.choices.device(2)), port2);
}

void TestDeviceChoiceFormat::refuses_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("problem");

    QTest::addRow("a line without =")
        << bytes("# ok\ncom2 /dev/ttyUSB0\n") << QStringLiteral("line 2: expected comN=DEVICE");
    QTest::addRow("a port the panel does not have")
        << bytes("com3=/dev/ttyUSB2\n")
        << QStringLiteral("line 1: unknown key 'com3' (com1 or com2 expected)");
    QTest::addRow("a key in capitals")
        << bytes("COM2=/dev/ttyUSB0\n")
        << QStringLiteral("line 1: unknown key 'COM2' (com1 or com2 expected)");
    QTest::addRow("port 2 twice") << bytes("com2=/dev/ttyUSB0\n\ncom2=/dev/ttyUSB1\n")
                                  << QStringLiteral("line 3: com2 is given twice");
    QTest::addRow("a relative device")
        << bytes("com2=ttyUSB0\n")
        << QStringLiteral("line 1: the device of com2 is not an absolute path");
    // An empty device is a fault in a file and gets the message of a relative one. A port without
    // a device therefore has to be left out of the file, not written as "com2=".
    QTest::addRow("no device") << bytes(
        "com2=\n") << QStringLiteral("line 1: the device of com2 is not an absolute path");
    // The length 19 is 5 for "com2=", 8 for "/dev/tty", 1 for the NUL, 4 for "USB0" and 1 for the
    // line end. It must follow the literal when that changes.
    QTest::addRow("a NUL byte") << std::string("com2=/dev/tty\0USB0\n", 19)
                                << QStringLiteral("line 1: a NUL byte; this is not a text file");
    // A file of # alone is one comment line, so nothing but its length can get it refused.
    QTest::addRow("one byte too long")
        << std::string(kDeviceChoicesMaxSize + 1, '#') << QStringLiteral("longer than 4096 bytes");
}

// A file with any fault picks no device at all, not even from its good lines.
void TestDeviceChoiceFormat::refuses()
{
    QFETCH(std::string, content);
    QFETCH(QString, problem);

    const DeviceChoicesReading reading = parseDeviceChoices(content);
    QVERIFY(!reading.ok);
    QCOMPARE(QString::fromStdString(reading.problem), problem);
    QVERIFY(reading.choices == DeviceChoices());
}

void TestDeviceChoiceFormat::writesWhatItReads_data()
{
    QTest::addColumn<QString>("port1");
    QTest::addColumn<QString>("port2");

    QTest::addRow("nothing") << QString() << QString();
    QTest::addRow("port 2 alone") << QString()
                                  << QStringLiteral("/dev/serial/by-id/usb-Prolific-if00-port0");
    QTest::addRow("port 1 alone") << QStringLiteral("/dev/ttyS4") << QString();
    QTest::addRow("both, with a blank inside")
        << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("/dev/serial/by-id/my adapter");
}

// A round trip alone would also pass if writer and reader shared a mistake; the exact text is
// pinned in writesTheHeaderAndPortsInOrder().
void TestDeviceChoiceFormat::writesWhatItReads()
{
    QFETCH(QString, port1);
    QFETCH(QString, port2);

    DeviceChoices choices;
    choices.setDevice(1, port1.toStdString());
    choices.setDevice(2, port2.toStdString());
    const DeviceChoicesReading reading = parseDeviceChoices(formatDeviceChoices(choices));
    QVERIFY2(reading.ok, reading.problem.c_str());
    QVERIFY(reading.choices == choices);
}

void TestDeviceChoiceFormat::writesTheHeaderAndPortsInOrder()
{
    DeviceChoices choices;
    // Port 2 is set first, so the expected com1 line on top shows that the order comes from the
    // port numbers and not from the calls.
    choices.setDevice(2, "/dev/ttyUSB1");
    choices.setDevice(1, "/dev/ttyUSB0");
    QCOMPARE(
        QString::fromStdString(formatDeviceChoices(choices)),
        QStringLiteral("# Serial devices chosen in the Sonvaro panel: comN=DEVICE, one per line.\n"
                       "com1=/dev/ttyUSB0\n"
                       "com2=/dev/ttyUSB1\n"));
}

void TestDeviceChoiceFormat::onlyRemembersWhatReadsBack_data()
{
    QTest::addColumn<std::string>("device");
    QTest::addColumn<bool>("rememberable");

    QTest::addRow("a by-id name") << bytes("/dev/serial/by-id/usb-FTDI-if00-port0") << true;
    QTest::addRow("a blank inside") << bytes("/dev/serial/by-id/my adapter") << true;
    QTest::addRow("relative") << bytes("ttyUSB0") << false;
    QTest::addRow("empty") << bytes("") << false;
    // Written out, this device would break into two lines, and the second, "USB0", has no =.
    QTest::addRow("a line end inside") << bytes("/dev/tty\nUSB0") << false;
    // The reader drops blanks around a device and takes CR LF as a line end. This row and the next
    // three hold only if such a tail still comes back whole after writing.
    QTest::addRow("a CR at the end") << bytes("/dev/ttyUSB0\r") << true;
    QTest::addRow("two CRs at the end") << bytes("/dev/ttyUSB0\r\r") << true;
    QTest::addRow("a blank at the end") << bytes("/dev/ttyUSB0 ") << true;
    QTest::addRow("a tab and a CR at the end") << bytes("/dev/ttyUSB0\t\r") << true;
    QTest::addRow("a CR inside") << bytes("/dev/tty\rUSB0") << true;
    QTest::addRow("ESC and bytes that are not UTF-8") << bytes("/dev/\x1b[2J\xff") << true;
    QTest::addRow("a NUL inside") << std::string("/dev/tty\0USB0", 13) << false;
}

void TestDeviceChoiceFormat::onlyRemembersWhatReadsBack()
{
    QFETCH(std::string, device);
    QFETCH(bool, rememberable);

    QCOMPARE(canRememberDevice(device), rememberable);
    // A device that cannot be remembered has no round trip to check.
    if (!rememberable)
        return;
    DeviceChoices choices;
    choices.setDevice(2, device);
    // Compared as std::string, byte for byte. A QString would turn the \xff of one row into a
    // replacement character and could hide a changed byte.
    QCOMPARE(parseDeviceChoices(formatDeviceChoices(choices)).choices.device(2), device);
}

QTEST_APPLESS_MAIN(TestDeviceChoiceFormat)
#include "tst_device_choice_format.moc"
