// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Runs the real sonvaro binary as a child process: what each command line
// prints, its exit status, and whether a window came up, on the offscreen
// platform and with no display at all.

#include "app_info.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_mode.h"
#include "tests/support/panel_program.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

namespace {

constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;

const QByteArray kUsersOwnFile = "Shopping list\nmilk\neggs\n";

enum class Platform { Offscreen, NoDisplay };

}  // namespace

Q_DECLARE_METATYPE(Platform)

namespace {

// One child at a time, started with or without a display.
class PanelRun : public PanelProgram
{
public:
    bool isValid() const { return problem().isEmpty(); }

    void setWorkingDirectory(const QString &dir) { process().setWorkingDirectory(dir); }
    QString workingDirectory() const { return process().workingDirectory(); }

    // A second start ends the first one, as a user closing nothing would.
    void start(const QStringList &arguments, Platform display)
    {
        if (process().state() != QProcess::NotRunning) {
            kill();
            peer().clearExclusiveMode();
        }
        QProcessEnvironment environment = env();
        if (display == Platform::Offscreen)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        PanelProgram::start(arguments, environment);
    }

    // True when the program ended by itself within the watchdog's time.
    bool finished()
    {
        if (!process().waitForFinished(kTimeoutMs)) {
            kill();
            return false;
        }
        return process().exitStatus() == QProcess::NormalExit;
    }

    int exitCode() const { return process().exitCode(); }
    QString out() { return QString::fromLocal8Bit(process().readAllStandardOutput()); }
};

const QString kUsageHint = QStringLiteral("Usage: sonvaro [options]\n"
                                          "Try 'sonvaro --help' for more information.\n");

}  // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void endsWithoutWindow_data();
    void endsWithoutWindow();
    void usageErrors_data();
    void usageErrors();
    void listPorts_data();
    void listPorts();

    void portOptions_data();
    void portOptions();
    void verboseTracesTheStart_data();
    void verboseTracesTheStart();
    void settingsDirectory_data();
    void settingsDirectory();
    void settingsDirectoryThatCannotBeMade_data();
    void settingsDirectoryThatCannotBeMade();
    void windowWithoutDisplay_data();
    void windowWithoutDisplay();
};

void TestCommandLine::initTestCase()
{
    if (!QFileInfo(PanelProgram::path()).isExecutable())
        QSKIP("Set SONVARO_BIN_DIR to the folder holding the built sonvaro (ctest does).");
}

namespace {

void addDisplayRows(const char *name, const QStringList &arguments, const QString &out)
{
    QTest::addRow("%s, offscreen", name) << arguments << Platform::Offscreen << out;
    QTest::addRow("%s, no display", name) << arguments << Platform::NoDisplay << out;
}

}  // namespace

void TestCommandLine::endsWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Platform>("display");
    QTest::addColumn<QString>("out");  // the start of stdout

    const QString version = QStringLiteral(SONVARO_APP_NAME " " SONVARO_APP_VERSION "\n");
    const QString usage = QStringLiteral("Usage: sonvaro [options]\n");
    addDisplayRows("--version", {QStringLiteral("--version")}, version);
    addDisplayRows("-v", {QStringLiteral("-v")}, version);
    addDisplayRows("--help", {QStringLiteral("--help")}, usage);
    addDisplayRows("-h", {QStringLiteral("-h")}, usage);
    // The port named is missing: a window would have failed with status 1.
    addDisplayRows("--version beside a missing port",
                   {QStringLiteral("--com2"), QStringLiteral("/nonexistent/port"),
                    QStringLiteral("--version")},
                   version);
    addDisplayRows("--help beside a settings directory",
                   {QStringLiteral("--help"), QStringLiteral("--settings-dir"),
                    QStringLiteral("made-by-help")},
                   usage);
}

void TestCommandLine::endsWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(Platform, display);
    QFETCH(QString, out);

    PanelRun run;
    QVERIFY(run.isValid());
    run.start(arguments, display);
    QVERIFY2(run.finished(), "the program did not end by itself: a window came up");
    QCOMPARE(run.exitCode(), 0);
    const QString printed = run.out();
    QVERIFY2(printed.startsWith(out), qPrintable(printed));
    QCOMPARE(run.err(), QString());
    QVERIFY(run.peer().readFor(50).isEmpty());
    // Asking for help creates nothing.
    QCOMPARE(QDir(run.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Platform>("display");
    QTest::addColumn<QString>("out");  // here: the first line on stderr

    // As typed, dashes and all, as the other messages name an option.
    addDisplayRows("unknown option", {QStringLiteral("--bogus")},
                   QStringLiteral("sonvaro: Unknown option '--bogus'.\n"));
    addDisplayRows("unknown short option", {QStringLiteral("-q")},
                   QStringLiteral("sonvaro: Unknown option '-q'.\n"));
    addDisplayRows("unknown option with a value", {QStringLiteral("--bogus=1")},
                   QStringLiteral("sonvaro: Unknown option '--bogus'.\n"));
    addDisplayRows("--com2 without its device", {QStringLiteral("--com2")},
                   QStringLiteral("sonvaro: Missing value after '--com2'.\n"));
    addDisplayRows("--com1 without its device", {QStringLiteral("--com1")},
                   QStringLiteral("sonvaro: Missing value after '--com1'.\n"));
    addDisplayRows("--settings-dir without its directory", {QStringLiteral("--settings-dir")},
                   QStringLiteral("sonvaro: Missing value after '--settings-dir'.\n"));
    addDisplayRows("empty --com2", {QStringLiteral("--com2=")},
                   QStringLiteral("sonvaro: Empty value for '--com2'.\n"));
    addDisplayRows("empty --settings-dir", {QStringLiteral("--settings-dir=")},
                   QStringLiteral("sonvaro: Empty value for '--settings-dir'.\n"));
    addDisplayRows("an argument that is no option", {QStringLiteral("text.txt")},
                   QStringLiteral("sonvaro: Unexpected argument 'text.txt'.\n"));
    addDisplayRows(
        "both settings places",
        {QStringLiteral("--settings-dir"), QStringLiteral("here"),
         QStringLiteral("--xdg-settings")},
        QStringLiteral("sonvaro: '--settings-dir' and '--xdg-settings' exclude each other.\n"));
    addDisplayRows("an unknown option wins over --help",
                   {QStringLiteral("--help"), QStringLiteral("--bogus")},
                   QStringLiteral("sonvaro: Unknown option '--bogus'.\n"));
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(Platform, display);
    QFETCH(QString, out);

    PanelRun run;
    QVERIFY(run.isValid());
    run.start(arguments, display);
    QVERIFY2(run.finished(), "the program did not end by itself: a window came up");
    QCOMPARE(run.exitCode(), 2);
    QCOMPARE(run.out(), QString());
    QCOMPARE(run.err(), out + kUsageHint);
    QCOMPARE(QDir(run.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestCommandLine::listPorts_data()
{
    QTest::addColumn<Platform>("display");
    QTest::newRow("offscreen") << Platform::Offscreen;
    QTest::newRow("no display") << Platform::NoDisplay;
}

void TestCommandLine::listPorts()
{
    QFETCH(Platform, display);
    PanelRun run;
    QVERIFY(run.isValid());
    run.start({QStringLiteral("--list-ports")}, display);
    QVERIFY2(run.finished(), "the program did not end by itself: a window came up");
    QCOMPARE(run.exitCode(), 0);
    const QString out = run.out();
    const QString err = run.err();
    // What the machine has is not ours to choose: either a list of devices,
    // each followed by indented "label: value" lines, or the one remark.
    if (out.isEmpty()) {
        QCOMPARE(err, QStringLiteral("No serial ports found.\n"));
        return;
    }
    QCOMPARE(err, QString());
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.constFirst().startsWith(QLatin1String("/dev/")), qPrintable(out));
    const QRegularExpression property(
        QStringLiteral("^  (by-id|description|manufacturer|serial number|USB id): +\\S"));
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(QLatin1String("/dev/")) || property.match(line).hasMatch(),
                 qPrintable(line));
}

void TestCommandLine::portOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("environmentToo");
    // Port 2 is the one opened at start, so only --com2 can bring a window
    // up against the pty; --com1 is checked not to stand in for it.
    QTest::newRow("--com2 DEVICE") << QStringLiteral("--com2") << false;
    QTest::newRow("--com2=DEVICE") << QStringLiteral("--com2=") << false;
    QTest::newRow("--com2 wins over SONVARO_COM2") << QStringLiteral("--com2") << true;
    QTest::newRow("--com2 with a name relative to the working directory")
        << QStringLiteral("--com2 ./") << false;
}

void TestCommandLine::portOptions()
{
    QFETCH(QString, option);
    QFETCH(bool, environmentToo);

    PanelRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    if (!environmentToo)
        run.env().remove(QStringLiteral("SONVARO_COM2"));
    QStringList arguments = option.endsWith(QLatin1Char('='))
                                ? QStringList{option + run.peer().devicePath()}
                                : QStringList{option, run.peer().devicePath()};
    if (option.endsWith(QLatin1String(" ./"))) {
        // A link of the test's own beside the settings file. A bare name
        // ("ttyUSB0") is one in /dev, as everywhere in Qt, so "./" it is.
        QVERIFY(QFile::link(run.peer().devicePath(),
                            QDir(run.work()).filePath(QStringLiteral("adapter"))));
        arguments = QStringList{QStringLiteral("--com2"), QStringLiteral("./adapter")};
    }
    run.start(arguments, Platform::Offscreen);
    QVERIFY2(run.windowCameUp(), qPrintable(run.err()));
}

void TestCommandLine::verboseTracesTheStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loggingRules");  // QT_LOGGING_RULES, empty: unset
    QTest::addColumn<bool>("traced");

    QTest::newRow("--verbose") << QStringList{QStringLiteral("--verbose")} << QString() << true;
    QTest::newRow("silent by default") << QStringList{} << QString() << false;
    QTest::newRow("QT_LOGGING_RULES alone")
        << QStringList{} << QStringLiteral("sonvaro.*.debug=true") << true;
}

void TestCommandLine::verboseTracesTheStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loggingRules);
    QFETCH(bool, traced);

    PanelRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    if (!loggingRules.isEmpty())
        run.env().insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    arguments << QStringLiteral("--com2") << run.peer().devicePath();
    run.start(arguments, Platform::Offscreen);
    QVERIFY(run.windowCameUp());
    const QString trace =
        QStringLiteral("sonvaro.start: port 2 is %1\n").arg(run.peer().devicePath())
        + QStringLiteral("sonvaro.start: settings file: text.txt in the working directory\n");
    // The trace is written before the first byte goes out, but may still be
    // on its way through the pipe.
    QVERIFY2(run.waitForErr(trace, traced ? kTimeoutMs : 200) == traced, qPrintable(run.err()));
    QVERIFY2(run.err().contains(QLatin1String("sonvaro.")) == traced, qPrintable(run.err()));
}

namespace {

// The Exec line of the installed desktop entry, as a launcher splits it.
QStringList desktopEntryArguments()
{
    QFile file(QStringLiteral(SONVARO_DESKTOP_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            QStringList words =
                QString::fromUtf8(line.mid(5)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!words.isEmpty() && words.takeFirst() == QLatin1String("sonvaro"))
                return words;
        }
    }
    return {};
}

}  // namespace

void TestCommandLine::settingsDirectory_data()
{
    QTest::addColumn<QStringList>("arguments");    // "@" stands for the temporary root
    QTest::addColumn<QString>("xdgStateHome");     // empty: unset
    QTest::addColumn<bool>("startInHome");         // as a desktop menu starts programs
    QTest::addColumn<QString>("expectedDir");      // relative to the root
    QTest::addColumn<QStringList>("createdDirs");  // each must be 0700

    const QStringList xdgDirs = {QStringLiteral("home/.local"), QStringLiteral("home/.local/state"),
                                 QStringLiteral("home/.local/state/sonvaro")};
    QTest::newRow("--settings-dir, a new nested directory")
        << QStringList{QStringLiteral("--settings-dir"), QStringLiteral("@/state/deep/panel")}
        << QString() << false << QStringLiteral("state/deep/panel")
        << QStringList{QStringLiteral("state"), QStringLiteral("state/deep"),
                       QStringLiteral("state/deep/panel")};
    QTest::newRow("--settings-dir relative to the working directory")
        << QStringList{QStringLiteral("--settings-dir=mine")} << QString() << false
        << QStringLiteral("work/mine") << QStringList{QStringLiteral("work/mine")};
    QTest::newRow("--xdg-settings with XDG_STATE_HOME")
        << QStringList{QStringLiteral("--xdg-settings")} << QStringLiteral("@/xdg") << false
        << QStringLiteral("xdg/sonvaro")
        << QStringList{QStringLiteral("xdg"), QStringLiteral("xdg/sonvaro")};
    QTest::newRow("--xdg-settings without XDG_STATE_HOME")
        << QStringList{QStringLiteral("--xdg-settings")} << QString() << false
        << QStringLiteral("home/.local/state/sonvaro") << xdgDirs;
    QTest::newRow("--xdg-settings ignores a relative XDG_STATE_HOME")
        << QStringList{QStringLiteral("--xdg-settings")} << QStringLiteral("relative/state")
        << false << QStringLiteral("home/.local/state/sonvaro") << xdgDirs;
    QTest::newRow("the desktop entry's command in the home folder")
        << desktopEntryArguments() << QString() << true
        << QStringLiteral("home/.local/state/sonvaro") << xdgDirs;
}

// Started with a settings directory, the panel makes it (0700), reads its
// text.txt from there, and leaves a text.txt in the working directory alone.
void TestCommandLine::settingsDirectory()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, xdgStateHome);
    QFETCH(bool, startInHome);
    QFETCH(QString, expectedDir);
    QFETCH(QStringList, createdDirs);
    QVERIFY2(!arguments.isEmpty(), "no Exec=sonvaro ... line in the desktop entry");

    PanelRun run;
    QVERIFY(run.isValid());
    const QDir root(run.root());
    if (startInHome)
        run.setWorkingDirectory(run.home());
    const QString usersFile = QDir(run.workingDirectory()).filePath(QStringLiteral("text.txt"));
    QVERIFY(writeFile(usersFile, kUsersOwnFile));
    if (!xdgStateHome.isEmpty())
        run.env().insert(QStringLiteral("XDG_STATE_HOME"),
                         xdgStateHome.replace(QLatin1Char('@'), run.root()));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), run.root());
    // The desktop entry names no port; the environment does.
    run.env().insert(QStringLiteral("SONVARO_COM2"), run.peer().devicePath());

    // First start: the directory does not exist yet, so there is nothing to
    // restore ("File not found" box) and nothing is sent.
    run.start(arguments, Platform::Offscreen);
    QVERIFY2(
        QTest::qWaitFor([&] { return QFileInfo(root.filePath(expectedDir)).isDir(); }, kTimeoutMs),
        qPrintable(run.err()));
    for (const QString &dir : createdDirs)
        QCOMPARE(QString::number(fileMode(root.filePath(dir)), 8), QStringLiteral("700"));
    QVERIFY(run.peer().readFor(300).isEmpty());
    QVERIFY2(run.running(), "the first start did not keep its window up");

    // Second start, with settings in that directory: they are the ones read.
    QVERIFY(writeFile(root.filePath(expectedDir + QStringLiteral("/text.txt")), kVolume20));
    run.start(arguments, Platform::Offscreen);
    QVERIFY2(run.windowCameUp(), qPrintable(run.err()));
    QCOMPARE(fileContents(usersFile), kUsersOwnFile);
    QStringList settingsFiles;
    QDirIterator it(run.root(), {QStringLiteral("text.txt")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        settingsFiles << root.relativeFilePath(it.next());
    settingsFiles.sort();
    QStringList expectedFiles = {root.relativeFilePath(usersFile),
                                 expectedDir + QStringLiteral("/text.txt")};
    expectedFiles.sort();
    QCOMPARE(settingsFiles, expectedFiles);
}

void TestCommandLine::settingsDirectoryThatCannotBeMade_data()
{
    QTest::addColumn<QStringList>("arguments");  // "@" stands for the temporary root
    QTest::addColumn<bool>("withoutHome");
    QTest::addColumn<Platform>("display");
    QTest::addColumn<QString>("err");

    // With a display only: without one the start ends before any directory
    // is made (windowWithoutDisplay).
    QTest::newRow("a file in the way")
        << QStringList{QStringLiteral("--settings-dir"), QStringLiteral("@/a-file/panel")} << false
        << Platform::Offscreen
        << QStringLiteral(
               "sonvaro: cannot create the settings directory @/a-file: Not a directory\n");
    QTest::newRow("no home and no XDG_STATE_HOME")
        << QStringList{QStringLiteral("--xdg-settings")} << true << Platform::Offscreen
        << QStringLiteral("sonvaro: no settings directory: neither XDG_STATE_HOME nor HOME is an "
                          "absolute path\n");
}

// No window, status 1, and what went wrong on stderr.
void TestCommandLine::settingsDirectoryThatCannotBeMade()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutHome);
    QFETCH(Platform, display);
    QFETCH(QString, err);

    PanelRun run;
    QVERIFY(run.isValid());
    QVERIFY(writeFile(QDir(run.root()).filePath(QStringLiteral("a-file")), "not a directory"));
    if (withoutHome)
        run.env().remove(QStringLiteral("HOME"));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), run.root());
    run.env().insert(QStringLiteral("SONVARO_COM2"), run.peer().devicePath());
    run.start(arguments, display);
    QVERIFY2(run.finished(), "the program did not end by itself: a window came up");
    QCOMPARE(run.exitCode(), 1);
    QCOMPARE(run.out(), QString());
    QCOMPARE(run.err(), err.replace(QLatin1Char('@'), run.root()));
    QVERIFY(run.peer().readFor(50).isEmpty());
}

void TestCommandLine::windowWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("plain start") << QStringList{};
    QTest::newRow("with a settings directory")
        << QStringList{QStringLiteral("--settings-dir=made")};
}

// Nothing to show the window on: one line on stderr, status 1, and nothing
// opened, sent or made.
void TestCommandLine::windowWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    PanelRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.writeSettings(kVolume20));
    run.start(arguments << QStringLiteral("--com2") << run.peer().devicePath(),
              Platform::NoDisplay);
    QVERIFY2(run.finished(), "the program did not end by itself");
    QCOMPARE(run.exitCode(), 1);
    QCOMPARE(run.err(),
             QStringLiteral("sonvaro: no display to show the window on (DISPLAY and "
                            "WAYLAND_DISPLAY are unset); start it from a desktop session\n"));
    QCOMPARE(run.out(), QString());
    QVERIFY(run.peer().readFor(50).isEmpty());
    QCOMPARE(QDir(run.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("text.txt")});
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
