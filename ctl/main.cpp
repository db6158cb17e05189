// sonvaro-ctl: reads and sets the running panel's controls over the session
// bus, follows its changes, and lists the panels.

#include "app_info.h"
#include "ctl/command_words.h"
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

    QCommandLineParser parser;
    const CtlRequest request = parseCtlArguments(QCoreApplication::arguments(), parser);
    switch (request.action) {
    case CtlRequest::Action::Usage: return fail(PanelClient::kUsage, request.usageError);
    case CtlRequest::Action::Help: print(stdout, parser.helpText()); return 0;
    case CtlRequest::Action::Version:
        print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram),
                                                    QStringLiteral(SONVARO_APP_VERSION)));
        return 0;
    default: break;
    }

    PanelClient client;
    if (request.action == CtlRequest::Action::List)
        return listPanels(client, request.json);

    QString service;
    const PanelClient::Outcome found = client.findPanel(request.device, service);
    if (!found.ok())
        return finish(found);

    if (request.action == CtlRequest::Action::ChooseDevice)
        return finish(client.chooseDevice(service));
    if (request.action == CtlRequest::Action::Watch) {
        Watch watch(client, service, request.json);
        const PanelClient::Outcome begun = watch.begin();
        if (!begun.ok())
            return finish(begun);
        return app.exec();
    }
    if (!request.property)
        return showState(client, service, request.json);
    const QString name = QString::fromLatin1(request.property->name);
    if (request.action == CtlRequest::Action::Step)
        return finish(
            client.step(service, QString::fromLatin1(request.property->word), request.steps));
    if (request.action == CtlRequest::Action::Set)
        return finish(client.set(service, name, request.value));
    return showState(client, service, request.json, name);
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
