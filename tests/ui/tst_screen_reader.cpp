// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The panel as a screen-reader user meets it: the real program on a desktop
// of the test's own (Xvfb, a private session bus, the accessibility bus),
// its tree read through the org.a11y.atspi interfaces as assistive tools
// read it, keys pressed through the accessibility registry, and what Orca
// itself says about the controls.

#include "tests/support/desktop_session.h"
#include "tests/support/panel_program.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// X keysyms, as the registry's synthesizer takes them.
constexpr int kKeyTab = 0xff09;
constexpr int kKeyDown = 0xff54;
constexpr int kKeyEnd = 0xff57;

// AT-SPI state bits.
constexpr int kStateChecked = 4;
constexpr int kStateFocused = 12;

const char *const kRegistry = "org.a11y.atspi.Registry";
const char *const kAccessible = "org.a11y.atspi.Accessible";
const char *const kValue = "org.a11y.atspi.Value";
const char *const kAction = "org.a11y.atspi.Action";
const char *const kRootPath = "/org/a11y/atspi/accessible/root";

struct Node
{
    QString service;
    QString path;
    QString role;
    QString name;
};

// An assistive tool's view of the accessibility bus, through plain D-Bus
// calls. Every call has a short deadline, so a program that stops answering
// fails the test instead of hanging it.
class AtspiClient
{
public:
    explicit AtspiClient(const QString &address)
        : m_name(QUuid::createUuid().toString())
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~AtspiClient() { QDBusConnection::disconnectFromBus(m_name); }

    bool isConnected() const { return m_bus.isConnected(); }
    QString lastError() const { return m_lastError; }

    QVariantList call(const QString &service, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &arguments = {})
    {
        m_lastError.clear();
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_lastError = reply.errorName() + QLatin1Char(' ') + reply.errorMessage();
            return {};
        }
        return reply.arguments();
    }

    QVariant property(const Node &node, const char *interface, const char *name)
    {
        const QVariantList reply = call(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {QString::fromLatin1(interface), QString::fromLatin1(name)});
        return reply.isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(reply.first()).variant();
    }

    bool setProperty(const Node &node, const char *interface, const char *name,
                     const QVariant &value)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        message.setArguments({QString::fromLatin1(interface), QString::fromLatin1(name),
                              QVariant::fromValue(QDBusVariant(value))});
        return m_bus.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    QList<Node> children(const Node &node)
    {
        QList<Node> result;
        const QVariantList reply = call(node.service, node.path, QString::fromLatin1(kAccessible),
                                        QStringLiteral("GetChildren"));
        if (reply.isEmpty())
            return result;
        const QDBusArgument array = reply.first().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            Node child;
            QDBusObjectPath path;
            array.beginStructure();
            array >> child.service >> path;
            array.endStructure();
            child.path = path.path();
            result.append(child);
        }
        array.endArray();
        return result;
    }

    Node described(Node node)
    {
        const QVariantList role = call(node.service, node.path, QString::fromLatin1(kAccessible),
                                       QStringLiteral("GetRoleName"));
        node.role = role.isEmpty() ? QString() : role.first().toString();
        node.name = property(node, kAccessible, "Name").toString();
        return node;
    }

    QList<uint> states(const Node &node)
    {
        const QVariantList reply = call(node.service, node.path, QString::fromLatin1(kAccessible),
                                        QStringLiteral("GetState"));
        QList<uint> words;
        if (!reply.isEmpty())
            reply.first().value<QDBusArgument>() >> words;
        return words;
    }

    bool hasState(const Node &node, int bit)
    {
        const QList<uint> words = states(node);
        return words.size() > bit / 32 && (words.at(bit / 32) >> (bit % 32)) & 1u;
    }

    // The registry's own key synthesizer: a real key press on the display,
    // as the user's keyboard makes it.
    bool pressKey(int keysym)
    {
        call(QString::fromLatin1(kRegistry),
             QStringLiteral("/org/a11y/atspi/registry/deviceeventcontroller"),
             QStringLiteral("org.a11y.atspi.DeviceEventController"),
             QStringLiteral("GenerateKeyboardEvent"),
             {keysym, QString(), uint(3) /* a keysym, pressed and released */});
        return m_lastError.isEmpty();
    }

    // The application called `name` among those the registry knows.
    Node application(const QString &name, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        const Node desktop{QString::fromLatin1(kRegistry), QString::fromLatin1(kRootPath), {}, {}};
        while (!deadline.hasExpired()) {
            for (const Node &app : children(desktop)) {
                if (property(app, kAccessible, "Name").toString() == name)
                    return described(app);
            }
            QThread::msleep(50);
        }
        return {};
    }

    // Every object under `root`, each with its role and name.
    QList<Node> tree(const Node &root)
    {
        QList<Node> all;
        QList<Node> waiting = children(root);
        while (!waiting.isEmpty() && all.size() < 500) {
            const Node node = described(waiting.takeFirst());
            all.append(node);
            waiting += children(node);
        }
        return all;
    }

    // Asks the registry for an event, as a screen reader does: Qt's bridge
    // sends only the events some tool has registered for, and looks again
    // when the registry says that one has.
    bool registerEvent(const QString &event)
    {
        call(QString::fromLatin1(kRegistry), QStringLiteral("/org/a11y/atspi/registry"),
             QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
             {event, QStringList(), QString()});
        return m_lastError.isEmpty();
    }

    // Delivers every object event on the bus to receiver's slot, which takes
    // the QDBusMessage; signals arrive while the event loop runs.
    bool watchObjectEvents(const QString &member, QObject *receiver, const char *slot)
    {
        return m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                             member, receiver, slot);
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    QString m_lastError;
};

// The objects whose value change the panel announced, in order.
class ValueAnnouncements : public QObject
{
    Q_OBJECT

public:
    QStringList paths;

public slots:
    void propertyChanged(const QDBusMessage &message)
    {
        if (message.arguments().value(0).toString() == QLatin1String("accessible-value"))
            paths << message.path();
    }
};

Node find(const QList<Node> &nodes, const QString &role, const QString &name)
{
    for (const Node &node : nodes) {
        if (node.role == role && node.name == name)
            return node;
    }
    return {};
}

// Polls until check() holds or the deadline passes; the last result.
template <typename Check>
bool waitFor(Check check, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (check())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
}

}  // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeOnTheAccessibilityBus();
    void valueChangesAreAnnounced();
    void orcaSpeaksTheControls();

private:
    bool startPanel();
    QString hexSent(int count);

    std::unique_ptr<DesktopSession> m_desktop;
    std::unique_ptr<PanelProgram> m_panel;
    std::unique_ptr<AtspiClient> m_client;
    Node m_app;
};

void TestScreenReader::init()
{
    if (PanelProgram::path().isEmpty())
        QSKIP("SONVARO_BIN_DIR is not set; run the test through ctest");
    m_desktop = std::make_unique<DesktopSession>();
    if (!m_desktop->start())
        QSKIP(qPrintable(QStringLiteral("no desktop to test on: ") + m_desktop->problem()));
    m_client = std::make_unique<AtspiClient>(m_desktop->accessibilityBusAddress());
    QVERIFY2(m_client->isConnected(), "the test cannot reach the accessibility bus");
    QVERIFY(startPanel());
}

void TestScreenReader::cleanup()
{
    m_client.reset();
    // Ended as a session ends it, so it lets go of its port's lock file;
    // a kill would leave the file behind.
    if (m_panel && m_panel->process().state() == QProcess::Running) {
        m_panel->process().terminate();
        m_panel->process().waitForFinished(PanelProgram::kTimeoutMs);
    }
    m_panel.reset();
    m_desktop.reset();
}

// The real program on the desktop, restoring kSavedSettings (volume 20,
// left and right 5, bass +8 dB, treble -8 dB, gain +3.75 dB, input 2,
// Loudness on), with the platform
// accessibility on as a screen reader's session has it.
bool TestScreenReader::startPanel()
{
    m_panel = std::make_unique<PanelProgram>();
    if (!m_panel->problem().isEmpty()) {
        qWarning("%s", qPrintable(m_panel->problem()));
        return false;
    }
    if (!m_panel->writeSettings(kSavedSettings))
        return false;
    QProcessEnvironment env = m_panel->env();
    m_desktop->addDesktopTo(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("SONVARO_COM2"), m_panel->peer().devicePath());
    // Under AddressSanitizer: libxkbcommon-x11, which the xcb platform
    // loads, gives strndup() a buffer of exactly the length it passes, with
    // no terminating zero. C allows that; strict_string_checks does not.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral(":strict_string_checks=0"));
    // A test that dies ends the panel the way a session does, so it lets go
    // of its port and lock file.
    m_panel->process().setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_panel->start({}, env);
    if (!m_panel->windowCameUp(kRestoreBytes)) {
        qWarning("the panel's window did not come up with the restore; it said: %s",
                 qPrintable(m_panel->err()));
        return false;
    }
    m_app = m_client->application(QStringLiteral("sonvaro"), PanelProgram::kTimeoutMs);
    if (m_app.path.isEmpty()) {
        qWarning("the panel never joined the accessibility bus");
        return false;
    }
    return true;
}

QString TestScreenReader::hexSent(int count)
{
    const QByteArray bytes = m_panel->peer().readExpected(count);
    QStringList hex;
    for (const char byte : bytes)
        hex << QString::asprintf("0x%02X", uchar(byte));
    return hex.join(QLatin1Char(' '));
}

void TestScreenReader::treeOnTheAccessibilityBus()
{
    const QList<Node> nodes = m_client->tree(m_app);

    // Sliders: name, and level, scale and step in the unit beside them.
    struct Slider
    {
        const char *name;
        double level, minimum, maximum, step;
        const char *text;
    };
    const Slider sliders[] = {
        {"Volume", -20, -63, 0, 1, "-20 dB"},
        {"Left attenuation", 5, 0, 31, 1, "step 5 of 31"},
        {"Right attenuation", 5, 0, 31, 1, "step 5 of 31"},
        {"Bass", 8, -14, 14, 2, "+8 dB"},
        {"Treble", -8, -14, 14, 2, "-8 dB"},
        {"Input gain", 3.75, 0, 11.25, 3.75, "+3.75 dB"},
    };
    for (const Slider &expected : sliders) {
        const Node slider =
            find(nodes, QStringLiteral("slider"), QString::fromLatin1(expected.name));
        QVERIFY2(!slider.path.isEmpty(), expected.name);
        QCOMPARE(m_client->property(slider, kValue, "CurrentValue").toDouble(), expected.level);
        QCOMPARE(m_client->property(slider, kValue, "MinimumValue").toDouble(), expected.minimum);
        QCOMPARE(m_client->property(slider, kValue, "MaximumValue").toDouble(), expected.maximum);
        QCOMPARE(m_client->property(slider, kValue, "MinimumIncrement").toDouble(), expected.step);
        QCOMPARE(m_client->property(slider, kAccessible, "Description").toString(),
                 QString::fromLatin1(expected.text));
    }

    // The input buttons are radio buttons from the first query on, and
    // Loudness a check box; the restored ones read checked.
    const char *const inputs[] = {"1 Channel", "2 Channel", "3 Channel"};
    for (int i = 0; i < 3; ++i) {
        const Node button =
            find(nodes, QStringLiteral("radio button"), QString::fromLatin1(inputs[i]));
        QVERIFY2(!button.path.isEmpty(), inputs[i]);
        QCOMPARE(m_client->hasState(button, kStateChecked), i == 1);
    }
    const Node loudness = find(nodes, QStringLiteral("check box"), QStringLiteral("Loudness"));
    QVERIFY(!loudness.path.isEmpty());
    QVERIFY(m_client->hasState(loudness, kStateChecked));

    // The status panels, in order, with their texts.
    const Node bar = find(nodes, QStringLiteral("status bar"), QString());
    QVERIFY(!bar.path.isEmpty());
    QStringList panels;
    for (const Node &panel : m_client->children(bar))
        panels << m_client->described(panel).name;
    QCOMPARE(panels, (QStringList{"Status:", "Volume: -20dB", "Bass:  8dB", "Treble: -8dB", ""}));

    // The first control has the focus; a real key moves it one step, and
    // the level read afterwards is the new one.
    const Node volume = find(nodes, QStringLiteral("slider"), QStringLiteral("Volume"));
    QVERIFY(waitFor([&] { return m_client->hasState(volume, kStateFocused); }));
    QVERIFY2(m_client->pressKey(kKeyDown), qPrintable(m_client->lastError()));
    QCOMPARE(hexSent(2), QStringLiteral("0x15 0x15"));
    QCOMPARE(m_client->property(volume, kValue, "CurrentValue").toDouble(), -21.0);
    QCOMPARE(m_client->property(volume, kAccessible, "Description").toString(),
             QStringLiteral("-21 dB"));
    QVERIFY(waitFor([&] {
        return m_client->described(m_client->children(bar).value(1)).name
               == QLatin1String("Volume: -21dB");
    }));

    // An input button pressed through its action is chosen as by a click:
    // input 3 with Loudness on and gain step 2.
    const Node third = find(nodes, QStringLiteral("radio button"), QStringLiteral("3 Channel"));
    const int actions = m_client->property(third, kAction, "NActions").toInt();
    int press = -1;
    for (int i = 0; i < actions && press < 0; ++i) {
        const QVariantList name = m_client->call(third.service, third.path,
                                                 QString::fromLatin1(kAction),
                                                 QStringLiteral("GetName"), {i});
        if (!name.isEmpty() && name.first().toString() == QLatin1String("Press"))
            press = i;
    }
    QVERIFY2(press >= 0, "the input button has no press action");
    m_client->call(third.service, third.path, QString::fromLatin1(kAction),
                   QStringLiteral("DoAction"), {press});
    QCOMPARE(hexSent(1), QStringLiteral("0x52"));
    QVERIFY(m_client->hasState(third, kStateChecked));
    QVERIFY(!m_client->hasState(
        find(nodes, QStringLiteral("radio button"), QStringLiteral("2 Channel")), kStateChecked));

    // A level set through the value interface moves the slider to the
    // nearest position, which sends its byte.
    const Node bass = find(nodes, QStringLiteral("slider"), QStringLiteral("Bass"));
    QVERIFY(m_client->setProperty(bass, kValue, "CurrentValue", 5.2));
    QCOMPARE(hexSent(1), QStringLiteral("0x6C"));
    QCOMPARE(m_client->property(bass, kValue, "CurrentValue").toDouble(), 6.0);
}

// A slider a key moves tells the screen reader so: the bridge sends its
// value change for that slider, and its level is then the new one.
void TestScreenReader::valueChangesAreAnnounced()
{
    const QList<Node> nodes = m_client->tree(m_app);
    ValueAnnouncements announced;
    QVERIFY(m_client->watchObjectEvents(QStringLiteral("PropertyChange"), &announced,
                                        SLOT(propertyChanged(QDBusMessage))));
    QVERIFY2(m_client->registerEvent(QStringLiteral("Object:PropertyChange:AccessibleValue")),
             qPrintable(m_client->lastError()));
    // The registry told the panel before it answered; a call to the panel
    // now comes after the panel has looked at what is registered.
    QCOMPARE(m_client->described(m_app).name, QStringLiteral("sonvaro"));

    // End on each slider, from its restored position.
    struct Slider
    {
        const char *name;
        double level;
        const char *sent;
    };
    const Slider sliders[] = {
        {"Volume", -63, "0x3F 0x3F"},           {"Left attenuation", 31, "0x9F 0x9F"},
        {"Right attenuation", 31, "0xBF 0xBF"}, {"Bass", -14, "0x60 0x60"},
        {"Treble", -14, "0x70 0x70"},           {"Input gain", 0, "0x59 0x59"},
    };
    for (const Slider &expected : sliders) {
        const Node slider =
            find(nodes, QStringLiteral("slider"), QString::fromLatin1(expected.name));
        QVERIFY2(!slider.path.isEmpty(), expected.name);
        m_client->call(slider.service, slider.path, QStringLiteral("org.a11y.atspi.Component"),
                       QStringLiteral("GrabFocus"));
        QVERIFY2(waitFor([&] { return m_client->hasState(slider, kStateFocused); }), expected.name);
        announced.paths.clear();
        QVERIFY2(m_client->pressKey(kKeyEnd), qPrintable(m_client->lastError()));
        QCOMPARE(hexSent(2), QString::fromLatin1(expected.sent));
        QVERIFY2(waitFor([&] { return announced.paths.contains(slider.path); }),
                 qPrintable(QStringLiteral("%1: announced %2")
                                .arg(QString::fromLatin1(expected.name),
                                     announced.paths.join(QStringLiteral(", ")))));
        QCOMPARE(m_client->property(slider, kValue, "CurrentValue").toDouble(), expected.level);
    }
}

// What Orca said, from its debug log: one entry per utterance.
QStringList spokenIn(const QByteArray &log)
{
    QStringList spoken;
    static const QRegularExpression line(QStringLiteral("SPEECH OUTPUT: '(.*)' ?\\{"));
    for (const QByteArray &text : log.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            spoken << match.captured(1);
    }
    return spoken;
}

void TestScreenReader::orcaSpeaksTheControls()
{
    const QString orca = QStandardPaths::findExecutable(QStringLiteral("orca"));
    const QString speechServer =
        QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher"));
    const QString voice = QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_espeak-ng");
    if (orca.isEmpty() || speechServer.isEmpty() || !QFileInfo(voice).isExecutable())
        QSKIP("Orca and its speech are not installed; install the packages orca, speech-dispatcher "
              "and "
              "speech-dispatcher-espeak-ng (scripts/test does)");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("unshare is not installed; install the package util-linux (scripts/test does)");

    // A speech server of the test's own, speaking into ALSA's null device.
    const QString speech = m_desktop->folder(QStringLiteral("speech"));
    const QString config = m_desktop->folder(QStringLiteral("speech/config"));
    QDir().mkpath(config + QStringLiteral("/modules"));
    QFile conf(config + QStringLiteral("/speechd.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("LogLevel 1\n"
               "AudioOutputMethod \"alsa\"\n"
               "AudioALSADevice \"null\"\n"
               "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
               "DefaultModule espeak-ng\n");
    conf.close();
    QFile(config + QStringLiteral("/modules/espeak-ng.conf")).open(QIODevice::WriteOnly);
    const QString socket = speech + QStringLiteral("/socket");
    QProcess speechProcess;
    const auto stopSpeech = qScopeGuard([&] { DesktopSession::stop(speechProcess); });
    speechProcess.setStandardOutputFile(QProcess::nullDevice());
    speechProcess.setStandardErrorFile(QProcess::nullDevice());
    QString problem = m_desktop->startPart(
        speechProcess, speechServer,
        {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0"),
         QStringLiteral("--communication-method"), QStringLiteral("unix_socket"),
         QStringLiteral("--socket-path"), socket, QStringLiteral("--config-dir"), config,
         QStringLiteral("--log-dir"), speech, QStringLiteral("--pid-file"),
         speech + QStringLiteral("/pid")},
        m_desktop->environment());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(waitFor([&] { return QFileInfo::exists(socket); }),
             "speech-dispatcher made no socket");

    // Orca starts on a window whose first control has the focus.
    const Node volume =
        find(m_client->tree(m_app), QStringLiteral("slider"), QStringLiteral("Volume"));
    QVERIFY(waitFor([&] { return m_client->hasState(volume, kStateFocused); }));
    // Orca's log goes to a terminal: written to a file it stays in Orca's
    // buffer, and what was said shows only a few kilobytes later.
    PtyPeer log;
    QVERIFY2(log.isValid(), "no pty for Orca's log (/dev/ptmx)");
    QByteArray logText;
    QProcess orcaProcess;
    const auto stopOrca = qScopeGuard([&] { DesktopSession::stop(orcaProcess); });
    QProcessEnvironment env = m_desktop->environment();
    env.insert(QStringLiteral("SPEECHD_ADDRESS"), QStringLiteral("unix_socket:") + socket);
    orcaProcess.setStandardErrorFile(QProcess::nullDevice());
    // Orca refuses to start beside any other Orca of the same user, whatever
    // its session, bus or home: it looks for one by name among the user's
    // processes (pgrep -u UID -x orca). In a process namespace with a /proc
    // of its own it finds only itself, so runs beside each other never meet;
    // it dies with the namespace's first process when the session stops it.
    problem = m_desktop->startPart(
        orcaProcess, unshare,
        {QStringLiteral("--user"), QStringLiteral("--map-current-user"), QStringLiteral("--pid"),
         QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("--kill-child"),
         orca, QStringLiteral("--user-prefs"), m_desktop->folder(QStringLiteral("orca/prefs")),
         QStringLiteral("--debug"), QStringLiteral("--debug-file"), log.devicePath()},
        env);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Each awaited utterance is looked for after the one before it.
    int heard = 0;
    QStringList spoken;
    const auto hear = [&](const QStringList &words) {
        return waitFor([&] {
                   logText += log.readAvailable();
                   spoken = spokenIn(logText);
                   for (int i = heard; i < spoken.size(); ++i) {
                       if (std::all_of(words.begin(), words.end(), [&](const QString &word) {
                               return spoken.at(i).contains(word);
                           })) {
                           heard = i + 1;
                           return true;
                       }
                   }
                   return orcaProcess.state() != QProcess::Running;
               })
               && orcaProcess.state() == QProcess::Running;
    };
    const auto said = [&] {
        return (QStringLiteral("Orca said: ") + spoken.join(QStringLiteral(" | "))).toUtf8();
    };

    // Orca greets with the window and its focused control.
    if (!hear({QStringLiteral("Volume"), QStringLiteral("slider"), QStringLiteral("-20")}))
        QFAIL(qPrintable(QStringLiteral("%1 (Orca's output: %2)")
                             .arg(QString::fromUtf8(said()),
                                  QString::fromLocal8Bit(orcaProcess.readAllStandardOutput()))));
    QVERIFY(m_client->pressKey(kKeyDown));
    QVERIFY2(hear({QStringLiteral("-21")}), said().constData());
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_client->pressKey(kKeyTab));
    QVERIFY2(hear({QStringLiteral("Bass")}), said().constData());
    QVERIFY2(hear({QStringLiteral("+8 dB")}), said().constData());
    QVERIFY(m_client->pressKey(kKeyTab));
    QVERIFY(m_client->pressKey(kKeyTab));
    QVERIFY2(hear({QStringLiteral("2 Channel")}), said().constData());
    QVERIFY2(hear({QStringLiteral("radio button")}), said().constData());
    QVERIFY(m_client->pressKey(kKeyTab));
    QVERIFY2(hear({QStringLiteral("Loudness"), QStringLiteral("check box")}), said().constData());
    qInfo("%s", said().constData());
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
