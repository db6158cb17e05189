// sonvaro-ctl: reads and sets the running panel's controls over the session
// bus, follows its changes, and lists the panels.

#include "app_info.h"
#include "ctl/panel_client.h"
#include "ctl/state_text.h"
#include "remote/panel_interface.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace PanelInterface;

namespace {

const char *const kProgram = "sonvaro-ctl";

const char *const kDescription =
    "Reads and sets the controls of the running Sonvaro panel over the session bus.\n"
    "\n"
    "Commands:\n"
    "  (none)                   print the state, one control a line\n"
    "  CONTROL                  print one control\n"
    "  CONTROL VALUE            set it: volume -20, left 5, bass +4, gain 7.5,\n"
    "                           input 2, loudness on\n"
    "  CONTROL up|down [N]      step it N times (1), as the arrow keys do\n"
    "  watch                    print the state, then a line per change until\n"
    "                           interrupted\n"
    "  choose-device            show the panel's device chooser, to move it to\n"
    "                           another device\n"
    "\n"
    "CONTROL is one of volume, left, right, bass, treble, gain, input, loudness.\n"
    "Exit status: 0 done, 1 no panel or the panel refused (the reason on\n"
    "stderr), 2 a usage error.";

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void printLines(const QStringList &lines)
{
    for (const QString &line : lines)
        print(stdout, line + QLatin1Char('\n'));
}

int fail(int status, const QString &message)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kProgram), message));
    if (status == PanelClient::kUsage)
        print(
            stderr,
            QStringLiteral("Try '%1 --help' for more information.\n").arg(QLatin1String(kProgram)));
    return status;
}

int finish(const PanelClient::Outcome &outcome)
{
    return outcome.ok() ? 0 : fail(outcome.status, outcome.message);
}

// The options stop at the first word that is none, so "volume -20" keeps
// its negative number; --json may follow the command as well.
qsizetype commandStart(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--device"))
            ++i;
        else if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return i;
    }
    return arguments.size();
}

int unknownControl(const QString &word)
{
    return fail(
        PanelClient::kUsage,
        QStringLiteral("unknown control '%1'; the controls are %2").arg(word, writableWords()));
}

// The value as the bus takes it: on and off for Loudness, otherwise a
// number; the panel says which numbers it takes.
bool parseValue(const Property &property, const QString &text, QVariant &value)
{
    if (property.kind == PropertyKind::Loudness) {
        if (text == QLatin1String("on") || text == QLatin1String("true")
            || text == QLatin1String("1"))
            value = true;
        else if (text == QLatin1String("off") || text == QLatin1String("false")
                 || text == QLatin1String("0"))
            value = false;
        else
            return false;
        return true;
    }
    bool ok = false;
    const double number = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return false;
    // Only a number an int holds may be cast to one; the panel refuses the
    // rest (NaN, 1e20) whatever their type.
    const bool whole = std::fabs(number) < 1e9 && number == std::trunc(number);
    if (property.control == ControlId::Gain && property.kind == PropertyKind::Level)
        value = number;
    else if (whole)
        value = static_cast<int>(number);
    else
        value = number;
    return true;
}

int showState(PanelClient &client, const QString &service, bool json,
              const QString &only = QString())
{
    QVariantMap state;
    const PanelClient::Outcome outcome = client.getAll(service, state);
    if (!outcome.ok())
        return finish(outcome);
    if (!only.isEmpty())
        printLines({controlLine(only, state)});
    else if (json)
        printLines({stateJson(state)});
    else
        printLines(stateLines(state));
    return 0;
}

int listPanels(PanelClient &client, bool json)
{
    QList<PanelClient::Listing> panels;
    const PanelClient::Outcome outcome = client.listPanels(panels);
    if (!outcome.ok())
        return finish(outcome);
    for (const PanelClient::Listing &panel : panels) {
        if (json) {
            printLines({stateJson(panel.state)});
            continue;
        }
        const QStringList lines = stateLines(panel.state);
        print(stdout, QStringLiteral("%1%2: %3\n")
                          .arg(panel.name,
                               panel.main ? QStringLiteral(" (") + QLatin1String(kServiceName)
                                                + QLatin1Char(')')
                                          : QString(),
                               lines.constLast()));
    }
    return 0;
}

// Receives the panel's PropertiesChanged and prints them.
class Watch : public QObject
{
    Q_OBJECT

public:
    Watch(PanelClient &client, const QString &service, bool json)
        : m_client(client)
        , m_service(service)
        , m_json(json)
        , m_owner(service, client.bus(), QDBusServiceWatcher::WatchForOwnerChange)
    {
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [] {
            fail(PanelClient::kFailed, QStringLiteral("the panel has ended"));
            QCoreApplication::exit(PanelClient::kFailed);
        });
    }

    // Subscribes before it reads the state, so no change falls in between.
    PanelClient::Outcome begin()
    {
        if (!m_client.bus().connect(m_service, QString::fromLatin1(kObjectPath),
                                    QString::fromLatin1(kPropertiesInterface),
                                    QStringLiteral("PropertiesChanged"), this,
                                    SLOT(onChanged(QDBusMessage))))
            return {PanelClient::kFailed, m_client.bus().lastError().message()};
        const PanelClient::Outcome outcome = m_client.getAll(m_service, m_state);
        if (outcome.ok())
            printLines(m_json ? QStringList{stateJson(m_state)} : stateLines(m_state));
        return outcome;
    }

private slots:
    void onChanged(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String(kInterfaceName))
            return;
        const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
        for (auto it = changed.constBegin(); it != changed.constEnd(); ++it)
            m_state.insert(it.key(), it.value());
        printLines(m_json ? QStringList{stateJson(m_state)} : changedLines(changed, m_state));
    }

private:
    PanelClient &m_client;
    QString m_service;
    bool m_json;
    QDBusServiceWatcher m_owner;
    QVariantMap m_state;
};

}  // namespace

int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(SONVARO_APP_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype start = commandStart(arguments);
    QStringList words;
    bool jsonAfter = false;
    for (qsizetype i = start; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--json"))
            jsonAfter = true;
        else
            words << arguments.at(i);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Talk to the panel that uses the serial device PATH."),
        QStringLiteral("PATH"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Print the state as one JSON object (a line per change with watch)."));
    const QCommandLineOption list(
        QStringLiteral("list"), QStringLiteral("List the running panels: bus name, port, device."));
    parser.addOptions({help, version, device, json, list});
    parser.addPositionalArgument(
        QStringLiteral("command"), QStringLiteral("See Commands above."),
        QStringLiteral("[CONTROL [VALUE | up [N] | down [N]] | watch | choose-device]"));
    if (!parser.parse(arguments.mid(0, start)))
        return fail(PanelClient::kUsage, parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram),
                                                    QStringLiteral(SONVARO_APP_VERSION)));
        return 0;
    }
    const bool asJson = parser.isSet(json) || jsonAfter;
    if (parser.isSet(device) && parser.value(device).isEmpty())
        return fail(PanelClient::kUsage, QStringLiteral("Empty value for '--device'."));

    PanelClient client;
    if (parser.isSet(list)) {
        if (!words.isEmpty())
            return fail(PanelClient::kUsage, QStringLiteral("--list takes no command"));
        return listPanels(client, asJson);
    }

    // Usage errors before the bus is asked anything.
    const Property *property = nullptr;
    const bool watching = !words.isEmpty() && words.constFirst() == QLatin1String("watch");
    const bool choosing = !words.isEmpty() && words.constFirst() == QLatin1String("choose-device");
    int steps = 0;
    QVariant value;
    if (watching || choosing) {
        if (words.size() > 1)
            return fail(PanelClient::kUsage,
                        QStringLiteral("%1 takes no argument").arg(words.constFirst()));
    } else if (!words.isEmpty()) {
        property = findPropertyByWord(words.constFirst());
        if (!property || !property->writable)
            return unknownControl(words.constFirst());
        const bool up = words.size() > 1 && words.at(1) == QLatin1String("up");
        const bool down = words.size() > 1 && words.at(1) == QLatin1String("down");
        if (up || down) {
            if (!isSteppable(*property))
                return fail(PanelClient::kUsage,
                            QStringLiteral("%1 has no steps; up and down take %2")
                                .arg(words.constFirst(), steppableWords()));
            int count = 1;
            bool ok = true;
            if (words.size() > 2)
                count = words.at(2).toInt(&ok);
            if (!ok || count < 1 || words.size() > 3)
                return fail(PanelClient::kUsage,
                            QStringLiteral("%1 %2 takes a number of steps, 1 or more")
                                .arg(words.at(0), words.at(1)));
            steps = up ? count : -count;
        } else if (words.size() == 2) {
            if (!parseValue(*property, words.at(1), value))
                return fail(PanelClient::kUsage,
                            QStringLiteral("%1 cannot be %2: %3")
                                .arg(words.at(0), words.at(1), validValuesText(*property)));
        } else if (words.size() > 2) {
            return fail(PanelClient::kUsage,
                        QStringLiteral("too many arguments for %1").arg(words.constFirst()));
        }
    }

    QString service;
    const PanelClient::Outcome found = client.findPanel(parser.value(device), service);
    if (!found.ok())
        return finish(found);

    if (choosing)
        return finish(client.chooseDevice(service));
    if (watching) {
        Watch watch(client, service, asJson);
        const PanelClient::Outcome begun = watch.begin();
        if (!begun.ok())
            return finish(begun);
        return app.exec();
    }
    if (!property)
        return showState(client, service, asJson);
    const QString name = QString::fromLatin1(property->name);
    if (steps != 0)
        return finish(client.step(service, QString::fromLatin1(property->word), steps));
    if (value.isValid())
        return finish(client.set(service, name, value));
    return showState(client, service, asJson, name);
}

int main(int argc, char *argv[])
{
    const int status = run(argc, argv);
    // Qt's D-Bus thread can still be taking the connection down while the
    // statics of the program are destroyed, and then warns on stderr, where
    // a script reads only our own line. Nothing is left to clean up.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

#include "main.moc"
