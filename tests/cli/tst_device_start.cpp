// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Which device the real sonvaro opens at start, and the device chooser of a
// start from the desktop menu, run as a child process on the offscreen
// platform. Every device is a pty of the test's own behind a name in its own
// folders: the on-board ports' folder and a /dev/serial/by-id of its own.
//
// The chooser of a child process cannot be reached by keys from here. The
// panel's test build answers it through its own buttons from
// SONVARO_TEST_CHOOSER_ANSWERS (tests/panel), and it says what it showed in
// the "sonvaro.chooser" logging category; the keys themselves are tested in
// process (tst_device_chooser).

#include "tests/support/file_contents.h"
#include "tests/support/panel_program.h"
#include "tests/support/pty_peer.h"
#include "tests/support/session_bus.h"

#include "protocol/command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void removeTree(const QByteArray &path)
{
    ::nftw(
        path.constData(),
        [](const char *entry, const struct stat *, int, FTW *) {
            return ::remove(entry) == 0 ? 0 : -1;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// One panel run beside four ptys: "option", "environment", "remembered" and
// "default" name the one each source gives.
class DeviceRun : public PanelProgram
{
public:
    DeviceRun()
        : m_defaults(QDir(root()).filePath(QStringLiteral("defaults")))
        , m_byId(QDir(root()).filePath(QStringLiteral("by-id")))
    {
        QDir().mkpath(m_defaults);
        QDir().mkpath(m_byId);
        for (int i = 0; i < 4; ++i)
            m_peers.push_back(std::make_unique<PtyPeer>());
        useTestBuild();
        env().remove(QStringLiteral("SONVARO_COM2"));
        env().insert(QStringLiteral("SONVARO_TEST_DEFAULT_DEVICE_DIR"), m_defaults);
        env().insert(QStringLiteral("SONVARO_TEST_SERIAL_BY_ID"), m_byId);
        setOffscreen();
        env().insert(QStringLiteral("QT_LOGGING_RULES"),
                     QStringLiteral("sonvaro.chooser.debug=true"));
    }

    // A test that failed half-way still ends its panel the way that lets
    // go of the port's lock file; only one that does not end is killed.
    ~DeviceRun()
    {
        if (process().state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
            process().waitForFinished(2000);
        }
    }

    bool isValid() const
    {
        for (const auto &peer : m_peers) {
            if (!peer->isValid())
                return false;
        }
        return problem().isEmpty();
    }

    PtyPeer &pty(int index) { return *m_peers.at(static_cast<std::size_t>(index)); }
    QString configFile() const
    {
        return QDir(home()).filePath(QStringLiteral(".config/sonvaro/devices.conf"));
    }
    QString xdgSettingsFile() const
    {
        return QDir(home()).filePath(QStringLiteral(".local/state/sonvaro/text.txt"));
    }

    // The default port 2, /dev/ttyS1 where the program looks for it.
    bool makeDefault(int index)
    {
        return QFile::link(pty(index).devicePath(),
                           QDir(m_defaults).filePath(QStringLiteral("ttyS1")));
    }
    // A /dev/serial/by-id name for a pty.
    QString makeStableName(int index, const QString &name)
    {
        const QString path = QDir(m_byId).filePath(name);
        return QFile::link(pty(index).devicePath(), path) ? path : QString();
    }
    QString missingDevice() const { return QDir(root()).filePath(QStringLiteral("unplugged")); }

    // Which pty received the restore's 0x14 within the watchdog's time; -1
    // for none. The others must have received nothing.
    int ptyThatGotTheRestore()
    {
        QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired() && process().state() != QProcess::NotRunning) {
            for (int i = 0; i < 4; ++i) {
                m_received[i] += pty(i).readAvailable();
                if (m_received[i].startsWith('\x14'))
                    return i;
            }
            QTest::qWait(10);
        }
        return -1;
    }
    QByteArray received(int index) { return m_received[index] += pty(index).readFor(50); }

    // stderr until it holds text or the time is up.
    QString errUntil(const QString &text, int timeoutMs = kTimeoutMs)
    {
        waitForErr(text, timeoutMs);
        return err();
    }

    // Ends the panel as a logout does, so it saves and lets go of its lock;
    // the next start then finds everything as a user would.
    bool endSession()
    {
        ::kill(static_cast<pid_t>(process().processId()), SIGTERM);
        const bool ended = process().waitForFinished(kTimeoutMs);
        err();
        for (int i = 0; i < 4; ++i) {
            m_received[i].clear();
            pty(i).readAvailable();
        }
        return ended && process().exitStatus() == QProcess::NormalExit && process().exitCode() == 0;
    }

private:
    QString m_defaults;
    QString m_byId;
    std::vector<std::unique_ptr<PtyPeer>> m_peers;
    QByteArray m_received[4];
};

enum Source { Option = 0, Environment = 1, Remembered = 2, Default = 3, None = -1 };

}  // namespace

class TestDeviceStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deviceOrder_data();
    void deviceOrder();
    void rememberedNamesAreBytes();
    void brokenConfigurationFallsBack_data();
    void brokenConfigurationFallsBack();
    void firstDesktopStartAsksEvenWhenTheDefaultOpens();
    void failingRememberedDeviceIsChosenAgainAndRemembered();
    void terminalStartNeverAsks();
    void chooseDeviceOptionAsksWhateverHappens_data();
    void chooseDeviceOptionAsksWhateverHappens();
    void listPortsListsWhatTheChooserOffers();
    void chooseDeviceMovesTheRunningPanel_data();
    void chooseDeviceMovesTheRunningPanel();
};

void TestDeviceStart::initTestCase()
{
    if (!QFileInfo(PanelProgram::testBuildPath()).isExecutable())
        QSKIP("Set SONVARO_TEST_BIN_DIR to the folder holding the panel's test build (ctest "
              "does).");
}

void TestDeviceStart::deviceOrder_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("environment");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("defaultOpens");
    QTest::addColumn<int>("opened");

    QTest::addRow("all four: --com2") << true << true << true << true << int(Option);
    QTest::addRow("--com2 over a remembered one") << true << false << true << true << int(Option);
    QTest::addRow("--com2 alone") << true << false << false << false << int(Option);
    QTest::addRow("SONVARO_COM2 over remembered and default")
        << false << true << true << true << int(Environment);
    QTest::addRow("SONVARO_COM2 over the default")
        << false << true << false << true << int(Environment);
    QTest::addRow("remembered over the default")
        << false << false << true << true << int(Remembered);
    QTest::addRow("remembered without a default")
        << false << false << true << false << int(Remembered);
    QTest::addRow("the default when nothing else is given")
        << false << false << false << true << int(Default);
}

// A start from a terminal: the first source set is the one opened, and
// the restore's bytes go there alone.
void TestDeviceStart::deviceOrder()
{
    QFETCH(bool, option);
    QFETCH(bool, environment);
    QFETCH(bool, remembered);
    QFETCH(bool, defaultOpens);
    QFETCH(int, opened);

    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    QStringList arguments;
    if (option)
        arguments << QStringLiteral("--com2") << run.pty(Option).devicePath();
    if (environment)
        run.env().insert(QStringLiteral("SONVARO_COM2"), run.pty(Environment).devicePath());
    if (remembered)
        QVERIFY(writeFile(run.configFile(),
                          "com2=" + run.pty(Remembered).devicePath().toUtf8() + "\n"));
    if (defaultOpens)
        QVERIFY(run.makeDefault(Default));

    run.start(arguments);
    QCOMPARE(run.ptyThatGotTheRestore(), opened);
    for (int i = 0; i < 4; ++i) {
        if (i != opened)
            QVERIFY2(run.received(i).isEmpty(), qPrintable(QString::number(i)));
    }
    QVERIFY2(!run.err().contains(QLatin1String("sonvaro.chooser")), qPrintable(run.err()));
    QVERIFY(run.endSession());
}

// A configuration folder and a remembered device whose names are not UTF-8
// (Latin-1 "\xe9"): both are used byte for byte, not as the other names that
// decoding and encoding them again would give.
void TestDeviceStart::rememberedNamesAreBytes()
{
    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    const QByteArray root = QFile::encodeName(run.root());
    const QByteArray config = root + "/conf\xe9";
    const QByteArray device = root + "/port\xe9";
    // QTemporaryDir removes its tree by QString names, which a name that is
    // not UTF-8 does not survive: these go by their bytes.
    const auto removeByteNames = qScopeGuard([&] {
        removeTree(config);
        ::unlink(device.constData());
    });
    QVERIFY(::mkdir(config.constData(), 0700) == 0);
    QVERIFY(::mkdir((config + "/sonvaro").constData(), 0700) == 0);
    QVERIFY(::symlink(QFile::encodeName(run.pty(Remembered).devicePath()).constData(),
                      device.constData())
            == 0);
    const QByteArray choices = "com2=" + device + "\n";
    const int fd = ::open((config + "/sonvaro/devices.conf").constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const bool written = ::write(fd, choices.constData(), std::size_t(choices.size()))
                         == choices.size();
    ::close(fd);
    QVERIFY(written);

    // QProcess passes only text; the shell makes the bytes.
    run.process().setProgram(QStringLiteral("/bin/sh"));
    run.env().insert(QStringLiteral("SONVARO_TEST_ROOT"), run.root());
    run.start(
        {QStringLiteral("-c"),
         QStringLiteral("XDG_CONFIG_HOME=\"$SONVARO_TEST_ROOT/$(printf 'conf\\351')\" exec \"$0\""),
         run.program()});
    QCOMPARE(run.ptyThatGotTheRestore(), int(Remembered));
    QVERIFY2(!run.err().contains(QLatin1String("ignoring")), qPrintable(run.err()));
    QVERIFY(run.endSession());
}

void TestDeviceStart::brokenConfigurationFallsBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    QTest::addRow("a line that is not comN=DEVICE")
        << QByteArray("com2 /dev/ttyUSB0\n") << QStringLiteral("line 1: expected comN=DEVICE");
    QTest::addRow("binary junk") << QByteArray("com2=/dev/tty\0\x01\x02", 16)
                                 << QStringLiteral("line 1: a NUL byte; this is not a text file");
    QTest::addRow("a folder in its place") << QByteArray() << QStringLiteral("not a regular file");
}

// A configuration file the panel cannot read gives one line on stderr and
// the default device; the start goes on.
void TestDeviceStart::brokenConfigurationFallsBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    if (content.isEmpty())
        QVERIFY(QDir().mkpath(run.configFile()));
    else
        QVERIFY(writeFile(run.configFile(), content));
    QVERIFY(run.makeDefault(Default));

    run.start();
    QCOMPARE(run.ptyThatGotTheRestore(), int(Default));
    const QString line = QStringLiteral("sonvaro: ignoring the remembered serial devices: %1: %2\n")
                             .arg(run.configFile(), problem);
    const QString err = run.errUntil(line);
    QCOMPARE(err.count(QLatin1String("remembered serial devices")), 1);
    QVERIFY2(err.contains(line), qPrintable(err));
    QVERIFY(run.endSession());
}

// Nothing remembered, and /dev/ttyS1 opens: the chooser comes up anyway,
// with the only adapter preselected. Giving up goes on with the default and
// remembers nothing, so the next desktop start asks again.
void TestDeviceStart::firstDesktopStartAsksEvenWhenTheDefaultOpens()
{
    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(writeFile(run.xdgSettingsFile(), kVolume20));
    QVERIFY(run.makeDefault(Default));
    const QString adapter =
        run.makeStableName(Remembered, QStringLiteral("usb-Sonvaro_Adapter_0001-if00-port0"));
    QVERIFY(!adapter.isEmpty());
    run.env().insert(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"), QStringLiteral("give-up"));

    run.start({QStringLiteral("--xdg-settings")});
    QCOMPARE(run.ptyThatGotTheRestore(), int(Default));
    const QString err =
        run.errUntil(QStringLiteral("sonvaro.chooser: device (selected): ") + adapter);
    QVERIFY2(err.contains(QStringLiteral("sonvaro.chooser: shown, path: ") + adapter),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("sonvaro.chooser: device (selected): %1 |  |  | %2")
                              .arg(adapter, run.pty(Remembered).ptyPath())),
             qPrintable(err));
    QVERIFY2(!err.contains(QLatin1String("failure:")), qPrintable(err));
    QVERIFY(run.received(Remembered).isEmpty());
    QVERIFY(!QFileInfo::exists(run.configFile()));

    QVERIFY(run.endSession());
    run.clearErr();
    run.start({QStringLiteral("--xdg-settings")});
    QCOMPARE(run.ptyThatGotTheRestore(), int(Default));
    QVERIFY2(run.errUntil(QStringLiteral("sonvaro.chooser: shown"))
                 .contains(QLatin1String("sonvaro.chooser: shown")),
             qPrintable(run.err()));
    QVERIFY(run.endSession());
}

// The remembered adapter is gone: the chooser shows why, in the system's
// words, and both adapters found. The second one opens, gets the restore's
// bytes, and is remembered: the next start opens it without asking.
void TestDeviceStart::failingRememberedDeviceIsChosenAgainAndRemembered()
{
    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(writeFile(run.xdgSettingsFile(), kVolume20));
    QVERIFY(writeFile(run.configFile(), "com2=" + run.missingDevice().toUtf8() + "\n"));
    const QString first =
        run.makeStableName(Option, QStringLiteral("usb-Maker_One_Adapter_A-if00-port0"));
    const QString second =
        run.makeStableName(Environment, QStringLiteral("usb-Maker_Two_Adapter_B-if00-port0"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    run.env().insert(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"),
                     QStringLiteral("pick:") + second);

    run.start({QStringLiteral("--xdg-settings")});
    QCOMPARE(run.ptyThatGotTheRestore(), int(Environment));
    const QString err = run.errUntil(QStringLiteral("sonvaro.chooser: opened ") + second);
    QVERIFY2(err.contains(
                 QStringLiteral(
                     "sonvaro.chooser: failure: %1 could not be opened: No such file or directory")
                     .arg(run.missingDevice())),
             qPrintable(err));
    for (int i : {int(Option), int(Environment)}) {
        const QString listed = QStringLiteral("sonvaro.chooser: device: %1 |  |  | %2")
                                   .arg(i == Option ? first : second, run.pty(i).ptyPath());
        QVERIFY2(err.contains(listed), qPrintable(err));
    }
    QVERIFY2(err.contains(QStringLiteral("sonvaro.chooser: opened ") + second), qPrintable(err));
    QCOMPARE(run.received(Environment), QByteArray("\x14"));
    QVERIFY(run.received(Option).isEmpty());
    // The file's one line rewritten, nothing added.
    QCOMPARE(fileContents(run.configFile()), "com2=" + second.toUtf8() + "\n");

    QVERIFY(run.endSession());
    run.clearErr();
    run.env().remove(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"));
    run.start({QStringLiteral("--xdg-settings")});
    QCOMPARE(run.ptyThatGotTheRestore(), int(Environment));
    QVERIFY(run.received(Option).isEmpty());
    QVERIFY2(!run.err().contains(QLatin1String("sonvaro.chooser")), qPrintable(run.err()));
    QVERIFY(run.endSession());
}

// Without --xdg-settings or --choose-device a start never asks, not even
// when nothing is remembered or the remembered device is gone.
void TestDeviceStart::terminalStartNeverAsks()
{
    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(writeFile(run.configFile(), "com2=" + run.missingDevice().toUtf8() + "\n"));
    QVERIFY(!run.makeStableName(Option, QStringLiteral("usb-Maker_One_Adapter_A-if00-port0"))
                 .isEmpty());
    run.env().insert(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"),
                     QStringLiteral("pick:") + run.pty(Option).devicePath());
    run.start();
    // The start-up failure box is up and stays: no chooser came before it.
    const QString err = run.errUntil(QStringLiteral("No such file or directory"));
    QVERIFY2(
        err.contains(QStringLiteral("sonvaro: cannot open COM2 (%1): No such file or directory")
                         .arg(run.missingDevice())),
        qPrintable(err));
    QVERIFY(!QTest::qWaitFor([&] { return run.err().contains(QLatin1String("sonvaro.chooser")); },
                             300));
    QVERIFY(run.received(Option).isEmpty());
    run.kill();
}

// The command of the desktop entry's "Choose serial device…" action.
QStringList desktopActionArguments()
{
    QFile file(QStringLiteral(SONVARO_DESKTOP_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inAction = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith('['))
            inAction = line == "[Desktop Action choose-device]";
        else if (inAction && line.startsWith("Exec=")) {
            QStringList words =
                QString::fromUtf8(line.mid(5)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!words.isEmpty() && words.takeFirst() == QLatin1String("sonvaro"))
                return words;
        }
    }
    return {};
}

void TestDeviceStart::chooseDeviceOptionAsksWhateverHappens_data()
{
    QTest::addColumn<QStringList>("arguments");  // "@" stands for the pty of --com2

    QTest::addRow("--choose-device over a --com2 that opens") << QStringList{
        QStringLiteral("--choose-device"), QStringLiteral("--com2"), QStringLiteral("@")};
    QTest::addRow("the desktop entry's action, SONVARO_COM2 opens") << desktopActionArguments();
}

// --choose-device asks even when the device given opens; the device picked
// is the one used and remembered.
void TestDeviceStart::chooseDeviceOptionAsksWhateverHappens()
{
    QFETCH(QStringList, arguments);
    QVERIFY2(arguments.contains(QStringLiteral("--choose-device")),
             "no choose-device action in the desktop entry");

    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    QVERIFY(writeFile(run.xdgSettingsFile(), kVolume20));
    run.env().insert(QStringLiteral("SONVARO_COM2"), run.pty(Option).devicePath());
    arguments.replaceInStrings(QStringLiteral("@"), run.pty(Option).devicePath());
    const QString adapter =
        run.makeStableName(Remembered, QStringLiteral("usb-Sonvaro_Adapter_0001-if00-port0"));
    QVERIFY(!adapter.isEmpty());
    run.env().insert(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"),
                     QStringLiteral("pick:") + adapter);
    run.start(arguments);
    QCOMPARE(run.ptyThatGotTheRestore(), int(Remembered));
    QVERIFY(run.received(Option).isEmpty());
    QVERIFY2(run.errUntil(QStringLiteral("sonvaro.chooser: opened"))
                 .contains(QLatin1String("sonvaro.chooser: shown")),
             qPrintable(run.err()));
    QVERIFY(fileContents(run.configFile()).contains("\ncom2=" + adapter.toUtf8() + "\n"));
    QVERIFY(run.endSession());
}

QTEST_MAIN(TestDeviceStart)
// --list-ports prints the list the chooser offers: a by-id name that Qt's
// port list does not know is there too, and names by-id come first, in the
// order of their names.
void TestDeviceStart::listPortsListsWhatTheChooserOffers()
{
    DeviceRun run;
    QVERIFY(run.isValid());
    const QString second = run.makeStableName(Option, QStringLiteral("usb-Sonvaro_B-if00-port0"));
    const QString first = run.makeStableName(Default, QStringLiteral("usb-Sonvaro_A-if00-port0"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    run.start({QStringLiteral("--list-ports")});
    QVERIFY(run.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(run.process().exitCode(), 0);
    const QString out = QString::fromLocal8Bit(run.process().readAllStandardOutput());
    const QString expected =
        QStringLiteral("%1\n  by-id:         %2\n%3\n  by-id:         %4\n")
            .arg(run.pty(Default).ptyPath(), first, run.pty(Option).ptyPath(), second);
    QVERIFY2(out.startsWith(expected), qPrintable(out));
}

void TestDeviceStart::chooseDeviceMovesTheRunningPanel_data()
{
    QTest::addColumn<QStringList>("asking");  // sonvaro's arguments, or sonvaro-ctl's
    QTest::addColumn<bool>("ctl");
    QTest::addRow("the desktop entry's action") << desktopActionArguments() << false;
    QTest::addRow("sonvaro-ctl choose-device")
        << QStringList{QStringLiteral("choose-device")} << true;
}

// A panel runs on one adapter; "Choose serial device…" (or sonvaro-ctl) asks
// it, on the session bus, to show its chooser, and ends with 0. The user
// picks a second adapter: the running panel lets the first one go, sends the
// second the whole state once, in the restore's order, and remembers it.
void TestDeviceStart::chooseDeviceMovesTheRunningPanel()
{
    QFETCH(QStringList, asking);
    QFETCH(bool, ctl);
    SessionBus bus;
    if (!bus.problem().isEmpty())
        QSKIP(qPrintable(bus.problem()));
    DeviceRun run;
    QVERIFY(run.isValid());
    QVERIFY(writeFile(QDir(run.work()).filePath(QStringLiteral("text.txt")), kVolume20));
    const QString first = run.makeStableName(Option, QStringLiteral("usb-Sonvaro_A-if00-port0"));
    const QString second =
        run.makeStableName(Remembered, QStringLiteral("usb-Sonvaro_B-if00-port0"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    run.env().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    run.env().insert(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"),
                     QStringLiteral("pick:") + second);

    run.start({QStringLiteral("--com2"), first});
    // The bus service starts before the restore sends.
    QCOMPARE(run.ptyThatGotTheRestore(), int(Option));
    const QByteArray restored = run.received(Option);

    QProcess asker;
    QProcessEnvironment env = run.env();
    env.remove(QStringLiteral("SONVARO_TEST_CHOOSER_ANSWERS"));
    asker.setProcessEnvironment(env);
    asker.setWorkingDirectory(run.work());
    asker.start(ctl ? QFileInfo(PanelProgram::path()).dir().filePath(QStringLiteral("sonvaro-ctl"))
                    : PanelProgram::path(),
                asking);
    QVERIFY(asker.waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(asker.exitStatus(), QProcess::NormalExit);
    QVERIFY2(asker.exitCode() == 0, asker.readAllStandardError().constData());

    const QByteArray wholeState = QByteArray() + char(encodeVolume(20)) + char(encodeLeft(0))
                                  + char(encodeRight(0)) + char(encodeBass(8))
                                  + char(encodeTreble(8)) + char(encodeInput(0, false, 0));
    QCOMPARE(run.pty(Remembered).readExpected(int(wholeState.size()), 300).toHex(' '),
             wholeState.toHex(' '));
    const QString err = run.errUntil(QStringLiteral("sonvaro.chooser: opened"));
    QVERIFY2(err.contains(QStringLiteral("sonvaro.chooser: device (selected): %1").arg(first)),
             qPrintable(err));
    QVERIFY2(fileContents(run.configFile()).contains(("com2=" + second).toLocal8Bit()),
             fileContents(run.configFile()).constData());
    QVERIFY(run.process().state() == QProcess::Running);
    // The first adapter got nothing after the restore.
    QCOMPARE(run.received(Option).toHex(' '), restored.toHex(' '));
    QVERIFY(run.endSession());
}

#include "tst_device_start.moc"
