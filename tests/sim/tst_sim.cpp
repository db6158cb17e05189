// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app_info.h"
#include "sim/device_report.h"
#include "sim/pty_pair.h"
#include "tests/sim/sim_process.h"
#include "tests/support/lock_files.h"
#include "tests/support/panel_program.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The same limit SimProcess uses for its own waits, 10000 ms. It bounds how long a failing test
// hangs; a passing one goes on as soon as its condition holds.
constexpr int kTimeoutMs = SimProcess::kTimeoutMs;

// "0x68 bass 14 dB | volume -0 dB, left 0, ..., treble 0 dB"
struct LogLine
{
    // Everything before the first space, such as "0x68".
    QString hex;
    QString meaning;
    // One entry per setting, such as "left 0", so that a test can look for one setting by exact
    // match.
    QStringList state;
};

// Splits at the first space and the first " | ". In "0x68 bass 14 dB | volume -0 dB, left 0" these
// are at 4 and 15, so the meaning is the 10 characters from 5 and the state starts at 18. Only the
// state is split at commas, since a meaning can hold some itself. A line without a space or
// without a bar after it gives an empty result, which then fails the caller's comparison.
LogLine parseLogLine(const QString &line)
{
    LogLine parsed;
    const qsizetype space = line.indexOf(' ');
    const qsizetype bar = line.indexOf(QLatin1String(" | "));
    if (space < 0 || bar < space)
        return parsed;
    parsed.hex = line.left(space);
    parsed.meaning = line.mid(space + 1, bar - space - 1);
    parsed.state = line.mid(bar + 3).split(QStringLiteral(", "));
    return parsed;
}

// toUpper() applies to the digits alone, so the prefix keeps its small x: 7 gives "0x07" and 191
// gives "0xBF".
QString hex(quint8 byte)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// The settings the panel uses for the real device.
bool openPort(QSerialPort &port, const QString &path)
{
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    // With the port already open, each setting is applied to the device at once, so a refused one
    // makes the result false and the caller can print errorString().
    return port.setBaudRate(38400) && port.setDataBits(QSerialPort::Data8)
           && port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop)
           && port.setFlowControl(QSerialPort::NoFlowControl);
}

// Waits for at least count bytes but takes all that have arrived, so a surplus byte shows up in
// the caller's comparison. After a timeout, bytes holds whatever came. The wait runs the event
// loop, which QSerialPort needs to take in data.
bool readBytes(QSerialPort &port, int count, QByteArray &bytes)
{
    const bool arrived =
        QTest::qWaitFor([&] { return port.bytesAvailable() >= count; }, kTimeoutMs);
    bytes = port.readAll();
    return arrived;
}

// Empty when the line is as a terminal program would need it: raw 8N1 at
// 38400, no echo, no line editing, no translation either way.
QStringList lineSettingProblems(const QString &path)
{
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {QStringLiteral("cannot open %1").arg(path)};
    termios t{};
    const bool gotSettings = tcgetattr(fd, &t) == 0;
    ::close(fd);
    if (!gotSettings)
        return {QStringLiteral("tcgetattr failed")};

    // Problems are collected rather than returned at the first one, so a failure message names all
    // that were found.
    QStringList problems;
    if (cfgetispeed(&t) != B38400 || cfgetospeed(&t) != B38400)
        problems << QStringLiteral("not 38400 baud");
    // CSIZE is a mask over several bits, so the field has to be compared as a whole; the flags
    // tested below can each be checked as a bit.
    if ((t.c_cflag & CSIZE) != CS8)
        problems << QStringLiteral("not 8 data bits");
    if (t.c_cflag & PARENB)
        problems << QStringLiteral("parity on");
    if (t.c_cflag & CSTOPB)
        problems << QStringLiteral("two stop bits");
    if (t.c_lflag & ECHO)
        problems << QStringLiteral("echo on");
    if (t.c_lflag & ICANON)
        problems << QStringLiteral("canonical mode");
    if (t.c_lflag & ISIG)
        problems << QStringLiteral("control characters raise signals");
    if (t.c_oflag & OPOST)
        problems << QStringLiteral("output processing on");
    // Any of these would change or swallow command bytes: ISTRIP turns 0x9F into 0x1F, ICRNL turns
    // 0x0D into 0x0A, and IXON consumes 0x11 and 0x13 as flow control.
    if (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP))
        problems << QStringLiteral("input translation on");
    return problems;
}

// Looks through the links in /proc/PID/fd for one that points to path. A terminal is a device
// file, which QDir lists only with the System filter. If the process is gone the list is empty and
// the answer is false.
bool holdsOpen(qint64 pid, const QString &path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QFileInfoList entries = fds.entryInfoList(QDir::Files | QDir::System);
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const QFileInfo &fd) { return fd.symLinkTarget() == path; });
}

// The sim clears a killed holder's exclusive mode only once it has seen the
// last close and looked through /proc for anyone else holding the port, which
// takes tens of milliseconds on a busy machine; a panel started at once can
// be quicker. Unprivileged, the open is refused while the mode is on;
// privileged, it goes through and the flag tells.
bool waitUntilNotExclusive(const QString &path)
{
    QDeadlineTimer deadline(kTimeoutMs);
    for (;;) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Starts as 1 so that an open refused with EBUSY counts as still exclusive without a
        // query.
        int exclusive = 1;
        if (fd >= 0) {
            // When the flag cannot be queried, the open that just succeeded is taken as the
            // answer.
            if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
                exclusive = 0;
            ::close(fd);
        } else if (errno != EBUSY) {
            // EBUSY is the one failure worth waiting out; another, such as a missing path, ends
            // the wait at once.
            return false;
        }
        // Tested before the deadline, so a last attempt that succeeds still counts even if the
        // time has just run out.
        if (!exclusive)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qSleep(5);
    }
}

// lstat() looks at the link itself. Once the simulator has ended, a link it left behind may point
// to a device that is gone, and a check that follows links would call that absent.
bool pathPresent(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// Most tests start a simulator of their own on a new device, so none depends on what another sent.
// They drive it from both ends: bytes written to the port come back as log lines on its standard
// output, and numbers typed on its standard input arrive at the port. decodesCommandBytes() calls
// the decoder directly, and commandLine() runs the program without waiting for a device path.
class TstSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void firstLineIsTheDevice();
    void portIsRawAt38400AcrossReopens();

    void decodesCommandBytes_data();
    void decodesCommandBytes();
    void logsWhatThePortReceives();

    void typedNumbersReachThePanel_data();
    void typedNumbersReachThePanel();
    void rejectsWhatIsNoByte_data();
    void rejectsWhatIsNoByte();
    void endOfInputKeepsTheDeviceRunning();

    void panelCanCloseAndReopenThePort();

    void linkNamesTheDevice_data();
    void linkNamesTheDevice();
    void linkRefusesToReplace_data();
    void linkRefusesToReplace();

    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void backgroundJobLeavesTheTerminalAlone();
    void panelGetsInAfterTheLastWasKilled();

    void commandLine_data();
    void commandLine();
};

// Qt Test runs this before the other tests and skips them if it fails, so a missing program gives
// one clear message instead of a failure per test.
void TstSim::initTestCase()
{
    const QString program = SimProcess::program();
    QVERIFY2(!program.isEmpty(), "SONVARO_BIN_DIR is not set; run this test through ctest");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));
}

void TstSim::firstLineIsTheDevice()
{
    SimProcess sim;
    QVERIFY(sim.start());
    struct stat st
    {
    };
    QVERIFY2(::stat(QFile::encodeName(sim.devicePath()).constData(), &st) == 0,
             qPrintable(sim.devicePath()));
    QVERIFY2(S_ISCHR(st.st_mode), qPrintable(sim.devicePath() + " is no character device"));
}

void TstSim::portIsRawAt38400AcrossReopens()
{
    SimProcess sim;
    QVERIFY(sim.start());
    // Each call opens and closes the port. Had the sim not held the slave
    // open itself, the first close would reset the line to a cooked tty.
    for (int round = 0; round < 3; ++round) {
        // An empty list means the line is as it should be; otherwise the joined problems become
        // the failure message.
        const QStringList problems = lineSettingProblems(sim.devicePath());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
    }
    QCOMPARE(sim.process().state(), QProcess::Running);
}

void TstSim::decodesCommandBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("meaning");    // of the last byte
    QTest::addColumn<QStringList>("state");  // settings the state must show after it

    // The length is given because a QByteArray made from a bare literal ends at the first zero
    // byte. 0x3F goes first to move the volume to -63 dB, so that the 0x00 has something to
    // change.
    QTest::addRow("volume to 0 dB")
        << QByteArray("\x3F\x00", 2) << "volume -0 dB" << QStringList{"volume -0 dB"};
    QTest::addRow("volume to the bottom")
        << QByteArray("\x3F") << "volume -63 dB" << QStringList{"volume -63 dB"};
    // The other channel is listed too, to show that a command for one side leaves the other at 0.
    // The step is the low five bits: 0x9F is 0x80 + 31.
    QTest::addRow("left fully attenuated")
        << QByteArray("\x9F") << "left attenuation step 31" << QStringList{"left 31", "right 0"};
    QTest::addRow("right fully attenuated")
        << QByteArray("\xBF") << "right attenuation step 31" << QStringList{"right 31", "left 0"};
    // In the tone rows the low four bits count in 2 dB steps, upwards from -14 for 0 to 7 and
    // downwards from 14 from 8 on. So 0x73 is -14 + 3 * 2 = -8 dB, and 0x7B is 14 - 3 * 2 = 8 dB.
    QTest::addRow("bass at the top")
        << QByteArray("\x68") << "bass 14 dB" << QStringList{"bass 14 dB"};
    QTest::addRow("bass at the bottom")
        << QByteArray("\x60") << "bass -14 dB" << QStringList{"bass -14 dB"};
    QTest::addRow("bass to 0 dB from the cut half")
        << QByteArray("\x60\x67") << "bass 0 dB" << QStringList{"bass 0 dB"};
    QTest::addRow("treble +8 dB") << QByteArray("\x7B") << "treble 8 dB"
                                  << QStringList{"treble 8 dB"};
    QTest::addRow("treble -8 dB") << QByteArray("\x73") << "treble -8 dB"
                                  << QStringList{"treble -8 dB"};
    // These rows pack three settings into the low five bits. 0x4D ends in 01101: the last two
    // bits, 01, are input 2; the 1 before them is loudness off; the leading 01 takes one 3.75 dB
    // step off 11.25, leaving +7.5 dB.
    QTest::addRow("input 3, 0 dB gain, loudness on")
        << QByteArray("\x5A") << "input 3, gain 0 dB, loudness on"
        << QStringList{"input 3", "gain 0 dB", "loudness on"};
    QTest::addRow("input 2, +7.5 dB gain, loudness off")
        << QByteArray("\x4D") << "input 2, gain +7.5 dB, loudness off"
        << QStringList{"input 2", "gain +7.5 dB", "loudness off"};
    // 0x5E picks input 3, 0 dB gain and loudness off, so 0x40 has to change all three to pass.
    QTest::addRow("input 1, +11.25 dB gain, loudness on after the opposite")
        << QByteArray("\x5E\x40") << "input 1, gain +11.25 dB, loudness on"
        << QStringList{"input 1", "gain +11.25 dB", "loudness on"};
    QTest::addRow("input 2, +3.75 dB gain")
        << QByteArray("\x51") << "input 2, gain +3.75 dB, loudness on"
        << QStringList{"input 2", "gain +3.75 dB", "loudness on"};
    // A known command goes first, so the state shows that the ignored byte left its setting as it
    // was. With 0xC0 alone, a wrong change back to the starting value would go unseen.
    QTest::addRow("byte above every family is ignored")
        << QByteArray("\x21\xC0") << "unknown command, ignored" << QStringList{"volume -33 dB"};
    QTest::addRow("0xFF is ignored")
        << QByteArray("\x9F\xFF") << "unknown command, ignored" << QStringList{"left 31"};
    // 0x43 ends in 11, which would be input 4. The gain and loudness bits in it must not take
    // effect either, so all three settings from 0x4D are checked.
    QTest::addRow("a fourth input is no command")
        << QByteArray("\x4D\x43") << "unknown command, ignored"
        << QStringList{"input 2", "gain +7.5 dB", "loudness off"};
    QTest::addRow("the last fourth-input byte is no command either")
        << QByteArray("\x5A\x5F") << "unknown command, ignored"
        << QStringList{"input 3", "gain 0 dB", "loudness on"};
    QTest::addRow("one burst sets every control")
        << QByteArray("\x05\x93\xA7\x4D\x6A\x75") << "treble -4 dB"
        << QStringList{"volume -5 dB", "left 19",      "right 7",    "input 2",
                       "gain +7.5 dB", "loudness off", "bass 10 dB", "treble -4 dB"};
}

// In process: what the device makes of the bytes, through the log line it
// prints for each.
void TstSim::decodesCommandBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, meaning);
    QFETCH(QStringList, state);

    // A new device for each row; the bytes within a row share it, which lets an earlier byte set
    // up what a later one must change or leave.
    DeviceState device;
    LogLine last;
    for (const char byte : bytes) {
        // char may be signed, making 0xC0 negative, so the byte goes through quint8 before it is
        // formatted for the comparison.
        last = parseLogLine(QString::fromStdString(receiveByte(device, CommandByte(byte))));
        QCOMPARE(last.hex, hex(quint8(byte)));
    }
    QCOMPARE(last.meaning, meaning);
    // Only the settings named by the row are checked. The list is searched for whole entries, so
    // "left 3" would not match "left 31".
    for (const QString &setting : state)
        QVERIFY2(last.state.contains(setting),
                 qPrintable(setting + " missing from: " + last.state.join(", ")));
}

// The same through the real program: bytes a panel writes to the device
// come out on its log, one line each, in order.
void TstSim::logsWhatThePortReceives()
{
    const QByteArray bytes("\x05\x93\xA7\x4D\x6A\x75\xC0");
    const QStringList meanings = {"volume -5 dB",
                                  "left attenuation step 19",
                                  "right attenuation step 7",
                                  "input 2, gain +7.5 dB, loudness off",
                                  "bass 10 dB",
                                  "treble -4 dB",
                                  "unknown command, ignored"};
    SimProcess sim;
    QVERIFY(sim.start());
    QSerialPort port;
    QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));
    QCOMPARE(port.write(bytes), qint64(bytes.size()));
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty buffer
    // counts as success too.
    QVERIFY(port.waitForBytesWritten(kTimeoutMs) || port.bytesToWrite() == 0);

    LogLine last;
    for (int i = 0; i < bytes.size(); ++i) {
        QString line;
        QVERIFY2(sim.readLine(line), "no line for a received byte");
        last = parseLogLine(line);
        QCOMPARE(last.hex, hex(quint8(bytes.at(i))));
        QCOMPARE(last.meaning, meanings.at(i));
    }
    // The state comes from the line for 0xC0, so it shows both that the six commands added up and
    // that the unknown byte changed nothing. Here the full list is compared, order included.
    QCOMPARE(last.state,
             (QStringList{"volume -5 dB", "left 19", "right 7", "input 2", "gain +7.5 dB",
                          "loudness off", "bass 10 dB", "treble -4 dB"}));
}

void TstSim::typedNumbersReachThePanel_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("two numbers on a line") << QByteArray("7 255\n") << QByteArray("\x07\xFF");
    // The explicit length keeps the zero byte, which would otherwise end the literal and leave
    // nothing to wait for.
    QTest::addRow("zero") << QByteArray("0\n") << QByteArray("\x00", 1);
    // 12, 34 and 56 are 0x0C, 0x22 and 0x38. The mixed blanks between them must produce no bytes
    // of their own.
    QTest::addRow("tabs, blank lines and CRLF between numbers")
        << QByteArray(" \t12\n\n34  56\r\n") << QByteArray("\x0C\x22\x38");
    QTest::addRow("hexadecimal, as the log prints bytes")
        << QByteArray("0x1F 0XbF\n") << QByteArray("\x1F\xBF");
    QTest::addRow("leading zeros") << QByteArray("007\n") << QByteArray("\x07");
}

void TstSim::typedNumbersReachThePanel()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, bytes);

    SimProcess sim;
    QVERIFY(sim.start());
    QSerialPort port;
    QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

    sim.type(typed);
    QByteArray received;
    QVERIFY2(readBytes(port, int(bytes.size()), received), received.toHex(' ').constData());
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(received.toHex(' '), bytes.toHex(' '));
}

void TstSim::rejectsWhatIsNoByte_data()
{
    QTest::addColumn<QByteArray>("token");

    QTest::addRow("a word") << QByteArray("abc");
    QTest::addRow("one past the largest byte") << QByteArray("256");
    QTest::addRow("negative") << QByteArray("-1");
    QTest::addRow("number with trailing junk") << QByteArray("12x");
    QTest::addRow("hex prefix alone") << QByteArray("0x");
    QTest::addRow("hex past the largest byte") << QByteArray("0x100");
    QTest::addRow("fraction") << QByteArray("1.5");
    QTest::addRow("huge number") << QByteArray("99999999999999999999999");
    QTest::addRow("long run of digits") << QByteArray(200, '1');
}

void TstSim::rejectsWhatIsNoByte()
{
    QFETCH(QByteArray, token);

    SimProcess sim;
    QVERIFY(sim.start());
    QSerialPort port;
    QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

    // The valid number shares a line with the token, so a simulator that dropped the whole line
    // would fail as well.
    sim.type(token + " 9\n");
    // Only the first 20 characters are looked for, so the message may cut a long token short; this
    // matters for the row of 200 digits.
    QVERIFY2(sim.waitForStderr(token.left(20)), "no complaint about the token");
    // Nothing of the rejected token may reach the panel, and the number
    // after it still must.
    QByteArray received;
    // Bytes arrive in the order they were sent, so anything let through from the token would come
    // ahead of the 9 and spoil the comparison.
    QVERIFY(readBytes(port, 1, received));
    QCOMPARE(received.toHex(' '), QByteArray("09"));
    QCOMPARE(sim.process().state(), QProcess::Running);
}

void TstSim::endOfInputKeepsTheDeviceRunning()
{
    SimProcess sim;
    QVERIFY(sim.start());
    QSerialPort port;
    QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

    // No newline: the last number counts once input ends.
    sim.type("42");
    // QProcess closes the channel only after the pending "42" has been written, so the simulator
    // sees the digits and then end of input.
    sim.process().closeWriteChannel();
    QByteArray received;
    QVERIFY(readBytes(port, 1, received));
    QCOMPARE(received.toHex(' '), QByteArray("2a"));

    // write() only queues the byte; it goes out while readLine() below runs the event loop.
    port.write("\x3F");
    QString line;
    QVERIFY2(sim.readLine(line), "sim stopped decoding after end of input");
    QCOMPARE(parseLogLine(line).hex, QStringLiteral("0x3F"));
    QCOMPARE(sim.process().state(), QProcess::Running);
}

void TstSim::panelCanCloseAndReopenThePort()
{
    SimProcess sim;
    QVERIFY(sim.start());

    // The panel's Disconnect/Connect menu does exactly this; a hang-up on
    // the device side would end the sim or lose bytes from then on.
    const QByteArray commands("\x11\x9A\xB3", 3);
    // The port is a local of the loop body, so each byte meets a newly opened port. 0x11 doubles
    // as the XON character and gets through only while software flow control is off.
    for (const char command : commands) {
        QSerialPort port;
        QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

        port.write(QByteArray(1, command));
        QString line;
        QVERIFY2(sim.readLine(line), "no line after reopening the port");
        QCOMPARE(parseLogLine(line).hex, hex(quint8(command)));

        // The same byte now goes the other way, typed in decimal: 0x9A becomes "154". Without the
        // cast a signed char would be typed as -102.
        sim.type(QByteArray::number(quint8(command)) + "\n");
        QByteArray received;
        QVERIFY(readBytes(port, 1, received));
        QCOMPARE(received, QByteArray(1, command));
        port.close();
    }
    QCOMPARE(sim.process().state(), QProcess::Running);

    // The kernel keeps the line settings either way, so a sim that merely
    // shrugged off the hang-up would pass the above while spinning on it.
    // What prevents the hang-up is the sim's own descriptor on the slave.
    QVERIFY2(holdsOpen(sim.process().processId(), sim.devicePath()),
             "sim does not hold the port open itself");
}

void TstSim::linkNamesTheDevice_data()
{
    QTest::addColumn<bool>("staleLink");

    QTest::addRow("nothing at the link path yet") << false;
    QTest::addRow("stale link from an earlier run replaced") << true;
}

void TstSim::linkNamesTheDevice()
{
    QFETCH(bool, staleLink);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("sonvaro-port"));
    // The target "gone" is never created, so this link dangles, like one left by a simulator whose
    // device no longer exists.
    if (staleLink)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), linkPath));

    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), linkPath}));
    QFileInfo link(linkPath);
    QVERIFY(link.isSymLink());
    // The link must name the device of this run, which also shows that a stale target was
    // replaced.
    QCOMPARE(link.symLinkTarget(), sim.devicePath());

    QSerialPort port;
    QVERIFY2(openPort(port, linkPath), qPrintable(port.errorString()));
    port.write("\x5A");
    QString line;
    QVERIFY(sim.readLine(line));
    QCOMPARE(parseLogLine(line).hex, QStringLiteral("0x5A"));
    port.close();

    // terminate() sends SIGTERM, so this also covers removal of the link after it was used and, in
    // the second row, after it replaced an old one.
    sim.process().terminate();
    QVERIFY(sim.process().waitForFinished(kTimeoutMs));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(!pathPresent(linkPath), "link left behind");
}

void TstSim::linkRefusesToReplace_data()
{
    QTest::addColumn<QString>("obstacle");

    QTest::addRow("a regular file") << "file";
    QTest::addRow("a directory") << "directory";
    QTest::addRow("a directory that does not exist") << "missing parent";
}

void TstSim::linkRefusesToReplace()
{
    QFETCH(QString, obstacle);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString linkPath = dir.filePath(QStringLiteral("sonvaro-port"));
    const QByteArray content("settings the user wants to keep\n");
    if (obstacle == QLatin1String("file")) {
        QFile file(linkPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (obstacle == QLatin1String("directory")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sonvaro-port")));
    } else {
        // The parent directory is left out on purpose, so the link cannot be created at all.
        linkPath = dir.filePath(QStringLiteral("absent/sonvaro-port"));
    }

    SimProcess sim;
    // start() fails because the program ends without printing a first line; readLine() stops
    // waiting once the process is no longer running.
    QVERIFY(!sim.start({QStringLiteral("--link"), linkPath}));
    QTRY_COMPARE_WITH_TIMEOUT(sim.process().state(), QProcess::NotRunning, kTimeoutMs);
    QVERIFY(sim.process().exitCode() != 0);
    // The message can be read after the exit, since QProcess keeps what it had already received.
    QVERIFY2(sim.waitForStderr(QFile::encodeName(linkPath)), "no message naming the link");

    QFileInfo info(linkPath);
    QVERIFY(!info.isSymLink());
    // A refusal alone is not enough: the file must still hold the same bytes, or the directory
    // still be one.
    if (obstacle == QLatin1String("file")) {
        QFile file(linkPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    } else if (obstacle == QLatin1String("directory")) {
        QVERIFY(info.isDir());
    }
}

void TstSim::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("portOpen");

    QTest::addRow("SIGTERM") << int(SIGTERM) << false;
    QTest::addRow("SIGINT") << int(SIGINT) << false;
    QTest::addRow("SIGTERM while the panel has the port open") << int(SIGTERM) << true;
    QTest::addRow("SIGINT while the panel has the port open") << int(SIGINT) << true;
    QTest::addRow("SIGHUP, the terminal closed") << int(SIGHUP) << false;
    QTest::addRow("SIGHUP while the panel has the port open") << int(SIGHUP) << true;
    // By default each signal in this table ends a process on the spot, with no chance to remove
    // the link, so the simulator has to handle them one and all.
    QTest::addRow("SIGQUIT") << int(SIGQUIT) << false;
    QTest::addRow("SIGUSR1") << int(SIGUSR1) << false;
    QTest::addRow("SIGALRM") << int(SIGALRM) << false;
}

void TstSim::endsCleanlyOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, portOpen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("sonvaro-port"));

    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), linkPath}));
    // Declared outside the condition so that an opened port stays open while the signal is
    // delivered and the simulator shuts down.
    QSerialPort port;
    if (portOpen)
        QVERIFY2(openPort(port, sim.devicePath()), qPrintable(port.errorString()));

    // A sim that already died has pid 0, and kill(0) would hit our own group.
    const pid_t pid = pid_t(sim.process().processId());
    QVERIFY2(pid > 0, "sim is not running");
    QCOMPARE(::kill(pid, signal), 0);
    QVERIFY(sim.process().waitForFinished(kTimeoutMs));
    // A process ended by the signal itself is reported as CrashExit. NormalExit shows that the
    // simulator caught the signal and left on its own.
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY2(!pathPresent(linkPath), "link left behind");
}

namespace {

// "sonvaro-sim --link PATH &" in a shell with job control, on a terminal of
// the test's own: the simulator is a background job of that terminal.
class ShellJob
{
public:
    // Job control gives the simulator a process group of its own, so ending the shell would not
    // reliably end it, and it is killed first by pid. The pid stays 0 until start() has read it,
    // and kill(0) would hit the test's own group.
    ~ShellJob()
    {
        if (m_simPid > 0)
            ::kill(pid_t(m_simPid), SIGKILL);
        if (m_shell.state() != QProcess::NotRunning) {
            m_shell.kill();
            m_shell.waitForFinished(kTimeoutMs);
        }
    }

    bool start(const QString &linkPath)
    {
        std::string error;
        if (!m_terminal.open(error))
            return false;
        const int terminal = m_terminal.slaveFd();
        // Runs in the child between fork and exec. setsid() comes first, because only a session
        // leader without a terminal can take one with TIOCSCTTY. The dup2() calls then replace the
        // pipes of QProcess, so all output has to be read from the terminal's master side.
        m_shell.setChildProcessModifier([terminal] {
            ::setsid();
            ::ioctl(terminal, TIOCSCTTY, 0);
            ::dup2(terminal, STDIN_FILENO);
            ::dup2(terminal, STDOUT_FILENO);
            ::dup2(terminal, STDERR_FILENO);
        });
        // "set -m" turns on job control, which a shell run with -c leaves off and "fg" needs. The
        // program and the link path are passed as $0 and $1, so their characters need no quoting
        // in the script. "$!" is the pid of the background job.
        m_shell.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"),
                       // What is typed while the shell sleeps is for the shell;
                       // then the job is brought to the foreground.
                       QStringLiteral("set -m; \"$0\" --link \"$1\" & echo \"job $!\"; sleep 1; "
                                      "read -r line; echo \"shell got $line\"; fg %1 >/dev/null"),
                       SimProcess::program(), linkPath});
        if (!m_shell.waitForStarted(kTimeoutMs) || !waitForScreen("job "))
            return false;
        // Waits for the newline after "job " before reading the number, since the terminal may
        // deliver the line in pieces and half a pid would name another process. From "job 4321"
        // and its line end, trimmed() leaves 4321; text that is no number gives 0 and so a failed
        // start.
        const qsizetype at = m_screen.indexOf("job ") + 4;
        if (!waitForScreen("\n", at))
            return false;
        m_simPid = m_screen.mid(at, m_screen.indexOf('\n', at) - at).trimmed().toLongLong();
        return m_simPid > 0;
    }

    // Reads the terminal until text shows after from, or the time is up.
    bool waitForScreen(const QByteArray &text, qsizetype from = 0)
    {
        return QTest::qWaitFor(
            [&] {
                char buf[4096];
                const ssize_t got = ::read(m_terminal.masterFd(), buf, sizeof buf);
                // A read that brings nothing is not an error here; the next poll tries again. All
                // output is kept in m_screen, so text that came before the call is found too.
                if (got > 0)
                    m_screen.append(buf, got);
                return m_screen.indexOf(text, from) >= 0;
            },
            kTimeoutMs);
    }

    bool type(const QByteArray &text)
    {
        // A short write counts as a failure as well, since a line without its newline would never
        // reach the shell.
        return ::write(m_terminal.masterFd(), text.constData(), size_t(text.size())) == text.size();
    }

    // 'T' for a job stopped by its terminal.
    char simState() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_simPid));
        if (!stat.open(QIODevice::ReadOnly))
            return '?';
        const QByteArray line = stat.readAll();
        // The line looks like "4321 (name) S ...". The name may itself hold spaces or brackets, so
        // the state is found two characters after the last closing bracket. The result is '?' if
        // the process is gone.
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
    }

    qint64 simPid() const { return m_simPid; }
    QByteArray screen() const { return m_screen; }
    QProcess &shell() { return m_shell; }

private:
    PtyPair m_terminal;
    QProcess m_shell;
    qint64 m_simPid = 0;
    QByteArray m_screen;
};

}  // namespace

// In the background it neither stops nor takes what is typed for the shell,
// and goes on printing what the panel sends; brought to the foreground, it
// reads what is typed again.
void TstSim::backgroundJobLeavesTheTerminalAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("sonvaro-port"));
    ShellJob job;
    QVERIFY2(job.start(linkPath), job.screen().constData());
    // The printed device path is the sign that the simulator is up; before that, the link may not
    // be there to open.
    QVERIFY2(job.waitForScreen("/dev/pts/"), job.screen().constData());

    // A line typed for the shell while the job runs in the background.
    QVERIFY(job.type("20\n"));
    QSerialPort port;
    QVERIFY2(openPort(port, linkPath), qPrintable(port.errorString()));
    port.write("\x5A");
    QVERIFY2(job.waitForScreen("0x5A "), job.screen().constData());
    // A background job that reads from its terminal is stopped with SIGTTIN, which shows as 'T'.
    QVERIFY(job.simState() != 'T');
    QVERIFY2(job.waitForScreen("shell got 20"), job.screen().constData());
    // Checked once the shell has reported the line: had the simulator taken the 20, a byte 0x14
    // would have come to the port.
    QCOMPARE(port.readAll(), QByteArray());

    // In the foreground, a number typed goes to the panel.
    QVERIFY(job.type("21\n"));
    QByteArray received;
    QVERIFY2(readBytes(port, 1, received), job.screen().constData());
    // 21 is 0x15. If it was typed before "fg" took effect, it waits in the terminal until the
    // simulator reads it.
    QCOMPARE(received, QByteArray("\x15"));

    // "fg" is the shell's last command, so the shell ends once the simulator does, and waiting for
    // it covers both.
    QCOMPARE(::kill(pid_t(job.simPid()), SIGTERM), 0);
    QVERIFY(job.shell().waitForFinished(kTimeoutMs));
    QVERIFY2(!pathPresent(linkPath), "link left behind");
}

// A panel killed while it had the port leaves the pty in exclusive mode,
// which the pty keeps as long as the simulator has it: the next panel must
// still get in.
void TstSim::panelGetsInAfterTheLastWasKilled()
{
    if (lockFolder().isEmpty())
        QSKIP("no writable lock folder (/var/lock); run as a user who may write there");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("sonvaro-port"));
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--link"), linkPath}));

    // The first round leaves a killed panel behind, and the second shows that a new one gets in on
    // the same simulator.
    for (int round = 0; round < 2; ++round) {
        PanelProgram panel;
        QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
        QVERIFY(panel.writeSettings(kLooseSettings));
        panel.setOffscreen();
        panel.env().insert(QStringLiteral("SONVARO_COM2"), linkPath);
        panel.start();
        QVERIFY(panel.process().waitForStarted(kTimeoutMs));
        // The whole restore reaching the device: the panel has the port.
        QStringList received;
        // The count is tested before readLine(), so after the eighth line the loop does not sit
        // out the timeout waiting for a ninth. A panel that fails to get the port ends it early,
        // and its own messages are then printed.
        for (QString line; received.size() < 8 && sim.readLine(line);)
            received.append(parseLogLine(line).hex);
        QVERIFY2(received.size() == 8,
                 qPrintable(QString::fromLocal8Bit(panel.process().readAllStandardError())));
        QCOMPARE(received.first(), QStringLiteral("0x14"));
        QCOMPARE(received.last(), QStringLiteral("0x51"));
        // The panel must still be running, or the kill would not interrupt one that holds the
        // port.
        QCOMPARE(panel.process().state(), QProcess::Running);
        panel.kill();
        QVERIFY2(waitUntilNotExclusive(linkPath),
                 "the port stays in the killed panel's exclusive mode");
    }
}

void TstSim::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("mentions");  // on stdout if it succeeds, else on stderr

    QTest::addRow("--help shows the options")
        << QStringList{"--help"} << true << QByteArray("--link");
    QTest::addRow("--version shows the version")
        << QStringList{"--version"} << true << QByteArray("sonvaro-sim " SONVARO_APP_VERSION "\n");
    QTest::addRow("unknown option")
        << QStringList{"--frobnicate"} << false << QByteArray("--frobnicate");
    QTest::addRow("--link without a path")
        << QStringList{"--link"} << false << QByteArray("--link");
    // Here the option has a value, but an empty one, unlike the row above where it is missing.
    QTest::addRow("--link= without a path")
        << QStringList{"--link="} << false << QByteArray("--link");
}

void TstSim::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, mentions);

    QProcess process;
    process.setWorkingDirectory(QDir::tempPath());
    // SimProcess is not used because its start() takes the first line for a device path, and these
    // runs have none.
    process.start(SimProcess::program(), arguments);
    // No input is sent and no signal either, so a simulator that accepted a bad option and kept
    // running would fail here by timeout.
    QVERIFY(process.waitForFinished(kTimeoutMs));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    if (succeeds) {
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(out.contains(mentions), out.constData());
    } else {
        QVERIFY(process.exitCode() != 0);
        QVERIFY2(err.contains(mentions), err.constData());
        // Whoever waits for a device path on the first line must not get one.
        QVERIFY2(out.isEmpty(), out.constData());
    }
}

// Gives the tests a QCoreApplication, whose event loop QProcess and QSerialPort rely on, without
// needing a display.
QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
