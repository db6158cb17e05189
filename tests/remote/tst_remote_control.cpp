// sonvaro-ctl against a panel on a session bus of the test's own: the bytes
// and status texts its commands give, its refusals, watch, and one panel
// per device with the real program.

#include "app/panel_service.h"
#include "tests/support/file_contents.h"
#include "tests/support/panel_program.h"
#include "tests/support/session_bus.h"
#include "tests/ui/panel_fixture.h"
#include "ui/Unit1.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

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
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;
constexpr int kNoPanel = -1;

QString ctlPath()
{
    return QDir(qEnvironmentVariable("SONVARO_BIN_DIR")).filePath(QStringLiteral("sonvaro-ctl"));
}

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
        ctl.kill();
        ctl.waitForFinished(kTimeoutMs);
        return result;
    }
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
        m_fixture.writeSettings(settings);
        if (!m_fixture.start())
            return false;
        TForm1 *form = m_fixture.form();
        m_service = PanelService::start(
            form->core(), [form] { form->bringForward(); }, {}, m_bus.address());
        // What the restore sent is not the test's business.
        m_fixture.sent();
        return true;
    }

    ~BusPanel() { m_service.reset(); }

    PanelFixture &fixture() { return m_fixture; }
    QString problem() const { return m_fixture.problem(); }
    CtlResult ctl(const QStringList &arguments) { return runCtl(m_bus.address(), arguments); }

private:
    const SessionBus &m_bus;
    PanelFixture m_fixture;
    std::unique_ptr<PanelService> m_service;
};

// Design values but for one: "volume 62" and the like, as a settings file.
QByteArray settingsWith(int index, int value)
{
    QList<QByteArray> values = PanelFixture::designSettings().split('\n');
    values[index] = QByteArray::number(value) + (index < 9 ? "\r" : "");
    return values.join('\n');
}

// Volume 20, so a panel that read it sends 0x14 as soon as its window is built.
const QByteArray kVolume20 = "20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0";

// The real program beside a pty, on the test's bus (or none).
class BusProgram : public PanelProgram
{
public:
    // Without a settings file the start stops at its "File not found." box.
    bool startOn(const QString &busAddress, const QString &device, const QStringList &extra = {},
                 bool withSettings = true)
    {
        if (withSettings
            && !writeFile(QDir(work()).filePath(QStringLiteral("text.txt")), kVolume20))
            return false;
        QProcessEnvironment environment = env();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SONVARO_COM2"), device);
        if (!busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        start(QStringList{QStringLiteral("--verbose")} + extra, environment);
        return process().waitForStarted(kTimeoutMs);
    }

    // The restore's 0x14 came and the window is up.
    bool cameUp() { return peer().readAtLeast(1, kTimeoutMs).startsWith('\x14') && running(); }
    bool running() const { return process().state() == QProcess::Running; }
    QString err() { return m_err += QString::fromLocal8Bit(process().readAllStandardError()); }
    QString settingsFile() const { return QDir(work()).filePath(QStringLiteral("text.txt")); }

private:
    QString m_err;
};

// sonvaro-ctl answers once the panel has taken its names.
bool waitForPanel(const QString &busAddress, const QStringList &arguments = {})
{
    return QTest::qWaitFor([&] { return runCtl(busAddress, arguments).exitCode == 0; }, kTimeoutMs);
}

}  // namespace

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

    void savedFileHoldsARemoteChange();
    void secondStartOnTheSameDevice();
    void secondStartWhileTheFirstShowsItsStartupBox();
    void secondStartOnAnotherDevice();
    void noSessionBus_data();
    void noSessionBus();
    void noPanel_data();
    void noPanel();

private:
    std::unique_ptr<SessionBus> m_bus;
};

void TestRemoteControl::initTestCase()
{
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
    const QStringList designTexts = {window.panel(1), window.panel(2), window.panel(3)};

    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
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
    row("volume down as far as an int goes", settingsWith(0, 62), "volume down 2147483647",
        bytes({0x3F}));
    row("volume up from -20 dB", settingsWith(0, 20), "volume up", bytes({0x13}));
    row("bass up 2 from the middle", design, "bass up 2", bytes({0x6F, 0x6E}));
    row("bass up at +14 dB sends nothing", settingsWith(3, 0), "bass up", QByteArray());
    row("treble down at -14 dB sends nothing", settingsWith(4, 15), "treble down 4", QByteArray());
    row("gain down 5 stops at 0 dB", design, "gain down 5", bytes({0x4C, 0x54, 0x5C}));
    row("gain up at +11.25 dB sends nothing", design, "gain up", QByteArray());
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

    const auto row = [](const char *command, const char *err) {
        QTest::addRow("%s", command)
            << QString::fromLatin1(command).split(QLatin1Char(' ')) << QString::fromLatin1(err);
    };
    // The panel's refusals: it names the valid values.
    row("volume 1", "sonvaro-ctl: volume cannot be 1: volume takes 0 to -63 (dB)");
    row("volume -64", "sonvaro-ctl: volume cannot be -64: volume takes 0 to -63 (dB)");
    row("volume -20.5", "sonvaro-ctl: volume cannot be -20.5: volume takes 0 to -63 (dB)");
    row("volume 1e20", "sonvaro-ctl: volume cannot be 1e+20: volume takes 0 to -63 (dB)");
    row("volume nan", "sonvaro-ctl: volume cannot be nan: volume takes 0 to -63 (dB)");
    row("bass 3", "sonvaro-ctl: bass cannot be 3: bass takes +14 to -14 (dB) in steps of 2");
    row("treble +16",
        "sonvaro-ctl: treble cannot be 16: treble takes +14 to -14 (dB) in steps of 2");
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
    const QList<int> before = window.controlValues();
    const CtlResult result = panelOnBus.ctl(arguments);
    QVERIFY2(result.finished, "sonvaro-ctl did not end within the watchdog's time");
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err.section(QLatin1Char('\n'), 0, 0), err);
    QCOMPARE(hexBytes(window.sent()), QString());
    QCOMPARE(window.controlValues(), before);
    QCOMPARE(window.boxes().count(), 0);
}

void TestRemoteControl::stateInTheWindowsWords()
{
    BusPanel panelOnBus(*m_bus);
    QVERIFY2(panelOnBus.start("20\r\n5\r\n31\r\n3\r\n8\r\n1\r\n0\r\n1\r\n0\r\n1"),
             qPrintable(panelOnBus.problem()));
    PanelFixture &window = panelOnBus.fixture();
    const QString device = QFileInfo(window.peer().devicePath()).absoluteFilePath();

    const CtlResult lines = panelOnBus.ctl({});
    QVERIFY(lines.finished);
    QCOMPARE(lines.exitCode, 0);
    QCOMPARE(lines.out,
             QStringLiteral("volume -20 dB\nleft step 5 of 31\nright step 31 of 31\nbass +8 dB\n"
                            "treble 0 dB\ninput 2\ngain +7.5 dB\nloudness on\nconnected COM2 %1\n")
                 .arg(device));
    const CtlResult json = panelOnBus.ctl({QStringLiteral("--json")});
    QVERIFY(json.finished);
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(
        json.out,
        QStringLiteral("{\"bass\":8,\"connected\":true,\"device\":\"%1\",\"gain\":7.5,\"input\":2,"
                       "\"left\":5,\"loudness\":true,\"port\":\"COM2\",\"right\":31,\"treble\":0,"
                       "\"volume\":-20}\n")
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
    const auto read = [&] { return out += QString::fromLocal8Bit(watch.readAllStandardOutput()); };
    // The state comes first, once the watch is listening.
    QVERIFY2(QTest::qWaitFor([&] { return read().contains(first); }, kTimeoutMs), qPrintable(out));
    out.clear();

    TTrackBar *volume = window.trackBar(1);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Down);
    COMPARE_SENT(window, bytes({0x01, 0x01}));
    QVERIFY2(QTest::qWaitFor([&] { return read().endsWith(change); }, kTimeoutMs), qPrintable(out));
    // The key's press and release moved the slider once: one change.
    QCOMPARE(out.count(QLatin1Char('\n')), 1);
    QVERIFY2(QTest::qWaitFor([&] { return read().count(QLatin1Char('\n')) > 1; }, 200) == false,
             qPrintable(out));

    // The link going down is a change too.
    out.clear();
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

    const CtlResult state = panelOnBus.ctl({QStringLiteral("--json")});
    QVERIFY(state.finished);
    QVERIFY2(state.out.contains(QLatin1String("\"connected\":false")), qPrintable(state.out));

    // Connected again, the same write goes through.
    window.menuItem("COM11")->trigger();
    QCOMPARE(window.panel(0), QStringLiteral("Connected"));
    const CtlResult accepted = panelOnBus.ctl(arguments);
    QVERIFY(accepted.finished);
    QCOMPARE(accepted.exitCode, 0);
    QCOMPARE(window.sent().size(), 1);
}

// What other D-Bus clients (gdbus, dbus-send, a status bar's own code) meet.
void TestRemoteControl::busRefusals_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString panel = QStringLiteral("org.sonvaro.panel");
    const auto set = [&](const char *property, const QVariant &value) {
        return QVariantList{panel, QString::fromLatin1(property),
                            QVariant::fromValue(QDBusVariant(value))};
    };
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("Volume as a string")
        << properties << QStringLiteral("Set") << set("Volume", QStringLiteral("-20")) << invalid;
    QTest::newRow("Volume as a double between steps")
        << properties << QStringLiteral("Set") << set("Volume", -2.5) << invalid;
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
    QDBusConnection client =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("test-client"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("test-client")); });
    QVERIFY2(client.isConnected(), qPrintable(client.lastError().message()));

    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.sonvaro.panel"),
                                                       QStringLiteral("/org/sonvaro/panel"),
                                                       interface, method);
    call.setArguments(arguments);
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
    const qsizetype end = installed.indexOf(QLatin1String("</interface>")) + 12;
    QVERIFY(begin > 0 && end > begin);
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
    const QRegularExpression property(QStringLiteral("<property name=\"(\\w+)\" type=\"(\\w)\""));
    for (auto match = property.globalMatch(installed); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        declared << m.captured(1);
        const QVariant value = values.value(m.captured(1));
        const QString signature =
            QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
        QCOMPARE(signature, m.captured(2));
    }
    QStringList names = values.keys();
    declared.sort();
    names.sort();
    QCOMPARE(names, declared);
}

// --- the real program ---------------------------------------------------------

void TestRemoteControl::savedFileHoldsARemoteChange()
{
    BusProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(panel.startOn(m_bus->address(), panel.peer().devicePath()));
    QVERIFY2(panel.cameUp(), qPrintable(panel.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(panel.err()));

    RUN_CTL(result, m_bus->address(), (QStringList{QStringLiteral("bass"), QStringLiteral("-4")}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(hexBytes(panel.peer().readExpected(1)), hexBytes(bytes({0x65})));

    // The end of a session saves the way closing the window does.
    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(panel.process().exitCode(), 0);
    QCOMPARE(fileContents(panel.settingsFile()),
             QByteArray("20\r\n0\r\n0\r\n10\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0"));
    // Its names went with it.
    RUN_CTL(after, m_bus->address(), {});
    QCOMPARE(after.exitCode, 1);
}

void TestRemoteControl::secondStartOnTheSameDevice()
{
    BusProgram first;
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY(first.startOn(m_bus->address(), first.peer().devicePath()));
    QVERIFY2(first.cameUp(), qPrintable(first.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));

    // Another name for the same pty: the paths are compared resolved.
    BusProgram second;
    QVERIFY2(second.problem().isEmpty(), qPrintable(second.problem()));
    const QString otherName = QDir(second.root()).filePath(QStringLiteral("same-device"));
    QVERIFY(QFile::link(first.peer().ptyPath(), otherName));
    QVERIFY(second.startOn(m_bus->address(), otherName));
    QVERIFY2(second.process().waitForFinished(kTimeoutMs), "the second start did not end");
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);

    // It sent nothing (its settings would have sent 0x14) and left its
    // settings file as it was.
    QCOMPARE(hexBytes(first.peer().readFor(100)), QString());
    QCOMPARE(fileContents(second.settingsFile()), kVolume20);
    QCOMPARE(QDir(second.work()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("text.txt")});
    QVERIFY2(second.err().contains(QLatin1String("its window was raised")),
             qPrintable(second.err()));

    QVERIFY(first.running());
    QVERIFY2(QTest::qWaitFor(
                 [&] { return first.err().contains(QLatin1String("sonvaro.bus: activate from")); },
                 kTimeoutMs),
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
    QVERIFY2(first.cameUp(), qPrintable(first.err()));
    QVERIFY2(waitForPanel(m_bus->address()), qPrintable(first.err()));
    QVERIFY(second.startOn(m_bus->address(), second.peer().devicePath()));
    QVERIFY2(second.cameUp(), qPrintable(second.err()));
    const QString secondDevice = QFileInfo(second.peer().devicePath()).absoluteFilePath();
    QVERIFY2(waitForPanel(m_bus->address(), {QStringLiteral("--device"), secondDevice}),
             qPrintable(second.err()));

    RUN_CTL(list, m_bus->address(), {QStringLiteral("--list")});
    QCOMPARE(list.exitCode, 0);
    const QString firstDevice = QFileInfo(first.peer().devicePath()).absoluteFilePath();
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
    RUN_CTL(toSecond, m_bus->address(),
            (QStringList{QStringLiteral("--device"), second.peer().ptyPath(),
                         QStringLiteral("left"), QStringLiteral("2")}));
    QCOMPARE(toSecond.exitCode, 0);
    QCOMPARE(hexBytes(first.peer().readExpected(1)), hexBytes(bytes({0x81})));
    QCOMPARE(hexBytes(second.peer().readExpected(1)), hexBytes(bytes({0x82})));
    QVERIFY(first.running());
    QVERIFY(second.running());
}

void TestRemoteControl::noSessionBus_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no address") << QString();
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
    QVERIFY2(panel.cameUp(), qPrintable(panel.err()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return panel.err().contains(QLatin1String("sonvaro.bus: no session bus (")); },
            kTimeoutMs),
        qPrintable(panel.err()));
    QCOMPARE(panel.err().count(QLatin1String("sonvaro.bus:")), 1);
    // It works as a window: closing it at the session's end saves.
    panel.process().terminate();
    QVERIFY(panel.process().waitForFinished(kTimeoutMs));
    QCOMPARE(panel.process().exitCode(), 0);
    QCOMPARE(fileContents(panel.settingsFile()), kVolume20);
}

void TestRemoteControl::noPanel_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    const QString none =
        QStringLiteral("sonvaro-ctl: no Sonvaro panel is running on this session bus (start "
                       "sonvaro first)\n");
    QTest::newRow("state") << true << QStringList() << none;
    QTest::newRow("set") << true << QStringList{QStringLiteral("volume"), QStringLiteral("-20")}
                         << none;
    QTest::newRow("step") << true << QStringList{QStringLiteral("volume"), QStringLiteral("up")}
                          << none;
    QTest::newRow("watch") << true << QStringList{QStringLiteral("watch")} << none;
    QTest::newRow("list") << true << QStringList{QStringLiteral("--list")} << none;
    QTest::newRow("a device") << true
                              << QStringList{QStringLiteral("--device"),
                                             QStringLiteral("/dev/ttyUSB0")}
                              << none;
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
    QVERIFY2(result.err.count(QLatin1Char('\n')) == 1, qPrintable(result.err));
}

QTEST_MAIN(TestRemoteControl)
#include "tst_remote_control.moc"
