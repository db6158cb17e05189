// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// sonvaro-ctl against a panel on a session bus of the test's own: the bytes
// and status texts its commands give, its refusals, watch, and one panel
// per device with the real program.

#include "app/panel_service.h"
#include "tests/support/file_contents.h"
#include "tests/support/http_status.h"
#include "tests/support/panel_program.h"
#include "tests/support/session_bus.h"
#include "tests/ui/panel_fixture.h"
#include "ui/Unit1.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"
#include "web/panel_web_remote.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Runs sonvaro-ctl as a child process against a panel on a private session bus and checks exit
// codes, printed lines, the bytes the device receives and the files left behind. BusPanel puts the
// window and its bus service into this process, where controls can be read and keys pressed;
// BusProgram starts the real program beside a pty, where processes can end, start twice or lack a
// bus. An in-process panel answers from this thread's event loop, so waiting for sonvaro-ctl must
// keep that loop running. All tests share the bus made in initTestCase, and their panels are
// locals that end with each test.
constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;
// Equals none of the indexes 1 to 3 that setCommands walks, so a row with it expects all three
// status texts to stay as they were.
constexpr int kNoPanel = -1;

// Without SONVARO_BIN_DIR the folder name is empty, which QDir takes as the current folder.
// initTestCase then skips the run unless an executable of that name lies there.
QString ctlPath()
{
    return QDir(qEnvironmentVariable("SONVARO_BIN_DIR")).filePath(QStringLiteral("sonvaro-ctl"));
}

// finished and exitCode answer different questions. A child killed after the timeout leaves
// finished false and its output unread, while one that crashed has finished true. The exit code is
// -1 in both cases, so a test that looks at the code alone still fails.
struct CtlResult
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// sonvaro-ctl as a child on the given bus (none: no bus at all). The wait
// runs the event loop, so a panel in this process answers meanwhile.
CtlResult runCtl(const QString &busAddress, const QStringList &arguments)
{
    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The bus and the display of whoever runs the test are taken out of the inherited environment,
    // so the child cannot reach a panel on the real desktop. The address goes back in below if the
    // caller gave one.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    // No fallback bus in the user's runtime folder either.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::currentPath());
    if (!busAddress.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    ctl.setProcessEnvironment(environment);
    ctl.start(ctlPath(), arguments);
    CtlResult result;
    result.finished =
        QTest::qWaitFor([&] { return ctl.state() == QProcess::NotRunning; }, kTimeoutMs);
    if (!result.finished) {
        // A blocking wait will do here: a killed child no longer needs an answer from a panel in
        // this thread. It also lets the QProcess go out of scope with no child running.
        ctl.kill();
        ctl.waitForFinished(kTimeoutMs);
        return result;
    }
    // exitCode() has a meaning for a normal exit alone, so a crash is turned into -1, which no
    // test here expects.
    result.exitCode = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    result.out = QString::fromLocal8Bit(ctl.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(ctl.readAllStandardError());
    return result;
}

// RUN_CTL(result, bus, {"volume", "-20"})
#define RUN_CTL(result, bus, ...)                                                                  \
    const CtlResult result = runCtl((bus), QStringList __VA_ARGS__);                               \
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time")

// A panel in this process, served on the test's bus.
class BusPanel
{
public:
    explicit BusPanel(const SessionBus &bus)
        : m_bus(bus)
    {
    }

    // False when the fixture could not be made (problem() says why) or the
    // window did not come up.
    bool start(const QByteArray &settings = PanelFixture::designSettings())
    {
        if (!m_fixture.isValid())
            return false;
        // The settings have to be on disk before the window starts, because the start restores the
        // controls from them.
        m_fixture.writeSettings(settings);
        if (!m_fixture.start())
            return false;
        TForm1 *form = m_fixture.form();
        // Remembers nothing: the test's panel has no configuration folder.
        m_remote = std::make_unique<PanelWebRemote>(form->core(), QString());
        // The service works with the form's core, refers to the web remote and holds a callback
        // with the bare form pointer, so the fixture and m_remote have to outlive it.
        m_service = PanelService::start(
            form->core(), *m_remote, [form](const QString &) { form->bringForward(); }, {},
            m_bus.address());
        // What the restore sent is not the test's business.
        m_fixture.sent();
        return true;
    }

    // Ends the service while the form, its core and the web remote still exist. Destruction in
    // reverse member order would do the same; the explicit reset keeps it so if the members are
    // rearranged.
    ~BusPanel() { m_service.reset(); }

    PanelFixture &fixture() { return m_fixture; }
    QString problem() const { return m_fixture.problem(); }
    CtlResult ctl(const QStringList &arguments) { return runCtl(m_bus.address(), arguments); }

private:
    // Held by reference, so the bus must outlive the panel. The tests pass the one that m_bus
    // keeps for the whole run.
    const SessionBus &m_bus;
    PanelFixture m_fixture;
    std::unique_ptr<PanelWebRemote> m_remote;
    std::unique_ptr<PanelService> m_service;
};

// Design values but for one: "volume 62" and the like, as a settings file.
QByteArray settingsWith(int index, int value)
{
    // The file is ten values with \r\n between them and nothing after the last. Splitting at \n
    // leaves the \r on the first nine, so a new value below index 9 has to bring its own:
    // settingsWith(0, 62) turns "0\r" into "62\r". The index must lie within 0 to 9.
    QList<QByteArray> values = PanelFixture::designSettings().split('\n');
    values[index] = QByteArray::number(value) + (index < 9 ? "\r" : "");
    return values.join('\n');
}

// The real program beside a pty, on the test's bus (or none).
class BusProgram : public PanelProgram
{
public:
    // Without a settings file the start stops at its "File not found." box.
    bool startOn(const QString &busAddress, const QString &device, const QStringList &extra = {},
                 bool withSettings = true)
    {
        if (withSettings && !writeSettings(kVolume20))
            return false;
        setOffscreen();
        // A copy of env(), so what a test put there beforehand, such as the activation token in
        // secondStartOnTheSameDevice, reaches the program, while the device and the bus address
        // hold for this start alone. One object can therefore be started again after its program
        // has ended.
        QProcessEnvironment environment = env();
        environment.insert(QStringLiteral("SONVARO_COM2"), device);
        // With an empty address the variable is not set to an empty string but left out of this
        // step; the first noSessionBus row comes this way.
        if (!busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        start(QStringList{QStringLiteral("--verbose")} + extra, environment);
        // True means that the process exists, not that its window or its bus names do. The tests
        // go on with windowCameUp() and waitForPanel() before they talk to it.
        return process().waitForStarted(kTimeoutMs);
    }
};

// `sonvaro-ctl watch` as a child on the test's bus, read a line at a time.
class WatchProcess
{
public:
    // options: what comes before the command, as --device does.
    WatchProcess(const QString &busAddress, const QStringList &arguments,
                 const QStringList &options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(environment);
        // The child starts as soon as the object is made, so where a test creates it decides what
        // its first line is: a panel's state or the notice that it is waiting. With options the
        // command line reads, for example, --device PATH watch --json.
        m_process.start(ctlPath(), options + QStringList{QStringLiteral("watch")} + arguments);
    }
    // It runs until it is told to end, also when a check fails.
    ~WatchProcess()
    {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMs);
    }

    // The next whole line, without its end; empty after the watchdog's time.
    QString nextLine()
    {
        // Output arrives in pieces that need not end at a line end, so it collects in m_out and a
        // line is handed out once its newline is there. What follows it stays for the next call;
        // several lines that came together are returned one by one without further waiting.
        const bool came = QTest::qWaitFor(
            [&] {
                m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
                return m_out.contains(QLatin1Char('\n'));
            },
            kTimeoutMs);
        const qsizetype end = came ? m_out.indexOf(QLatin1Char('\n')) : -1;
        if (end < 0)
            return QString();
        const QString line = m_out.left(end);
        m_out.remove(0, end + 1);
        return line;
    }
    // What came within a short look after the lines awaited.
    QString extra()
    {
        // That no line comes has no event to wait for, hence the fixed 200 ms. An empty result
        // means that nothing more was printed. Text that did come stays in m_out, so nextLine()
        // still finds it.
        QTest::qWait(200);
        return m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_out;
};

// Every PropertiesChanged of the panel's interface, on a connection of the
// test's own, in the order they came.
class ChangeRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> changes;

public slots:
    // PropertiesChanged carries the interface name as its first argument, and signals for another
    // interface on the same object are passed over. The second argument arrives as a QDBusArgument
    // still to be unpacked, which qdbus_cast turns into the map of new values. The list of
    // invalidated names, the third argument, is not recorded.
    void onChanged(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() >= 2
            && arguments.at(0).toString() == QLatin1String("org.sonvaro.panel"))
            changes << qdbus_cast<QVariantMap>(arguments.at(1));
    }
};

// Get and Set belong to the standard Properties interface, so that is the one called here; the
// callers add the panel's own interface name as the first argument.
QDBusMessage propertyCall(const QString &method)
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.sonvaro.panel"), QStringLiteral("/org/sonvaro/panel"),
        QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

// An error comes back as its text in angle brackets and not as an empty variant, so a comparison
// in a test fails with the reason in view. A good answer holds the value inside a QDBusVariant,
// which is taken off before it is returned.
QVariant busGet(QDBusConnection &bus, const QString &property)
{
    QDBusMessage get = propertyCall(QStringLiteral("Get"));
    get << QStringLiteral("org.sonvaro.panel") << property;
    // QDBus::Block stops this thread until the answer is there, which works because the panel
    // asked is another process. A BusPanel lives in this thread and could not answer, so tests
    // with one call with BlockWithGui.
    const QDBusMessage answer = bus.call(get, QDBus::Block, kTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return QStringLiteral("<%1>").arg(answer.errorMessage());
    return answer.arguments().constFirst().value<QDBusVariant>().variant();
}

// Set takes its value as a D-Bus variant, hence the QDBusVariant; appending the bare QVariant
// would send a plain string, number or boolean and change the call's signature. The whole answer
// is returned because callers check refusals by type, error name and message.
QDBusMessage busSet(QDBusConnection &bus, const QString &property, const QVariant &value)
{
    QDBusMessage set = propertyCall(QStringLiteral("Set"));
    set << QStringLiteral("org.sonvaro.panel") << property
        << QVariant::fromValue(QDBusVariant(value));
    return bus.call(set, QDBus::Block, kTimeoutMs);
}

// sonvaro-ctl answers once the panel has taken its names.
bool waitForPanel(const QString &busAddress, const QStringList &arguments = {})
{
    // A window that is up does not yet mean names on the bus. Each try is one run of sonvaro-ctl
    // that asks for the state, with --device when one panel among several is meant, and the first
    // exit code of 0 ends the wait.
    return QTest::qWaitFor([&] { return runCtl(busAddress, arguments).exitCode == 0; }, kTimeoutMs);
}

}  // namespace

// Up to muteLockedWhileDisconnected the tests use a panel in this process; from
// savedFileHoldsARemoteChange on they run the real program, and noPanel runs none. Qt Test calls
// the private slots in the order declared here and treats initTestCase and the _data slots
// specially.
class TestRemoteControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void setCommands_data();
    void setCommands();
    void steps_data();
    void steps();
    void refusedValues_data();
    void refusedValues();
    void stateInTheWindowsWords();
    void watchFollowsTheUser_data();
    void watchFollowsTheUser();
    void disconnectedRefusesWrites_data();
    void disconnectedRefusesWrites();
    void busRefusals_data();
    void busRefusals();
    void introspectionIsTheInstalledFile();
    void activationRestoresAMinimisedWindow();
    void activationRaisesAnOpenBox();

    void presetLoadSendsTheDifferences_data();
    void presetLoadSendsTheDifferences();
    void presetNamesFromTheShell();
    void changeEndsThePresetWithItsValue();
    void presetRefusals_data();
    void presetRefusals();
    void presetsFromTheMenuByKeys();
    void mute_data();
    void mute();
    void muteLockedWhileDisconnected();

    void savedFileHoldsARemoteChange();
    void sessionEndWhileMuted();
    void webRemoteSwitchedFromTheBus();
    void watchOutlivesPanels_data();
    void watchOutlivesPanels();
    void watchFollowsTheDeviceAcrossPanels_data();
    void watchFollowsTheDeviceAcrossPanels();
    void secondStartOnTheSameDevice();
    void secondStartWhileTheFirstShowsItsStartupBox();
    void secondStartOnAnotherDevice();
    void mainNameMovesOn();
    void noSessionBus_data();
    void noSessionBus();
    void noPanel_data();
    void noPanel();

private:
    // Made once for all tests. noPanel depends on every earlier panel having left this bus, as one
    // still holding a name would answer in place of the expected refusal.
    std::unique_ptr<SessionBus> m_bus;
};

void TestRemoteControl::initTestCase()
{
    // A skip in initTestCase skips all tests of the class, so a machine without the built
    // programs, or one where the bus below cannot be started, reports skips and not failures.
    if (!QFileInfo(PanelProgram::path()).isExecutable() || !QFileInfo(ctlPath()).isExecutable())
        QSKIP("Set SONVARO_BIN_DIR to the folder holding the built sonvaro and sonvaro-ctl (ctest "
              "does).");
    m_bus = std::make_unique<SessionBus>();
    if (!m_bus->problem().isEmpty())
        QSKIP(qPrintable(m_bus->problem()));
}

// --- a panel in this process --------------------------------------------------

void TestRemoteControl::setCommands_data()
{
    // The controls column follows the settings file: volume, left, right, bass, treble, gain step,
    // the three input checks, loudness. Tone values are slider positions and not levels: bass +4
    // is position 5 with byte 0x6D. In the design state both tones stand at 8 and input 1 is
    // checked.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("panel");  // the status panel the handler sets
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("controls");  // the ten values the file would hold

    const auto row = [](const char *name, const QStringList &arguments, const QByteArray &sent,
                        int panel, const QString &text, const QList<int> &controls) {
        QTest::addRow("%s", name) << arguments << sent << panel << text << controls;
    };
    const QString volume = QStringLiteral("volume");
    row("volume -20", {volume, QStringLiteral("-20")}, bytes({0x14}), 1,
        QStringLiteral("Volume: -20dB"), {20, 0, 0, 8, 8, 0, 1, 0, 0, 0});
    row("volume at the bottom", {volume, QStringLiteral("-63")}, bytes({0x3F}), 1,
        QStringLiteral("Volume: -63dB"), {63, 0, 0, 8, 8, 0, 1, 0, 0, 0});
    row("left 5", {QStringLiteral("left"), QStringLiteral("5")}, bytes({0x85}), kNoPanel, QString(),
        {0, 5, 0, 8, 8, 0, 1, 0, 0, 0});
    row("right 31", {QStringLiteral("right"), QStringLiteral("31")}, bytes({0xBF}), kNoPanel,
        QString(), {0, 0, 31, 8, 8, 0, 1, 0, 0, 0});
    row("bass +4 with its plus", {QStringLiteral("bass"), QStringLiteral("+4")}, bytes({0x6D}), 2,
        QStringLiteral("Bass:  4dB"), {0, 0, 0, 5, 8, 0, 1, 0, 0, 0});
    row("bass +14 at the top", {QStringLiteral("bass"), QStringLiteral("14")}, bytes({0x68}), 2,
        QStringLiteral("Bass:  14dB"), {0, 0, 0, 0, 8, 0, 1, 0, 0, 0});
    row("bass -14 at the bottom", {QStringLiteral("bass"), QStringLiteral("-14")}, bytes({0x60}), 2,
        QStringLiteral("Bass: -14dB"), {0, 0, 0, 15, 8, 0, 1, 0, 0, 0});
    row("treble -8", {QStringLiteral("treble"), QStringLiteral("-8")}, bytes({0x73}), 3,
        QStringLiteral("Treble: -8dB"), {0, 0, 0, 8, 12, 0, 1, 0, 0, 0});
    // Gain, input and loudness travel in one byte, so each of these rows also sends the other two
    // at their design values, together 0x44. Gain 7.5 is step 1 and adds 8, giving 0x4C; input 3
    // adds 2, giving 0x46; loudness on clears the bit worth 4, giving 0x40.
    row("gain 7.5 for input 1", {QStringLiteral("gain"), QStringLiteral("7.5")}, bytes({0x4C}),
        kNoPanel, QString(), {0, 0, 0, 8, 8, 1, 1, 0, 0, 0});
    row("gain 0", {QStringLiteral("gain"), QStringLiteral("0")}, bytes({0x5C}), kNoPanel, QString(),
        {0, 0, 0, 8, 8, 3, 1, 0, 0, 0});
    row("input 3", {QStringLiteral("input"), QStringLiteral("3")}, bytes({0x46}), kNoPanel,
        QString(), {0, 0, 0, 8, 8, 0, 0, 0, 1, 0});
    row("loudness on", {QStringLiteral("loudness"), QStringLiteral("on")}, bytes({0x40}), kNoPanel,
        QString(), {0, 0, 0, 8, 8, 0, 1, 0, 0, 1});
}

void TestRemoteControl::setCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);
    QFETCH(int, panel);
    QFETCH(QString, text);
    QFETCH(QList<int>, controls);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // Taken before the command, so the status panels that it must leave alone are compared with
    // their own earlier text.
    const QStringList designTexts = {window.panel(1), window.panel(2), window.panel(3)};

    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
    // stderr is compared before the exit code, so a run that fails shows what sonvaro-ctl said and
    // not a bare number.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // One byte, the handler's, and nothing after it.
    COMPARE_SENT(window, sent);
    QCOMPARE(window.controlValues(), controls);
    for (int index = 1; index <= 3; ++index)
        QCOMPARE(window.panel(index), index == panel ? text : designTexts.at(index - 1));
    QCOMPARE(window.boxes().count(), 0);
}

void TestRemoteControl::steps_data()
{
    // The expected bytes show that steps are taken one at a time: three down from 0 dB send 0x01,
    // 0x02 and 0x03, not 0x03 alone. At the end of a range the rest of the count is dropped
    // without an error, so five steps down from -62 dB send 0x3F once.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");  // one byte per step taken

    const auto row = [](const char *name, const QByteArray &settings, const char *command,
                        const QByteArray &sent) {
        QTest::addRow("%s", name) << settings
                                  << QString::fromLatin1(command).split(QLatin1Char(' ')) << sent;
    };
    const QByteArray design = PanelFixture::designSettings();
    row("volume up at 0 dB sends nothing", design, "volume up", QByteArray());
    row("volume down 3 from 0 dB", design, "volume down 3", bytes({0x01, 0x02, 0x03}));
    row("volume down 5 stops at -63 dB", settingsWith(0, 62), "volume down 5", bytes({0x3F}));
    // 2147483647 is the largest 32-bit int. Added to position 62 it would overflow, and a loop
    // that kept counting past the end of the range would hold up the answer, so the row wants one
    // byte and an early stop.
    row("volume down as far as an int goes", settingsWith(0, 62), "volume down 2147483647",
        bytes({0x3F}));
    row("volume up from -20 dB", settingsWith(0, 20), "volume up", bytes({0x13}));
    // Up means louder, so the slider position falls, from 8 to 7 and 6. Position 7 is the other 0
    // dB position, which is why two steps up send 0x6F and 0x6E and end at +2 dB, not +4.
    row("bass up 2 from the middle", design, "bass up 2", bytes({0x6F, 0x6E}));
    row("bass up at +14 dB sends nothing", settingsWith(3, 0), "bass up", QByteArray());
    row("treble down at -14 dB sends nothing", settingsWith(4, 15), "treble down 4", QByteArray());
    // Down lowers the gain and raises its step, from 0 at +11.25 dB to 3 at 0 dB. Three of the
    // five steps exist, and each adds 8 to the byte: 0x44 becomes 0x4C, 0x54 and 0x5C.
    row("gain down 5 stops at 0 dB", design, "gain down 5", bytes({0x4C, 0x54, 0x5C}));
    row("gain up at +11.25 dB sends nothing", design, "gain up", QByteArray());
    // For left and right, up raises the attenuation step itself, from 0 to 1 and 2. That is the
    // other way round from volume, where up makes the number in the byte smaller.
    row("left up raises the step", design, "left up 2", bytes({0x81, 0x82}));
    row("right down at step 0 sends nothing", design, "right down", QByteArray());
}

void TestRemoteControl::steps()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settings), qPrintable(panelOnBus.problem()));
    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    COMPARE_SENT(panelOnBus.fixture(), sent);
}

void TestRemoteControl::refusedValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");  // the first line on stderr

    // The command serves as the row's name and, split at its spaces, as the argument list, so no
    // argument in this table can contain a space.
    const auto row = [](const char *command, const char *err) {
        QTest::addRow("%s", command)
            << QString::fromLatin1(command).split(QLatin1Char(' ')) << QString::fromLatin1(err);
    };
    // The panel's refusals: it names the valid values.
    row("volume 1", "sonvaro-ctl: volume cannot be 1: volume takes 0 to -63 (dB)");
    row("volume -64", "sonvaro-ctl: volume cannot be -64: volume takes 0 to -63 (dB)");
    row("volume -20.5", "sonvaro-ctl: volume cannot be -20.5: volume takes 0 to -63 (dB)");
    row("volume 1e20", "sonvaro-ctl: volume cannot be 1e20: volume takes 0 to -63 (dB)");
    // 1e20 and nan can be read as floating-point numbers but have no int value; converting them to
    // int is undefined in C++. The rows want the usual refusal with the text as typed.
    row("volume nan", "sonvaro-ctl: volume cannot be nan: volume takes 0 to -63 (dB)");
    // 3 lies inside the range but between two steps, while +16 below lies on a step but outside
    // the range. Both get the same sentence, which states range and step together.
    row("bass 3", "sonvaro-ctl: bass cannot be 3: bass takes +14 to -14 (dB) in steps of 2");
    // As typed, sign and all.
    row("treble +16",
        "sonvaro-ctl: treble cannot be +16: treble takes +14 to -14 (dB) in steps of 2");
    row("treble +15",
        "sonvaro-ctl: treble cannot be +15: treble takes +14 to -14 (dB) in steps of 2");
    row("volume -020.5", "sonvaro-ctl: volume cannot be -020.5: volume takes 0 to -63 (dB)");
    row("gain 5", "sonvaro-ctl: gain cannot be 5: gain takes 11.25, 7.5, 3.75 or 0 (dB)");
    row("left 32", "sonvaro-ctl: left cannot be 32: left takes the steps 0 to 31");
    row("right -1", "sonvaro-ctl: right cannot be -1: right takes the steps 0 to 31");
    row("input 4", "sonvaro-ctl: input cannot be 4: input takes 1, 2 or 3");
    row("input 0", "sonvaro-ctl: input cannot be 0: input takes 1, 2 or 3");
    // Refused before the bus is asked.
    row("loudness maybe",
        "sonvaro-ctl: loudness cannot be maybe: loudness takes on or off (true or false on the "
        "bus)");
    row("treble loud",
        "sonvaro-ctl: treble cannot be loud: treble takes +14 to -14 (dB) in steps of 2");
    row("balance 3",
        "sonvaro-ctl: unknown control 'balance'; the controls are volume, left, right, bass, "
        "treble, "
        "input, gain, loudness");
    // The panel does have a Connected property, but it is a state and not a control, so the word
    // is refused just as the unknown balance is.
    row("connected 1",
        "sonvaro-ctl: unknown control 'connected'; the controls are volume, left, right, bass, "
        "treble, input, gain, loudness");
    row("input up",
        "sonvaro-ctl: input has no steps; up and down take volume, left, right, bass, treble, "
        "gain");
    row("volume down 0", "sonvaro-ctl: volume down takes a number of steps, 1 or more");
}

void TestRemoteControl::refusedValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // Read before the command, so the comparison at the end shows that a refused value has moved
    // no control, not even to the nearest valid one.
    const QList<int> before = window.controlValues();
    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
    // Exit code 2 goes with arguments that are wrong in themselves. Other tests here expect 1
    // where the request was well formed but the panel was absent or disconnected, or the preset
    // could not be loaded.
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    // Just the first line of stderr is compared, so a hint on further lines does not break a row.
    QCOMPARE(result.err.section(QLatin1Char('\n'), 0, 0), err);
    QCOMPARE(hexBytes(window.sent()), QString());
    QCOMPARE(window.controlValues(), before);
    QCOMPARE(window.boxes().count(), 0);
}

void TestRemoteControl::stateInTheWindowsWords()
{
    BusPanel panelOnBus(*m_bus);
    // The values are chosen so that the lines can be told apart: left 5 and right 31, bass
    // position 3 for +8 dB, gain step 1 for +7.5 dB, the second of the three input checks, and a
    // last 1 for loudness on.
    QVERIFY2(panelOnBus.start("20\r\n5\r\n31\r\n3\r\n8\r\n1\r\n0\r\n1\r\n0\r\n1"),
             qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    const QString device = QFileInfo(window.peer().devicePath()).absoluteFilePath();

    const CtlResult lines = panelOnBus.ctl({});
    QVERIFY(lines.finished);
    QCOMPARE(lines.exitCode, 0);
    QCOMPARE(lines.out,
             QStringLiteral("volume -20 dB\nleft step 5 of 31\nright step 31 of 31\nbass +8 dB\n"
                            "treble 0 dB\ninput 2\ngain +7.5 dB\nloudness on\nmute off\n"
                            "presets none\npreset none\nremote off\nconnected COM2 %1\n")
                 .arg(device));
    const CtlResult json = panelOnBus.ctl({QStringLiteral("--json")});
    QVERIFY(json.finished);
    QCOMPARE(json.exitCode, 0);
    // The keys stand in alphabetical order, and the watch tests build on that: they recognise a
    // state by its start, {"bass":0, and a volume change by the end of the line, where volume is
    // the last key.
    QCOMPARE(json.out,
             QStringLiteral(
                 "{\"bass\":8,\"connected\":true,\"device\":\"%1\",\"gain\":7.5,\"input\":2,"
                 "\"left\":5,\"loudness\":true,\"muted\":false,\"port\":\"COM2\",\"preset\":\"\","
                 "\"presets\":[],\"remote\":false,\"remote_address\":\"\",\"right\":31,"
                 "\"treble\":0,\"volume\":-20}\n")
                 .arg(device));
    const CtlResult one = panelOnBus.ctl({QStringLiteral("bass")});
    QVERIFY(one.finished);
    QCOMPARE(one.out, QStringLiteral("bass +8 dB\n"));
    QCOMPARE(hexBytes(window.sent()), QString());
}

void TestRemoteControl::watchFollowsTheUser_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first");       // the last line of the state printed first
    QTest::addColumn<QString>("change");      // what the user's step prints
    QTest::addColumn<QString>("disconnect");  // what the user's disconnect prints

    QTest::newRow("lines") << QStringList{QStringLiteral("watch")}
                           << QStringLiteral("connected COM2 ") << QStringLiteral("volume -1 dB\n")
                           << QStringLiteral("disconnected COM2 %1\n");
    // In JSON every report is one whole object on one line, also when a single value changed. The
    // change is therefore matched at the end of the line, and the disconnect at its start, where
    // connected follows bass.
    QTest::newRow("json") << QStringList{QStringLiteral("watch"), QStringLiteral("--json")}
                          << QStringLiteral("{\"bass\":0,") << QStringLiteral("\"volume\":-1}\n")
                          << QStringLiteral("{\"bass\":0,\"connected\":false,\"device\":\"%1\",");
}

void TestRemoteControl::watchFollowsTheUser()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, first);
    QFETCH(QString, change);
    QFETCH(QString, disconnect);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();

    QProcess watch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    watch.setProcessEnvironment(environment);
    watch.start(ctlPath(), arguments);
    // It runs until interrupted, also when a check below fails.
    const auto stop = qScopeGuard([&] {
        watch.kill();
        watch.waitForFinished(kTimeoutMs);
    });
    QString out;
    // Returns everything collected since the last clear, not just the new part, so a text that
    // arrives in two pieces is still found. out is cleared before each phase, or a later wait
    // could match earlier output.
    const auto read = [&] { return out += QString::fromLocal8Bit(watch.readAllStandardOutput()); };
    // The state comes first, once the watch is listening.
    QVERIFY2(QTest::qWaitFor([&] { return read().contains(first); }, kTimeoutMs), qPrintable(out));
    out.clear();

    TTrackBar *volume = window.trackBar(1);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Down);
    // One arrow key sends the new position twice, for the press and for the release, whereas a
    // step taken by sonvaro-ctl sends it once. The watch reports values and not bytes, so it must
    // still print a single line.
    COMPARE_SENT(window, bytes({0x01, 0x01}));
    QVERIFY2(QTest::qWaitFor([&] { return read().endsWith(change); }, kTimeoutMs), qPrintable(out));
    // The key's press and release moved the slider once: one change.
    QCOMPARE(out.count(QLatin1Char('\n')), 1);
    // Here the wait running out is the success: 200 ms are given for a second line that must not
    // come.
    QVERIFY2(QTest::qWaitFor([&] { return read().count(QLatin1Char('\n')) > 1; }, 200) == false,
             qPrintable(out));

    // The link going down is a change too.
    out.clear();
    // This menu entry works as a toggle. Triggered while connected it disconnects, and
    // disconnectedRefusesWrites triggers it a second time to connect again.
    window.menuItem("COM11")->trigger();
    const QString device = QFileInfo(window.peer().devicePath()).absoluteFilePath();
    QVERIFY2(QTest::qWaitFor([&] { return read().contains(disconnect.arg(device)); }, kTimeoutMs),
             qPrintable(out));
}

void TestRemoteControl::disconnectedRefusesWrites_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("set volume") << QStringList{QStringLiteral("volume"), QStringLiteral("-20")};
    QTest::newRow("step volume") << QStringList{QStringLiteral("volume"), QStringLiteral("down")};
    QTest::newRow("tick loudness") << QStringList{QStringLiteral("loudness"), QStringLiteral("on")};
    QTest::newRow("check input 2") << QStringList{QStringLiteral("input"), QStringLiteral("2")};
}

void TestRemoteControl::disconnectedRefusesWrites()
{
    QFETCH(QStringList, arguments);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    window.menuItem("COM11")->trigger();
    QCOMPARE(window.panel(0), QStringLiteral("Disconnected"));
    const QList<int> before = window.controlValues();

    const CtlResult refused = panelOnBus.ctl(arguments);
    QVERIFY(refused.finished);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(
        refused.err,
        QStringLiteral("sonvaro-ctl: the panel is disconnected from COM2 (%1); connect it in the "
                       "Configuration menu first\n")
            .arg(window.peer().devicePath()));
    QCOMPARE(window.controlValues(), before);
    QCOMPARE(window.boxes().count(), 0);

    // Reading has to work without a connection, so a client can find out why its write was
    // refused.
    const CtlResult state = panelOnBus.ctl({QStringLiteral("--json")});
    QVERIFY(state.finished);
    QVERIFY2(state.out.contains(QLatin1String("\"connected\":false")), qPrintable(state.out));

    // Connected again, the same write goes through.
    window.menuItem("COM11")->trigger();
    QCOMPARE(window.panel(0), QStringLiteral("Connected"));
    const CtlResult accepted = panelOnBus.ctl(arguments);
    QVERIFY(accepted.finished);
    QCOMPARE(accepted.exitCode, 0);
    // The one byte counts everything sent since the panel came up. Had the refused write been kept
    // and sent on reconnecting, there would be two.
    QCOMPARE(window.sent().size(), 1);
}

// What other D-Bus clients (gdbus, dbus-send, a status bar's own code) meet.
void TestRemoteControl::busRefusals_data()
{
    // sonvaro-ctl checks words and converts numbers before it calls the panel. These rows skip it
    // and hand the service wrong types, values and names directly, each with the D-Bus error name
    // that a client can act on.
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString panel = QStringLiteral("org.sonvaro.panel");
    // Builds the three arguments of Properties.Set. The value is wrapped in a QDBusVariant, so it
    // reaches the panel with the very D-Bus type the row gives it: string, double, int or boolean.
    const auto set = [&](const char *property, const QVariant &value) {
        return QVariantList{panel, QString::fromLatin1(property),
                            QVariant::fromValue(QDBusVariant(value))};
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("Volume as a string")
        << properties << QStringLiteral("Set") << set("Volume", QStringLiteral("-20")) << invalid;
    QTest::newRow("Volume as a double between steps")
        << properties << QStringLiteral("Set") << set("Volume", -2.5) << invalid;
    // On D-Bus the int 1 and the boolean true are different types. The service has to refuse the
    // number and not convert it, as QVariant readily would.
    QTest::newRow("Loudness as a number")
        << properties << QStringLiteral("Set") << set("Loudness", 1) << invalid;
    QTest::newRow("Gain off its steps")
        << properties << QStringLiteral("Set") << set("Gain", 5.0) << invalid;
    QTest::newRow("Connected is read-only")
        << properties << QStringLiteral("Set") << set("Connected", false)
        << QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
    QTest::newRow("Device is read-only")
        << properties << QStringLiteral("Set") << set("Device", QStringLiteral("/dev/null"))
        << QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
    QTest::newRow("no such property")
        << properties << QStringLiteral("Set") << set("Balance", 0)
        << QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
    QTest::newRow("Step on loudness") << panel << QStringLiteral("Step")
                                      << QVariantList{QStringLiteral("loudness"), 1} << invalid;
    // Swapping the arguments changes the signature of the call, so no method matches and the
    // answer is UnknownMethod. The row before has the right signature and a bad value, which gives
    // InvalidArgs.
    QTest::newRow("Step with its arguments swapped")
        << panel << QStringLiteral("Step") << QVariantList{1, QStringLiteral("volume")}
        << QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
}

void TestRemoteControl::busRefusals()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // Qt keeps a named connection until it is disconnected by that name, and connecting again
    // under the same name returns the old one. The guard below removes it on every way out, also
    // when a check fails, so the next row starts with a new connection.
    QDBusConnection client =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test-client"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("test-client")); });
    QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));

    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.sonvaro.panel"),
                                                       QStringLiteral("/org/sonvaro/panel"),
                                                       interface, method);
    call.setArguments(arguments);
    // BlockWithGui runs an event loop while it waits. Panel and client share this thread, so with
    // plain Block the panel could not answer before the call had timed out.
    const QDBusMessage answer = client.call(call, QDBus::BlockWithGui, kTimeoutMs);
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(answer.errorName(), error);
    QVERIFY(!answer.errorMessage().isEmpty());
    QCOMPARE(hexBytes(window.sent()), QString());
    QCOMPARE(window.controlValues(), (QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
}

// The panel describes itself with the file installed for D-Bus tools.
void TestRemoteControl::introspectionIsTheInstalledFile()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    QDBusConnection client =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test-client"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("test-client")); });
    QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));

    const QDBusMessage answer = client.call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.sonvaro.panel"), QStringLiteral("/org/sonvaro/panel"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")),
        QDBus::BlockWithGui, kTimeoutMs);
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    const QString served = answer.arguments().value(0).toString();
    QFile file(QStringLiteral(SONVARO_INTERFACE_FILE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString installed = QString::fromUtf8(file.readAll());
    const qsizetype begin = installed.indexOf(QLatin1String("<interface "));
    // 12 is the length of "</interface>", so the closing tag belongs to the text compared. A file
    // without the opening tag gives a begin of -1 and stops at the next check.
    const qsizetype end = installed.indexOf(QLatin1String("</interface>")) + 12;
    QVERIFY(begin > 0 && end > begin);
    // The answer may hold more than the panel's interface, the standard ones for example, so the
    // installed block is searched for inside it. It has to match character for character, spacing
    // included.
    QVERIFY2(served.contains(installed.mid(begin, end - begin)), qPrintable(served));
    // Its properties are the ones the panel has.
    const QDBusMessage all =
        client.call(QDBusMessage::createMethodCall(
                        QStringLiteral("org.sonvaro.panel"), QStringLiteral("/org/sonvaro/panel"),
                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"))
                        << QStringLiteral("org.sonvaro.panel"),
                    QDBus::BlockWithGui, kTimeoutMs);
    QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
    const QVariantMap values = qdbus_cast<QVariantMap>(all.arguments().value(0));
    QStringList declared;
    // This pattern expects the name before the type with one space between them, and a type of
    // word characters such as d or as. A property written another way in the file would not be
    // collected, and the name lists compared at the end would differ.
    const QRegularExpression property(QStringLiteral("<property name=\"(\\w+)\" type=\"(\\w+)\""));
    for (auto match = property.globalMatch(installed); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        declared << m.captured(1);
        const QVariant value = values.value(m.captured(1));
        // The signature is taken from the value that really came over the bus, so a property
        // declared as d must arrive as a double even when it holds a whole number. A declared
        // property that the panel lacks yields an invalid value and fails here.
        const QString signature =
            QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
        QCOMPARE(signature, m.captured(2));
    }
    QStringList names = values.keys();
    // The file lists its properties in an order of its own, so both lists are sorted first.
    // Comparing them whole finds a property that is missing on either side.
    declared.sort();
    names.sort();
    QCOMPARE(names, declared);
}

namespace {

// Activate of the panel on the test's bus, from a client of the test's own.
bool callActivate(const SessionBus &bus)
{
    QDBusConnection client =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("test-activate"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("test-activate")); });
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.sonvaro.panel"), QStringLiteral("/org/sonvaro/panel"),
        QStringLiteral("org.sonvaro.panel"), QStringLiteral("ActivateWithToken"));
    call << QString();
    // The call runs the event loop because the panel it reaches lives in this thread. True says
    // that the method replied and not that a window came forward, which the callers check for
    // themselves.
    return client.call(call, QDBus::BlockWithGui, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void TestRemoteControl::activationRestoresAMinimisedWindow()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    TForm1 *form = panelOnBus.fixture().form();
    form->showMinimized();
    // Window states change while the event loop runs, so the minimised state is awaited before the
    // activation. Without this wait the checks below could pass on a window that had never been
    // minimised.
    QTRY_VERIFY(form->isMinimized());
    QVERIFY(callActivate(*m_bus));
    QTRY_VERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), form);
}

// The box is what the user has to answer: it comes forward, not the window
// behind it.
void TestRemoteControl::activationRaisesAnOpenBox()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // The box has to stay open while the lambda below compares the active windows; it is answered
    // there with accept().
    window.boxes().setHolding(true);
    // Results leave the lambda through these two pointers. A QVERIFY inside it would return from
    // the lambda alone, with the box still open and trigger() still waiting for it, so the checks
    // stand after trigger().
    QWidget *active = nullptr;
    QWidget *shown = nullptr;
    // Runs in the box's own event loop, which the About item's handler
    // runs until the box is answered.
    QTimer::singleShot(0, [&] {
        QMessageBox *box = nullptr;
        if (!QTest::qWaitFor([&] { return (shown = box = window.boxes().openBox()) != nullptr; },
                             kTimeoutMs))
            return;
        // Another program's window is active meanwhile.
        QWidget other;
        other.show();
        other.activateWindow();
        // The other window must be seen active first. If the box had kept the activation all
        // along, finding it active afterwards would prove nothing.
        const bool away =
            QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, kTimeoutMs);
        const bool back =
            away && callActivate(*m_bus)
            && QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, kTimeoutMs);
        active = back ? QApplication::activeWindow() : nullptr;
        // Reached whether or not the activation worked, once a box was found: it ends the box's
        // event loop and lets trigger() return, so a failed check is reported and does not hang
        // the test.
        box->accept();
    });
    window.menuItem("About1")->trigger();
    QVERIFY2(shown, "no About box came up");
    // active stays null unless the other window was active, the call was answered and the box came
    // back, so this comparison covers all three.
    QCOMPARE(active, shown);
    QVERIFY(!window.form()->isMinimized());
}

// --- presets and mute --------------------------------------------------------

namespace {

// Writes the ten values in the layout of the settings file: \r\n between the numbers and nothing
// after the last, so a file saved with the same values compares equal byte for byte.
QByteArray settingsText(const QList<int> &values)
{
    QByteArrayList lines;
    for (int value : values)
        lines << QByteArray::number(value);
    return lines.join("\r\n");
}

// The open box of the window, once it is there.
template <typename Box>
Box *waitForBox()
{
    // A modal widget of another class casts to null and the wait goes on, so a wrong box gives the
    // same result as no box: null after kTimeoutMs.
    Box *box = nullptr;
    const bool came = QTest::qWaitFor(
        [&] { return (box = qobject_cast<Box *>(QApplication::activeModalWidget())) != nullptr; },
        kTimeoutMs);
    return came ? box : nullptr;
}

}  // namespace

void TestRemoteControl::presetLoadSendsTheDifferences_data()
{
    // sent and after are separate columns because a preset can move controls without sending a
    // byte, as when it unchecks the input.
    QTest::addColumn<QList<int>>("current");
    QTest::addColumn<QByteArray>("preset");  // the file, as a user may write it
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<int>>("after");

    const QList<int> design = {0, 0, 0, 8, 8, 0, 1, 0, 0, 0};
    QTest::addRow("the same values send nothing")
        << design << settingsText(design) << QByteArray() << design;
    // The numbers are separated by spaces here and by \r\n in other rows; a file typed by hand has
    // to load either way.
    QTest::addRow("only the volume differs")
        << design << QByteArray("20 0 0 8 8 0 1 0 0 0") << bytes({0x14})
        << QList<int>{20, 0, 0, 8, 8, 0, 1, 0, 0, 0};
    // Five slider bytes come first. Then gain step 2, input 2 and loudness on go out together as
    // 0x40 + 2*8 + 1 = 0x51. Sending them one by one would take the device through combinations
    // that neither the old nor the new settings contain.
    QTest::addRow("all differ: the sliders in file order, then one input byte")
        << design << QByteArray("20\r\n5\r\n5\r\n3\r\n12\r\n2\r\n0\r\n1\r\n0\r\n1")
        << bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x51})
        << QList<int>{20, 5, 5, 3, 12, 2, 0, 1, 0, 1};
    QTest::addRow("back to the design from there")
        << QList<int>{20, 5, 5, 3, 12, 2, 0, 1, 0, 1} << settingsText(design)
        << bytes({0x00, 0x80, 0xA0, 0x67, 0x77, 0x44}) << design;
    QTest::addRow("only Loudness: the input byte once")
        << design << QByteArray("0 0 0 8 8 0 1 0 0 1") << bytes({0x40})
        << QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 1};
    QTest::addRow("gain and input together: one byte with both")
        << design << QByteArray("0 0 0 8 8 3 0 0 1 0") << bytes({0x5E})
        << QList<int>{0, 0, 0, 8, 8, 3, 0, 0, 1, 0};
    // The byte for gain and loudness must also name an input, so with none checked there is
    // nothing to send. The controls still take the preset's values, here and in the next row.
    QTest::addRow("no input checked: unchecking sends nothing")
        << design << QByteArray("0 0 0 8 8 0 0 0 0 0") << QByteArray()
        << QList<int>{0, 0, 0, 8, 8, 0, 0, 0, 0, 0};
    QTest::addRow("gain without an input sends nothing")
        << QList<int>{0, 0, 0, 8, 8, 0, 0, 0, 0, 0} << QByteArray("0 0 0 8 8 2 0 0 0 0")
        << QByteArray() << QList<int>{0, 0, 0, 8, 8, 2, 0, 0, 0, 0};
    // Positions 7 and 8 are both 0 dB but have different bytes. The comparison goes by position
    // and not by level, so 0x6F is sent although nothing changes to the ear.
    QTest::addRow("bass at the other 0 dB position")
        << design << QByteArray("0 0 0 7 8 0 1 0 0 0") << bytes({0x6F})
        << QList<int>{0, 0, 0, 7, 8, 0, 1, 0, 0, 0};
    // 100, -5, 40 and 9 become 63, 0, 31 and 3. The left slider is clamped to the 0 it already has
    // and sends nothing; volume, right and gain send 0x3F, 0xBF and 0x5C.
    QTest::addRow("out of range, clamped as the sliders do")
        << design << QByteArray("100 -5 40 8 8 9 1 0 0 0") << bytes({0x3F, 0xBF, 0x5C})
        << QList<int>{63, 0, 31, 8, 8, 3, 1, 0, 0, 0};
    QTest::addRow("clamped to what is there already")
        << QList<int>{63, 0, 0, 8, 8, 0, 1, 0, 0, 0} << QByteArray("99 0 0 8 8 0 1 0 0 0")
        << QByteArray() << QList<int>{63, 0, 0, 8, 8, 0, 1, 0, 0, 0};
    // The later check wins and clears the earlier one. One byte goes out for the final input 3,
    // with no 0x45 for input 2 on the way.
    QTest::addRow("two inputs checked: the later one, as a restore")
        << design << QByteArray("0 0 0 8 8 0 0 1 1 0") << bytes({0x46})
        << QList<int>{0, 0, 0, 8, 8, 0, 0, 0, 1, 0};
}

void TestRemoteControl::presetLoadSendsTheDifferences()
{
    QFETCH(QList<int>, current);
    QFETCH(QByteArray, preset);
    QFETCH(QByteArray, sent);
    QFETCH(QList<int>, after);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settingsText(current)), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // Checks the starting point of the row: had the window restored anything but current, the
    // differences sent below would be counted from other values.
    QCOMPARE(window.controlValues(), current);
    // Written by hand into the folder, as a copy of text.txt would be.
    QVERIFY(QDir().mkpath(window.presetFolder()));
    QVERIFY(
        writeFile(QDir(window.presetFolder()).filePath(QStringLiteral("rehearsal.txt")), preset));

    const CtlResult result = panelOnBus.ctl(
        {QStringLiteral("preset"), QStringLiteral("load"), QStringLiteral("rehearsal")});
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    COMPARE_SENT(window, sent);
    QCOMPARE(window.controlValues(), after);
    QCOMPARE(window.boxes().count(), 0);
    const CtlResult state = panelOnBus.ctl({QStringLiteral("--json")});
    QVERIFY2(state.out.contains(QLatin1String("\"preset\":\"rehearsal\"")), qPrintable(state.out));
}

// Names as typed: a slash, and names that differ only in case.
void TestRemoteControl::presetNamesFromTheShell()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settingsWith(0, 20)), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    // All three are saved at volume -20 dB, so their files are alike until Talk is saved again
    // further down; that is what lets the test see which file a later load reads.
    for (const char *name : {"AC/DC", "talk", "Talk"}) {
        const CtlResult saved = panelOnBus.ctl(
            {QStringLiteral("preset"), QStringLiteral("save"), QString::fromUtf8(name)});
        QVERIFY(saved.finished);
        QCOMPARE(saved.err, QString());
        QCOMPARE(saved.exitCode, 0);
    }
    QStringList files = QDir(window.presetFolder()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // Capitals and the slash are written as a percent sign and two hex digits, so "AC/DC" becomes
    // %41%43%2f%44%43 and no folder is made at the slash. Talk becomes %54alk, which keeps it
    // apart from talk even where the file system ignores case.
    QCOMPARE(files, (QStringList{QStringLiteral("%41%43%2f%44%43.txt"),
                                 QStringLiteral("%54alk.txt"), QStringLiteral("talk.txt")}));
    QCOMPARE(fileContents(QDir(window.presetFolder()).filePath(QStringLiteral("talk.txt"))),
             settingsWith(0, 20));
    const CtlResult list = panelOnBus.ctl({QStringLiteral("preset"), QStringLiteral("list")});
    QVERIFY(list.finished);
    QCOMPARE(list.out, QStringLiteral("AC/DC\nTalk\ntalk\n"));
    const CtlResult json = panelOnBus.ctl(
        {QStringLiteral("preset"), QStringLiteral("list"), QStringLiteral("--json")});
    QCOMPARE(json.out, QStringLiteral("[\"AC/DC\",\"Talk\",\"talk\"]\n"));

    // Each one is its own: Talk changed, talk loads as it was saved.
    QVERIFY(panelOnBus.ctl({QStringLiteral("volume"), QStringLiteral("-30")}).exitCode == 0);
    COMPARE_SENT(window, bytes({0x1E}));
    QVERIFY(
        panelOnBus.ctl({QStringLiteral("preset"), QStringLiteral("save"), QStringLiteral("Talk")})
            .exitCode
        == 0);
    QVERIFY(
        panelOnBus.ctl({QStringLiteral("preset"), QStringLiteral("load"), QStringLiteral("talk")})
            .exitCode
        == 0);
    // The window and the preset Talk both stand at -30 dB now, and loading talk has to send 0x14
    // for -20 dB. If the second save had gone into talk's file, there would be no difference and
    // no byte.
    COMPARE_SENT(window, bytes({0x14}));
    QVERIFY(panelOnBus
                .ctl({QStringLiteral("preset"), QStringLiteral("delete"), QStringLiteral("AC/DC")})
                .exitCode
            == 0);
    const CtlResult left = panelOnBus.ctl({QStringLiteral("preset"), QStringLiteral("list")});
    QCOMPARE(left.out, QStringLiteral("Talk\ntalk\n"));
    QCOMPARE(window.boxes().count(), 0);
}

// The watch sees the preset end together with the change that ended it, in
// one line, and a save announce its name and the list once.
void TestRemoteControl::changeEndsThePresetWithItsValue()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settingsWith(0, 20)), qPrintable(panelOnBus.problem()));
    // Started before the save, and its first line, the present state, is read off at once. Each
    // line after that is a change.
    WatchProcess watch(m_bus->address(), {QStringLiteral("--json")});
    QVERIFY(watch.nextLine().contains(QLatin1String("\"preset\":\"\"")));
    QCOMPARE(
        panelOnBus.ctl({QStringLiteral("preset"), QStringLiteral("save"), QStringLiteral("Talk")})
            .exitCode,
        0);
    QString line = watch.nextLine();
    QVERIFY2(line.contains(QLatin1String("\"preset\":\"Talk\",\"presets\":[\"Talk\"]")),
             qPrintable(line));
    // Silence here is the real check: the save changes the preset's name and the list, and two
    // lines would mean that they were announced apart.
    QCOMPARE(watch.extra(), QString());
    QCOMPARE(panelOnBus.ctl({QStringLiteral("volume"), QStringLiteral("-30")}).exitCode, 0);
    line = watch.nextLine();
    QVERIFY2(line.contains(QLatin1String("\"preset\":\"\""))
                 && line.endsWith(QLatin1String("\"volume\":-30}")),
             qPrintable(line));
    QCOMPARE(watch.extra(), QString());
}

void TestRemoteControl::presetRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");

    QTest::addRow("load of a preset that is not there")
        << QStringList{QStringLiteral("preset"), QStringLiteral("load"), QStringLiteral("gone")}
        << 1
        << QStringLiteral("sonvaro-ctl: no preset gone (sonvaro-ctl preset list shows them)\n");
    QTest::addRow("delete of a preset that is not there")
        << QStringList{QStringLiteral("preset"), QStringLiteral("delete"), QStringLiteral("gone")}
        << 1
        << QStringLiteral("sonvaro-ctl: no preset gone (sonvaro-ctl preset list shows them)\n");
    QTest::addRow("a bad value in the file")
        << QStringList{QStringLiteral("preset"), QStringLiteral("load"), QStringLiteral("broken")}
        << 1 << QStringLiteral("sonvaro-ctl: preset broken: Invalid numeric input\n");
    // 300 letters exceed the 255 bytes that common file systems allow for one name. The error has
    // to name the length as the cause and carry exit code 2, since the same name could never work.
    QTest::addRow("a name too long")
        << QStringList{QStringLiteral("preset"), QStringLiteral("save"),
                       QString(300, QLatin1Char('a'))}
        << 2
        << QStringLiteral("sonvaro-ctl: the preset name %1 is too long for a file\n")
               .arg(QString(300, QLatin1Char('a')));
    QTest::addRow("no name") << QStringList{QStringLiteral("preset"), QStringLiteral("save")} << 2
                             << QStringLiteral("sonvaro-ctl: preset takes list, save NAME, load "
                                               "NAME or delete NAME\nTry 'sonvaro-ctl --help' for "
                                               "more information.\n");
}

void TestRemoteControl::presetRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    QVERIFY(QDir().mkpath(window.presetFolder()));
    // Two good numbers and then a word. The load must refuse the file whole, so the checks at the
    // end would notice the volume 20 or the left step 5 being applied before the bad value was
    // met.
    QVERIFY(
        writeFile(QDir(window.presetFolder()).filePath(QStringLiteral("broken.txt")), "20 5 abc"));
    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.startsWith(err), qPrintable(result.err));
    QCOMPARE(hexBytes(window.sent()), QString());
    QCOMPARE(window.controlValues(), (QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
    QCOMPARE(window.boxes().count(), 0);
}

// "Talk" and "Music" saved from the window's menu with the keyboard, then
// switched between with Ctrl+1 and Ctrl+2.
void TestRemoteControl::presetsFromTheMenuByKeys()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    TForm1 *form = window.form();
    auto *presets = form->findChild<QMenu *>(QStringLiteral("Presets1"));
    QVERIFY(presets);
    // The menu's key is the letter after the ampersand in its title, read at run time so the test
    // follows a change of title. It is made upper case because Qt's key codes for A to Z are the
    // upper-case letter codes.
    const qsizetype amp = presets->title().indexOf(QLatin1Char('&'));
    QVERIFY(amp >= 0);
    const int menuKey = presets->title().at(amp + 1).toUpper().unicode();

    const auto saveAs = [&](const QString &name) {
        // The box that closed last left no window active, as a desktop
        // gives the window back its activation.
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form))
            return false;
        QTest::keyClick(form, static_cast<Qt::Key>(menuKey), Qt::AltModifier);
        QMenu *open = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] { return (open = qobject_cast<QMenu *>(QApplication::activePopupWidget())); },
            kTimeoutMs);
        // Alt with a letter may open another menu, so the popup must be the Presets menu itself.
        // Otherwise the S pressed later would trigger some other entry.
        if (!opened || open != presets) {
            qWarning() << "no Presets menu open:" << opened << open;
            return false;
        }
        // The box is modal: it is answered from the event loop it runs.
        bool answered = false;
        // The timer has to be set before S is pressed: that key opens the box, and its keyClick
        // returns once the box has been answered. The name goes to whichever widget has the focus
        // in the box, its text field, and Return accepts it.
        QTimer::singleShot(0, [&] {
            if (auto *box = waitForBox<QInputDialog>()) {
                QTest::keyClicks(box->focusWidget(), name);
                QTest::keyClick(box->focusWidget(), Qt::Key_Return);
                answered = true;
            }
        });
        QTest::keyClick(open, Qt::Key_S);
        return QTest::qWaitFor([&] { return answered; }, kTimeoutMs);
    };

    TTrackBar *volume = window.trackBar(1);
    volume->setFocus();
    for (int step = 0; step < 10; ++step)
        QTest::keyClick(volume, Qt::Key_Down);
    // Takes the bytes of the ten key steps off the record, so that the comparisons after Ctrl+2
    // and Ctrl+1 see what the shortcuts send and nothing older.
    window.sent();
    QCOMPARE(window.controlValues().constFirst(), 10);
    QVERIFY(saveAs(QStringLiteral("Talk")));
    // The file is waited for because answered says that the box was dealt with, not that the
    // preset has been written yet.
    QTRY_COMPARE(QDir(window.presetFolder()).entryList(QDir::Files),
                 QStringList{QStringLiteral("%54alk.txt")});

    window.trackBar(4)->setFocus();
    QTest::keyClick(window.trackBar(4), Qt::Key_Up);
    window.sent();
    QVERIFY(saveAs(QStringLiteral("Music")));
    QTRY_COMPARE(QDir(window.presetFolder()).entryList(QDir::Files).size(), 2);
    const QList<int> music = window.controlValues();
    QCOMPARE(music.at(3), 7);

    // The list in the menu: Music, then Talk, on Ctrl+1 and Ctrl+2.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The list is sorted by name, so Ctrl+2 loads Talk although it was saved first. Both presets
    // hold volume 10 and differ in the bass position alone: 8 in Talk sends 0x67, and 7 in Music
    // then sends 0x6F.
    QTest::keyClick(form, Qt::Key_2, Qt::ControlModifier);
    COMPARE_SENT(window, bytes({0x67}));
    QCOMPARE(window.controlValues().at(3), 8);
    QTest::keyClick(form, Qt::Key_1, Qt::ControlModifier);
    COMPARE_SENT(window, bytes({0x6F}));
    QCOMPARE(window.controlValues(), music);
    QCOMPARE(window.boxes().count(), 0);

    // Locked while disconnected, like the controls.
    window.menuItem("COM11")->trigger();
    QVERIFY(!presets->isEnabled());
    // The shortcut is pressed as well, because a greyed menu title alone does not show that Ctrl+2
    // has stopped working.
    QTest::keyClick(form, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(hexBytes(window.sent()), QString());
}

void TestRemoteControl::mute_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("sonvaro-ctl") << false;
    QTest::newRow("Ctrl+M") << true;
}

void TestRemoteControl::mute()
{
    QFETCH(bool, byKey);

    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settingsWith(0, 20)), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    QCOMPARE(window.panel(1), QStringLiteral("Volume: -20dB"));
    // With byKey the command's name is ignored and Ctrl+M toggles. The calls below therefore have
    // to keep their order: mute comes while unmuted and unmute while muted, so that a toggle does
    // the same as the named command.
    const auto run = [&](const char *command) {
        if (byKey) {
            QTest::keyClick(window.form(), Qt::Key_M, Qt::ControlModifier);
            return true;
        }
        return panelOnBus.ctl({QString::fromLatin1(command)}).exitCode == 0;
    };
    const auto muted = [&] {
        return panelOnBus.ctl({QStringLiteral("--json")})
            .out.contains(QLatin1String("\"muted\":true"));
    };

    QVERIFY(run("mute"));
    // Muting is the slider sent to the bottom: it goes to 63 and 0x3F is sent, while the 20 from
    // before is kept aside. Unmuting sends that as 0x14.
    COMPARE_SENT(window, bytes({0x3F}));
    QCOMPARE(window.panel(1), QStringLiteral("Volume: muted"));
    QCOMPARE(window.trackBar(1)->position(), 63);
    QVERIFY(muted());
    QVERIFY(run("unmute"));
    COMPARE_SENT(window, bytes({0x14}));
    QCOMPARE(window.panel(1), QStringLiteral("Volume: -20dB"));
    QVERIFY(!muted());

    // Moving the volume while muted ends the mute at the new level.
    QVERIFY(run("toggle-mute"));
    COMPARE_SENT(window, bytes({0x3F}));
    TTrackBar *volume = window.trackBar(1);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Up);
    // The key moves the slider from where the mute put it, 63 to 62, not from the level before the
    // mute. 0x3E comes twice, for the press and for the release.
    COMPARE_SENT(window, bytes({0x3E, 0x3E}));
    QCOMPARE(window.panel(1), QStringLiteral("Volume: -62dB"));
    QVERIFY(!muted());
    // And the next mute keeps that level.
    QVERIFY(run("mute"));
    COMPARE_SENT(window, bytes({0x3F}));
    QVERIFY(panelOnBus.ctl({QStringLiteral("volume"), QStringLiteral("-30")}).exitCode == 0);
    // A volume set from the bus ends the mute as the key did: 0x1E goes out alone, with no return
    // to the kept -62 dB in between.
    COMPARE_SENT(window, bytes({0x1E}));
    QCOMPARE(window.panel(1), QStringLiteral("Volume: -30dB"));
    QVERIFY(!muted());
    QCOMPARE(window.boxes().count(), 0);
}

void TestRemoteControl::muteLockedWhileDisconnected()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start(settingsWith(0, 20)), qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    window.menuItem("COM11")->trigger();
    // Locked for both ways in: the shortcut has nothing to report and is simply without effect,
    // while sonvaro-ctl must be told why. A toggle that had gone through would leave the slider at
    // 63 and the text at muted.
    QTest::keyClick(window.form(), Qt::Key_M, Qt::ControlModifier);
    const CtlResult refused = panelOnBus.ctl({QStringLiteral("mute")});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(QLatin1String("disconnected")), qPrintable(refused.err));
    QCOMPARE(window.panel(1), QStringLiteral("Volume: -20dB"));
    QCOMPARE(window.controlValues().constFirst(), 20);
}

// --- the real program ---------------------------------------------------------

void TestRemoteControl::savedFileHoldsARemoteChange()
{
    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(panel.startOn(m_bus->address(), panel.peer().devicePath()));
    QVERIFY2(panel.windowCameUp(), qPrintable(panel.err()));
    // The window being up is not enough for the command that follows: the panel must also have its
    // names on the bus, or sonvaro-ctl would report that no panel is running.
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(panel.err()));

    RUN_CTL(result, m_bus->address(), (QStringList{QStringLiteral("bass"), QStringLiteral("-4")}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(hexBytes(panel.peer().readExpected(1)), hexBytes(bytes({0x65})));

    // The end of a session saves the way closing the window does.
    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(panel.process().exitCode(), 0);
    // The fourth value is the slider position and not the level: bass -4 dB is position 10, sent
    // as 0x65. The other nine are as they were at the start, and no line end follows the last one.
    QCOMPARE(fileContents(panel.settingsPath()),
             QByteArray("20\r\n0\r\n0\r\n10\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0"));
    // Its names went with it.
    RUN_CTL(after, m_bus->address(), {});
    // Exit code 1 is what sonvaro-ctl gives with no panel on the bus. A name left behind would not
    // give this plain refusal.
    QCOMPARE(after.exitCode, 1);
}

// A session that ends muted comes back at the level from before the mute.
void TestRemoteControl::sessionEndWhileMuted()
{
    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(panel.startOn(m_bus->address(), panel.peer().devicePath()));
    QVERIFY2(panel.windowCameUp(), qPrintable(panel.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(panel.err()));
    RUN_CTL(mute, m_bus->address(), {QStringLiteral("mute")});
    QCOMPARE(mute.exitCode, 0);
    QCOMPARE(hexBytes(panel.peer().readExpected(1)), hexBytes(bytes({0x3F})));
    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(panel.process().exitCode(), 0);
    // The file equals the one the program started from, with volume 20, although the slider stood
    // at 63 when the session ended. Saving the slider's position would have made the mute
    // permanent.
    QCOMPARE(fileContents(panel.settingsPath()), kVolume20);
}

// A script switches the web remote as the Remote menu's box does: the real
// program on the test's bus, its remote answering on 127.0.0.1 alone.
void TestRemoteControl::webRemoteSwitchedFromTheBus()
{
    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    // A port the system gave the test, held by it until the refusal is seen.
    QTcpServer holder;
    // Port 0 lets the system pick a free port. While holder listens, the first attempt to switch
    // on meets a port that is taken; closing holder later frees the same number for the second
    // attempt.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    const QString config = panel.home() + QStringLiteral("/.config/sonvaro/remote.conf");
    // Written before the program starts, so that it comes up with the remote off and with the port
    // that holder occupies.
    QVERIFY(writeFile(config, "on=no\nport=" + QByteArray::number(port) + "\n"));
    QVERIFY(panel.startOn(m_bus->address(), panel.peer().devicePath()));
    QVERIFY2(panel.windowCameUp(), qPrintable(panel.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(panel.err()));

    QDBusConnection client =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test-remote"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("test-remote")); });
    QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));
    ChangeRecorder recorder;
    // The recorder sees the raw signals with their maps, the watch further down the printed lines;
    // the test compares both. This connect takes the slot by its string signature, so
    // ChangeRecorder needs Q_OBJECT and the moc file included at the end.
    QVERIFY(client.connect(
        QStringLiteral("org.sonvaro.panel"), QStringLiteral("/org/sonvaro/panel"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
        &recorder, SLOT(onChanged(QDBusMessage))));
    QCOMPARE(busGet(client, QStringLiteral("RemoteEnabled")), QVariant(false));
    QCOMPARE(busGet(client, QStringLiteral("RemoteAddress")), QVariant(QString()));

    WatchProcess watch(m_bus->address(), {});
    QStringList state;
    // The state is thirteen lines, with remote as the twelfth and connected as the last. Reading
    // all of them leaves changes alone for the nextLine() calls below.
    for (int line = 0; line < 13; ++line)
        state << watch.nextLine();
    QCOMPARE(state.value(11), QStringLiteral("remote off"));
    QVERIFY2(state.value(12).startsWith(QLatin1String("connected COM2 ")),
             qPrintable(state.join(u'\n')));

    // Taken: refused with the system's reason, and the remote stays off.
    const QDBusMessage taken = busSet(client, QStringLiteral("RemoteEnabled"), true);
    QCOMPARE(taken.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(taken.errorName(), QStringLiteral("org.sonvaro.panel.Error.RemotePort"));
    QVERIFY2(taken.errorMessage().startsWith(QStringLiteral("Port %1 cannot be used: ").arg(port)),
             qPrintable(taken.errorMessage()));
    QVERIFY2(panel.waitForErr(QStringLiteral("web remote: Port %1 cannot be used").arg(port)),
             qPrintable(panel.err()));
    // A refused switch must leave no trace: the property still reads false, the watch prints
    // nothing and no signal comes. The 200 ms that extra() waits also give a late signal time to
    // reach the recorder, so the count after it means something.
    QCOMPARE(busGet(client, QStringLiteral("RemoteEnabled")), QVariant(false));
    QCOMPARE(watch.extra(), QString());
    QCOMPARE(recorder.changes.size(), 0);
    holder.close();

    const QDBusMessage on = busSet(client, QStringLiteral("RemoteEnabled"), true);
    QVERIFY2(on.type() == QDBusMessage::ReplyMessage, qPrintable(on.errorMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes.size(), 1, kTimeoutMs);
    // takeFirst empties the list, so the wait for one change after switching off counts the new
    // signal. Both properties have to be in the same map, or a client would for a moment see the
    // remote on without its address.
    const QVariantMap switchedOn = recorder.changes.takeFirst();
    QCOMPARE(switchedOn.value(QStringLiteral("RemoteEnabled")), QVariant(true));
    const QString address = switchedOn.value(QStringLiteral("RemoteAddress")).toString();
    const QUrl url(address);
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.port(), int(port));
    QCOMPARE(url.path(), QStringLiteral("/"));
    const QByteArray code = QUrlQuery(url).queryItemValue(QStringLiteral("code")).toLatin1();
    QCOMPARE(code.size(), 26);
    QCOMPARE(busGet(client, QStringLiteral("RemoteAddress")), QVariant(address));
    QCOMPARE(watch.nextLine(), QStringLiteral("remote on ") + address);
    QCOMPARE(httpStatus(port, "/?code=" + code), 200);
    // A code of the right length but other letters gets 403, so the page opens for this one code
    // and not for anything of its shape.
    QCOMPARE(httpStatus(port, "/?code=" + QByteArray(26, 'a')), 403);
    // The switch is also kept in the configuration file. The newlines on both sides of the pattern
    // tie it to a whole line, so a longer key that ends in on=yes would not match.
    QVERIFY2(fileContents(config).contains("\non=yes\n"), fileContents(config).constData());

    const QDBusMessage off = busSet(client, QStringLiteral("RemoteEnabled"), false);
    QVERIFY2(off.type() == QDBusMessage::ReplyMessage, qPrintable(off.errorMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.changes.size(), 1, kTimeoutMs);
    const QVariantMap switchedOff = recorder.changes.takeFirst();
    QCOMPARE(switchedOff.value(QStringLiteral("RemoteEnabled")), QVariant(false));
    QCOMPARE(switchedOff.value(QStringLiteral("RemoteAddress")), QVariant(QString()));
    QCOMPARE(watch.nextLine(), QStringLiteral("remote off"));
    // 0 is no HTTP status: with the remote off, the request that was answered with 200 before gets
    // no answer at all, not a refusal page.
    QCOMPARE(httpStatus(port, "/?code=" + code), 0);
    QVERIFY2(fileContents(config).contains("\non=no\n"), fileContents(config).constData());
    QCOMPARE(watch.extra(), QString());
    QCOMPARE(recorder.changes.size(), 0);
    // The device had no part in it.
    QCOMPARE(hexBytes(panel.peer().readFor(100)), QString());
}

void TestRemoteControl::watchOutlivesPanels_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("none");     // while no panel runs
    QTest::addColumn<QString>("state");    // the start of the state a panel shows
    QTest::addColumn<QString>("quieter");  // volume -21 dB
    QTest::addColumn<QString>("back");     // volume -20 dB again
    QTest::addColumn<QString>("lost");     // its device unplugged
    QTest::addColumn<QString>("found");    // and back
    QTest::addColumn<QString>("ended");

    QTest::newRow("lines") << QStringList()
                           << QStringLiteral("no panel is running; waiting for one")
                           << QStringLiteral("volume -20 dB") << QStringLiteral("volume -21 dB")
                           << QStringLiteral("volume -20 dB")
                           << QStringLiteral("disconnected COM2 %1")
                           << QStringLiteral("connected COM2 %1")
                           << QStringLiteral("the panel has ended; waiting for the next one");
    // JSON has the same line before the first panel and after one has ended, where the plain form
    // uses two different sentences. The test tells the two apart by the order in which it reads
    // them.
    QTest::newRow("json") << QStringList{QStringLiteral("--json")}
                          << QStringLiteral("{\"running\":false}") << QStringLiteral("{\"bass\":0,")
                          << QStringLiteral("\"volume\":-21}") << QStringLiteral("\"volume\":-20}")
                          << QStringLiteral("\"connected\":false,\"device\":\"%1\"")
                          << QStringLiteral("\"connected\":true,\"device\":\"%1\"")
                          << QStringLiteral("{\"running\":false}");
}

// A status bar starts its watch at login, before any panel, and keeps it
// through the panel's ends and starts and the adapter's unplugs.
void TestRemoteControl::watchOutlivesPanels()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, none);
    QFETCH(QString, state);
    QFETCH(QString, quieter);
    QFETCH(QString, back);
    QFETCH(QString, lost);
    QFETCH(QString, found);
    QFETCH(QString, ended);

    // Started while no panel is on the bus, so its first line has to be the notice that it waits.
    // The look after it shows that the notice is not repeated.
    WatchProcess watch(m_bus->address(), arguments);
    QCOMPARE(watch.nextLine(), none);
    QCOMPARE(watch.extra(), QString());

    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(panel.startOn(m_bus->address(), panel.peer().devicePath()));
    QVERIFY2(panel.windowCameUp(), qPrintable(panel.err()));
    const QString first = watch.nextLine();
    QVERIFY2(first.startsWith(state), qPrintable(first));
    // The rest of the state, in lines or in the one object.
    const int stateLines = arguments.isEmpty() ? 12 : 0;
    // In plain form twelve more lines follow the volume line and complete the state. They must all
    // be read here, or the next nextLine() would return one of them in place of a change. A JSON
    // state is a single line, already read.
    for (int line = 0; line < stateLines; ++line)
        QVERIFY(!watch.nextLine().isEmpty());
    QCOMPARE(watch.extra(), QString());

    // A change, and the change back to where the watch began: each once.
    RUN_CTL(down, m_bus->address(), (QStringList{QStringLiteral("volume"), QStringLiteral("-21")}));
    QCOMPARE(down.exitCode, 0);
    QString line = watch.nextLine();
    QVERIFY2(line.endsWith(quieter), qPrintable(line));
    RUN_CTL(up, m_bus->address(), (QStringList{QStringLiteral("volume"), QStringLiteral("-20")}));
    QCOMPARE(up.exitCode, 0);
    line = watch.nextLine();
    QVERIFY2(line.endsWith(back), qPrintable(line));
    QCOMPARE(watch.extra(), QString());

    // Unplugged and plugged in again.
    const QString device = QFileInfo(panel.peer().devicePath()).absoluteFilePath();
    panel.peer().hangUp();
    line = watch.nextLine();
    // contains() and not a match at one end, because in JSON the two fields stand in the middle of
    // the object.
    QVERIFY2(line.contains(lost.arg(device)), qPrintable(line));
    QCOMPARE(watch.extra(), QString());
    QVERIFY(panel.peer().replug());
    line = watch.nextLine();
    QVERIFY2(line.contains(found.arg(device)), qPrintable(line));
    QCOMPARE(watch.extra(), QString());

    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(watch.nextLine(), ended);
    // The watch itself must not end along with the panel; the same child goes on to follow the
    // next one.
    QCOMPARE(watch.process().state(), QProcess::Running);

    // The next panel is followed as the first was.
    BusProgram next;
    // The next panel has a pty of its own, so its device is another one. This watch was started
    // without --device and has to follow it all the same.
    QVERIFY2(next.problem().isEmpty(), qPrintable(next.problem()));
    QVERIFY(next.startOn(m_bus->address(), next.peer().devicePath()));
    QVERIFY2(next.windowCameUp(), qPrintable(next.err()));
    line = watch.nextLine();
    QVERIFY2(line.startsWith(state), qPrintable(line));
    for (int index = 0; index < stateLines; ++index)
        QVERIFY(!watch.nextLine().isEmpty());
    // The second program restored -20 dB from its own settings file, so -21 is a change again and
    // has to be printed again.
    RUN_CTL(third, m_bus->address(),
            (QStringList{QStringLiteral("volume"), QStringLiteral("-21")}));
    QCOMPARE(third.exitCode, 0);
    line = watch.nextLine();
    QVERIFY2(line.endsWith(quieter), qPrintable(line));
    QCOMPARE(watch.extra(), QString());
}

void TestRemoteControl::watchFollowsTheDeviceAcrossPanels_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("none");   // while no panel uses the device; %1 is its path
    QTest::addColumn<QString>("state");  // the start of the state a panel shows
    QTest::addColumn<int>("moreLines");  // the rest of that state
    QTest::addColumn<QString>("quieter");
    QTest::addColumn<QString>("ended");

    QTest::newRow("lines") << QStringList()
                           << QStringLiteral("no panel is running on %1; waiting for one")
                           << QStringLiteral("volume -20 dB") << 12
                           << QStringLiteral("volume -21 dB")
                           << QStringLiteral("the panel has ended; waiting for the next one");
    QTest::newRow("json") << QStringList{QStringLiteral("--json")}
                          << QStringLiteral("{\"running\":false}") << QStringLiteral("{\"bass\":0,")
                          << 0 << QStringLiteral("\"volume\":-21}")
                          << QStringLiteral("{\"running\":false}");
}

// A status bar for one of several processors watches its device: the panel
// on it, then, after that one ended, the next panel started on it, which is
// another process with a bus name of its own; a panel on another device
// meanwhile is none of its business.
void TestRemoteControl::watchFollowsTheDeviceAcrossPanels()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, none);
    QFETCH(QString, state);
    QFETCH(int, moreLines);
    QFETCH(QString, quieter);
    QFETCH(QString, ended);

    BusProgram onDevice;
    BusProgram elsewhere;
    // Both programs need a pty of their own before anything starts, since the test tells the two
    // panels apart by their device paths.
    QVERIFY2(onDevice.problem().isEmpty() && elsewhere.problem().isEmpty(),
             qPrintable(onDevice.problem()));
    const QString device = QFileInfo(onDevice.peer().devicePath()).absoluteFilePath();
    const QString otherDevice = QFileInfo(elsewhere.peer().devicePath()).absoluteFilePath();
    const QStringList onIt{QStringLiteral("--device"), device};

    WatchProcess watch(m_bus->address(), arguments, onIt);
    QCOMPARE(watch.nextLine(), none.arg(device));
    QCOMPARE(watch.extra(), QString());

    // Follows one panel from the first line of its state to one change. It returns an empty string
    // on success and otherwise a text that says which step failed. The last return belongs to
    // this: lines that extra() finds beyond the expected ones become the failure text.
    const auto followed = [&](const char *what) {
        const QString first = watch.nextLine();
        if (!first.startsWith(state))
            return QStringLiteral("%1: %2").arg(QLatin1String(what), first);
        for (int line = 0; line < moreLines; ++line)
            if (watch.nextLine().isEmpty())
                return QStringLiteral("%1: the state ended early").arg(QLatin1String(what));
        // Calls runCtl itself and returns the failure as text, because the QVERIFY2 inside RUN_CTL
        // returns without a value, which a lambda yielding a QString cannot do.
        const CtlResult quieterRun = runCtl(
            m_bus->address(), onIt + QStringList{QStringLiteral("volume"), QStringLiteral("-21")});
        if (quieterRun.exitCode != 0)
            return QStringLiteral("%1: sonvaro-ctl said %2")
                .arg(QLatin1String(what), quieterRun.err);
        const QString change = watch.nextLine();
        if (!change.endsWith(quieter))
            return QStringLiteral("%1, its change: %2").arg(QLatin1String(what), change);
        return watch.extra();
    };

    QVERIFY(onDevice.startOn(m_bus->address(), device));
    QVERIFY2(onDevice.windowCameUp(), qPrintable(onDevice.err()));
    QCOMPARE(followed("the first panel on the device"), QString());
    // 0x15 is 21: the byte on this pty shows that --device brought the command to the panel the
    // watch is following.
    QCOMPARE(hexBytes(onDevice.peer().readExpected(1)), hexBytes(bytes({0x15})));
    onDevice.process().terminate();
    QVERIFY(onDevice.process().waitForFinished(kTimeoutMs));
    QCOMPARE(watch.nextLine(), ended);

    // Another device's panel starts and changes: not a line of it.
    QVERIFY(elsewhere.startOn(m_bus->address(), otherDevice));
    QVERIFY2(elsewhere.windowCameUp(), qPrintable(elsewhere.err()));
    // The other panel has to be reachable before the silence of the watch is judged. Otherwise the
    // silence could just mean that this panel had not joined the bus yet.
    QVERIFY2(waitForPanel(m_bus->address(), {QStringLiteral("--device"), otherDevice}),
             qPrintable(elsewhere.err()));
    RUN_CTL(other, m_bus->address(),
            (QStringList{QStringLiteral("--device"), otherDevice, QStringLiteral("volume"),
                         QStringLiteral("-30")}));
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(hexBytes(elsewhere.peer().readExpected(1)), hexBytes(bytes({0x1E})));
    QCOMPARE(watch.extra(), QString());

    // The device's next panel, a process of its own, is followed.
    QVERIFY(onDevice.startOn(m_bus->address(), device));
    QVERIFY2(onDevice.windowCameUp(), qPrintable(onDevice.err()));
    // startOn() writes the settings afresh at each start, so this panel opens at -20 dB although
    // the first one ended at -21, and the same helper fits both.
    QCOMPARE(followed("the next panel on the device"), QString());
    QCOMPARE(watch.process().state(), QProcess::Running);
}

void TestRemoteControl::secondStartOnTheSameDevice()
{
    BusProgram first;
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(first.startOn(m_bus->address(), first.peer().devicePath()));
    QVERIFY2(first.windowCameUp(), qPrintable(first.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));

    // Another name for the same pty: the paths are compared resolved.
    BusProgram second;
    QVERIFY2(second.problem().isEmpty(), qPrintable(second.problem()));
    const QString otherName = QDir(second.root()).filePath(QStringLiteral("same-device"));
    QVERIFY(QFile::link(first.peer().ptyPath(), otherName));
    // What a desktop gives a start from its menu, for the raise it allows.
    second.env().insert(QStringLiteral("XDG_ACTIVATION_TOKEN"),
                        QStringLiteral("token-of-the-start"));
    QVERIFY(second.startOn(m_bus->address(), otherName));
    // A second start on a device that already has a panel counts as done and not as failed: the
    // process asks the first one to come forward and ends by itself with exit code 0.
    QVERIFY2(second.process().waitForFinished(kTimeoutMs), "the second start did not end");
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);

    // It sent nothing (its settings would have sent 0x14) and left its
    // settings file as it was.
    QCOMPARE(hexBytes(first.peer().readFor(100)), QString());
    QCOMPARE(fileContents(second.settingsPath()), kVolume20);
    // The settings file is still the single entry in the folder, so the short-lived second program
    // has added nothing beside it.
    QCOMPARE(QDir(second.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("text.txt")});
    QVERIFY2(second.err().contains(QLatin1String("its window was raised")),
             qPrintable(second.err()));

    QVERIFY(first.running());
    // The request is logged by another process, whose output reaches this one some time after the
    // second program has ended, hence the wait and not a single look.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return first.err().contains(QLatin1String("sonvaro.bus: activate from")); },
                 kTimeoutMs),
             qPrintable(first.err()));
    QVERIFY2(first.err().contains(QLatin1String("with the token token-of-the-start")),
             qPrintable(first.err()));
    // The first still holds the port and answers.
    RUN_CTL(result, m_bus->address(),
            (QStringList{QStringLiteral("volume"), QStringLiteral("-30")}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(hexBytes(first.peer().readExpected(1)), hexBytes(bytes({0x1E})));
}

// The first start of all shows "File not found." before its window: a
// second start meanwhile (the user clicking the menu entry again) still
// finds that panel on the bus and brings its box forward, instead of failing
// on the port the first one holds.
void TestRemoteControl::secondStartWhileTheFirstShowsItsStartupBox()
{
    BusProgram first;
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(first.startOn(m_bus->address(), first.peer().devicePath(), {}, false));
    // The first program stands at its box, so windowCameUp() is not asked here. That sonvaro-ctl
    // gets an answer shows that the bus service is up before the box has been dealt with.
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));
    QVERIFY(first.running());

    BusProgram second;
    QVERIFY2(second.problem().isEmpty(), qPrintable(second.problem()));
    QVERIFY(second.startOn(m_bus->address(), first.peer().devicePath()));
    QVERIFY2(second.process().waitForFinished(kTimeoutMs), "the second start did not end");
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(QTest::qWaitFor(
                 [&] { return first.err().contains(QLatin1String("sonvaro.bus: activate from")); },
                 kTimeoutMs),
             qPrintable(first.err()));
    // The first program must still be there, waiting at its box: being asked to come forward
    // neither answers the box nor ends the program.
    QVERIFY(first.running());
    // Neither panel sent anything: the first had no settings to restore.
    QCOMPARE(hexBytes(first.peer().readFor(100)), QString());
}

void TestRemoteControl::secondStartOnAnotherDevice()
{
    BusProgram first;
    BusProgram second;
    QVERIFY2(first.problem().isEmpty() && second.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(first.startOn(m_bus->address(), first.peer().devicePath()));
    QVERIFY2(first.windowCameUp(), qPrintable(first.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));
    QVERIFY(second.startOn(m_bus->address(), second.peer().devicePath()));
    QVERIFY2(second.windowCameUp(), qPrintable(second.err()));
    const QString secondDevice = QFileInfo(second.peer().devicePath()).absoluteFilePath();
    // The second panel has to be awaited by its device. A plain waitForPanel() would be answered
    // by the first and say nothing about this one.
    QVERIFY2(waitForPanel(m_bus->address(), {QStringLiteral("--device"), secondDevice}),
             qPrintable(second.err()));

    RUN_CTL(list, m_bus->address(), {QStringLiteral("--list")});
    QCOMPARE(list.exitCode, 0);
    const QString firstDevice = QFileInfo(first.peer().devicePath()).absoluteFilePath();
    // Each panel has a bus name made from its process id. The one started first also holds the
    // plain org.sonvaro.panel, shown in brackets after its own name.
    QCOMPARE(list.out,
             QStringLiteral("org.sonvaro.panel.pid%1 (org.sonvaro.panel): connected COM2 %2\n"
                            "org.sonvaro.panel.pid%3: connected COM2 %4\n")
                 .arg(first.process().processId())
                 .arg(firstDevice)
                 .arg(second.process().processId())
                 .arg(secondDevice));

    // Without --device the first answers, with it the one on that device.
    RUN_CTL(toFirst, m_bus->address(), (QStringList{QStringLiteral("left"), QStringLiteral("1")}));
    QCOMPARE(toFirst.exitCode, 0);
    // --device is given ptyPath() where the panel was started with devicePath(), so the match must
    // not depend on how the path is written.
    RUN_CTL(toSecond, m_bus->address(),
            (QStringList{QStringLiteral("--device"), second.peer().ptyPath(),
                         QStringLiteral("left"), QStringLiteral("2")}));
    QCOMPARE(toSecond.exitCode, 0);
    // The two commands use different steps, 1 and 2, so one delivered to the wrong panel would
    // show up as the wrong byte and not merely as a missing one.
    QCOMPARE(hexBytes(first.peer().readExpected(1)), hexBytes(bytes({0x81})));
    QCOMPARE(hexBytes(second.peer().readExpected(1)), hexBytes(bytes({0x82})));
    QVERIFY(first.running());
    QVERIFY(second.running());
}

// When the panel holding org.sonvaro.panel ends, another running one takes
// the name, so a plain sonvaro-ctl still reaches a panel.
void TestRemoteControl::mainNameMovesOn()
{
    BusProgram first;
    BusProgram second;
    QVERIFY2(first.problem().isEmpty() && second.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(first.startOn(m_bus->address(), first.peer().devicePath()));
    QVERIFY2(first.windowCameUp(), qPrintable(first.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));
    // Started after the first has taken its names, because that order settles who holds the shared
    // name and who has to wait for it.
    QVERIFY(second.startOn(m_bus->address(), second.peer().devicePath()));
    QVERIFY2(second.windowCameUp(), qPrintable(second.err()));
    const QString secondDevice = QFileInfo(second.peer().devicePath()).absoluteFilePath();
    QVERIFY2(waitForPanel(m_bus->address(), {QStringLiteral("--device"), secondDevice}),
             qPrintable(second.err()));

    first.process().terminate();
    QVERIFY(first.process().waitForFinished(kTimeoutMs));
    // One try without polling: once the first process has ended, the shared name must already
    // belong to the second, so that a script sees no gap. The device in the state shows which
    // panel answered.
    RUN_CTL(state, m_bus->address(), {QStringLiteral("--json")});
    QCOMPARE(state.err, QString());
    QCOMPARE(state.exitCode, 0);
    QVERIFY2(state.out.contains(QStringLiteral("\"device\":\"%1\"").arg(secondDevice)),
             qPrintable(state.out));
    RUN_CTL(set, m_bus->address(), (QStringList{QStringLiteral("left"), QStringLiteral("3")}));
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(hexBytes(second.peer().readExpected(1)), hexBytes(bytes({0x83})));
    RUN_CTL(list, m_bus->address(), {QStringLiteral("--list")});
    // Now the second process id carries the bracketed name, and the ended panel is no longer
    // listed.
    QCOMPARE(list.out,
             QStringLiteral("org.sonvaro.panel.pid%1 (org.sonvaro.panel): connected COM2 %2\n")
                 .arg(second.process().processId())
                 .arg(secondDevice));
}

void TestRemoteControl::noSessionBus_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no address") << QString();
    // The process id in the folder's name makes sure that no such folder exists by chance, so
    // connecting fails because the path is missing.
    QTest::newRow("a bus that is not there")
        << QStringLiteral("unix:path=%1/gone-bus")
               .arg(QDir::tempPath() + QStringLiteral("/sonvaro-no-such-dir-")
                    + QString::number(QCoreApplication::applicationPid()));
}

void TestRemoteControl::noSessionBus()
{
    QFETCH(QString, address);

    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(panel.startOn(address, panel.peer().devicePath()));
    QVERIFY2(panel.windowCameUp(), qPrintable(panel.err()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return panel.err().contains(QLatin1String("sonvaro.bus: no session bus (")); },
            kTimeoutMs),
        qPrintable(panel.err()));
    // One line in the log for the whole matter: a missing bus is noted once, and nothing else is
    // reported under that category.
    QCOMPARE(panel.err().count(QLatin1String("sonvaro.bus:")), 1);
    // It works as a window: closing it at the session's end saves.
    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(panel.process().exitCode(), 0);
    QCOMPARE(fileContents(panel.settingsPath()), kVolume20);
}

void TestRemoteControl::noPanel_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    // The same sentence for reading, setting, stepping, listing and naming a device: with no panel
    // on the bus, the absence of a panel is reported before anything that is particular to the
    // command.
    const QString none =
        QStringLiteral("sonvaro-ctl: no Sonvaro panel is running on this session bus (start "
                       "sonvaro first)\n");
    QTest::newRow("state") << true << QStringList() << none;
    QTest::newRow("set") << true << QStringList{QStringLiteral("volume"), QStringLiteral("-20")}
                         << none;
    QTest::newRow("step") << true << QStringList{QStringLiteral("volume"), QStringLiteral("up")}
                          << none;
    QTest::newRow("list") << true << QStringList{QStringLiteral("--list")} << none;
    QTest::newRow("a device") << true
                              << QStringList{QStringLiteral("--device"),
                                             QStringLiteral("/dev/ttyUSB0")}
                              << none;
    // Here bus is false, so noPanel runs sonvaro-ctl without an address. The expected text stops
    // at the bracket, which leaves the reason inside it open.
    QTest::newRow("no bus at all")
        << false << QStringList{QStringLiteral("volume"), QStringLiteral("-20")}
        << QStringLiteral("sonvaro-ctl: no session bus (");
}

void TestRemoteControl::noPanel()
{
    QFETCH(bool, bus);
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);

    RUN_CTL(result, bus ? m_bus->address() : QString(), (arguments));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(err), qPrintable(result.err));
    // One line break means one line in all: with no panel there is no usage hint after the
    // message, as the arguments were not at fault.
    QVERIFY2(result.err.count(QLatin1Char('\n')) == 1, qPrintable(result.err));
}

// The in-process panel has a real window with menus and key handling, so this main creates an
// application object with an event loop, unlike the appless one that is enough for plain
// functions.
QTEST_MAIN(TestRemoteControl)
#include "tst_remote_control.moc"
