// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace PanelInterface;

namespace {

const char *const kProgram = "sonvaro-ctl";

// The flush matters for watch: stdout into a pipe is block buffered, and a reader would otherwise
// get the changes late and in lumps.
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

// Hands status back unchanged, so a caller can report and return in one statement; only kUsage
// adds the pointer to --help.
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

// Reads all properties even for a single control, because controlLine() picks its line from the
// full state. The argument only is a property name, not the word typed by the user; empty means
// the whole state.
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
    // The client reports an empty list as a failure, so at least one panel is printed here.
    for (const PanelClient::Listing &panel : panels) {
        if (json) {
            printLines({stateJson(panel.state)});
            continue;
        }
        const QStringList lines = stateLines(panel.state);
        // The three-argument arg() fills all places in one pass, so a percent sign inside a name
        // or state line is not taken for a placeholder.
        print(stdout, QStringLiteral("%1%2: %3\n")
                          .arg(panel.name,
                               panel.main ? QStringLiteral(" (") + QLatin1String(kServiceName)
                                                + QLatin1Char(')')
                                          : QString(),
                               lines.constLast()));
    }
    return 0;
}

int listPresets(PanelClient &client, const QString &service, bool json)
{
    QVariant names;
    const PanelClient::Outcome outcome = client.get(service, QStringLiteral("Presets"), names);
    if (!outcome.ok())
        return finish(outcome);
    const QStringList list = names.toStringList();
    if (json)
        printLines({QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact))});
    else
        printLines(list);
    return 0;
}

// Follows a panel for as long as sonvaro-ctl runs: the state when it
// appears, each change as it is announced, a line when it goes, and the same
// again for the next one. Without a device it is whichever panel holds
// org.sonvaro.panel; with one, the panel using that device (the paths
// compared resolved), which a status bar for one of several processors
// needs: the next panel on the device is another process with a bus name of
// its own. It learns of panels from the bus's NameOwnerChanged alone, so
// nothing runs while nothing changes.
class Watch : public QObject
{
    Q_OBJECT

public:
    Watch(PanelClient &client, const QString &service, const QString &device, bool json)
        : m_client(client)
        , m_service(service)
        , m_device(device)
        , m_json(json)
        // With a device every panel's own name is watched: they all lie in
        // the namespace of the main name.
        , m_owner(device.isEmpty() ? service : QString::fromLatin1(kServiceName) + QLatin1Char('*'),
                  client.bus(), QDBusServiceWatcher::WatchForOwnerChange)
    {
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &name, const QString &, const QString &newOwner) {
                    if (m_device.isEmpty())
                        follow(newOwner);
                    else
                        ownerChangedOnDevice(name, newOwner);
                });
    }

    // The subscriptions come before the first look, so no panel and no
    // change can fall in between.
    PanelClient::Outcome begin()
    {
        if (!m_client.bus().isConnected())
            return {PanelClient::kFailed,
                    QStringLiteral("no session bus (%1), so no panel to reach")
                        .arg(m_client.bus().lastError().message())};
        if (!m_device.isEmpty()) {
            if (!lookForThePanelOnTheDevice())
                follow(QString());
            return {};
        }
        if (!subscribe(m_service))
            return {PanelClient::kFailed, m_client.bus().lastError().message()};
        follow(m_client.owner(m_service));
        return {};
    }

private slots:
    void onChanged(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (m_current.isEmpty() || message.service() != m_current || arguments.size() < 2
            || arguments.at(0).toString() != QLatin1String(kInterfaceName))
            return;
        const QVariantMap announced = qdbus_cast<QVariantMap>(arguments.at(1));
        // Only what differs from what was printed: a panel that announced
        // a value twice, or a change already in the state read at the
        // start, is not printed again.
        QVariantMap changed;
        for (auto it = announced.constBegin(); it != announced.constEnd(); ++it) {
            if (m_state.value(it.key()) != it.value())
                changed.insert(it.key(), it.value());
            m_state.insert(it.key(), it.value());
        }
        if (changed.isEmpty())
            return;
        printLines(m_json ? QStringList{stateJson(m_state, running(true))}
                          : changedLines(changed, m_state));
    }

private:
    static QJsonObject running(bool value) { return {{QStringLiteral("running"), value}}; }

    bool subscribe(const QString &service)
    {
        return m_client.bus().connect(
            service, QString::fromLatin1(kObjectPath), QString::fromLatin1(kPropertiesInterface),
            QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QDBusMessage)));
    }
    void unsubscribe(const QString &service)
    {
        m_client.bus().disconnect(
            service, QString::fromLatin1(kObjectPath), QString::fromLatin1(kPropertiesInterface),
            QStringLiteral("PropertiesChanged"), this, SLOT(onChanged(QDBusMessage)));
    }

    void follow(const QString &owner)
    {
        if (owner == m_current && !owner.isEmpty())
            return;
        const bool hadOne = !m_current.isEmpty();
        m_current = owner;
        m_state.clear();
        if (!owner.isEmpty()) {
            // Asked of the unique name: a panel that took the name over
            // since is the next owner change, not this one's state.
            if (m_client.getAll(owner, m_state).ok()) {
                printLines(m_json ? QStringList{stateJson(m_state, running(true))}
                                  : stateLines(m_state));
                return;
            }
            // Gone before it answered: its owner change is on its way.
            m_current.clear();
            return;
        }
        if (m_json)
            printLines(
                {QString::fromUtf8(QJsonDocument(running(false)).toJson(QJsonDocument::Compact))});
        else if (hadOne)
            printLines({QStringLiteral("the panel has ended; waiting for the next one")});
        else if (m_device.isEmpty())
            printLines({QStringLiteral("no panel is running; waiting for one")});
        else
            printLines({QStringLiteral("no panel is running on %1; waiting for one")
                            .arg(deviceLocation(m_device))});
    }

    // A panel's own name came or went.
    void ownerChangedOnDevice(const QString &name, const QString &newOwner)
    {
        if (!isInstanceName(name))
            return;
        if (name == m_instance) {
            if (newOwner.isEmpty())
                stopFollowing();
            return;
        }
        if (!newOwner.isEmpty() && m_instance.isEmpty() && usesTheDevice(name))
            startFollowing(name);
    }

    bool usesTheDevice(const QString &name)
    {
        QVariant device;
        return m_client.get(name, QStringLiteral("Device"), device).ok()
               && deviceIdentity(device.toString()) == deviceIdentity(m_device);
    }

    void startFollowing(const QString &name)
    {
        m_instance = name;
        subscribe(name);
        follow(m_client.owner(name));
        if (m_current.isEmpty()) {
            // It ended while it was asked; another may be on the device.
            unsubscribe(name);
            m_instance.clear();
            (void)lookForThePanelOnTheDevice();
        }
    }

    void stopFollowing()
    {
        unsubscribe(m_instance);
        m_instance.clear();
        follow(QString());
        // One that started meanwhile announced itself while this one was
        // still followed.
        (void)lookForThePanelOnTheDevice();
    }

    // True when a panel on the device was found and is followed now.
    [[nodiscard]] bool lookForThePanelOnTheDevice()
    {
        QList<PanelClient::Listing> panels;
        // None at all is no failure here: the watch waits for one.
        (void)m_client.listPanels(panels);
        const QString wanted = deviceIdentity(m_device);
        for (const PanelClient::Listing &panel : panels) {
            if (deviceIdentity(panel.state.value(QStringLiteral("Device")).toString()) == wanted) {
                startFollowing(panel.name);
                return !m_instance.isEmpty();
            }
        }
        return false;
    }

    PanelClient &m_client;
    QString m_service;
    QString m_device;  // as the user gave it; empty: the main name's panel
    bool m_json;
    QDBusServiceWatcher m_owner;
    QString m_instance;  // with a device, the followed panel's own name
    QString m_current;   // the unique name of the panel followed
    // Last known state: filled by begin(), then kept current by onChanged().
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

    if (request.action == CtlRequest::Action::Watch) {
        Watch watch(client, QString::fromLatin1(kServiceName), request.device, request.json);
        const PanelClient::Outcome begun = watch.begin();
        if (!begun.ok())
            return finish(begun);
        // Only a signal or a closed pipe ends it (SIGPIPE's own default).
        return app.exec();
    }

    QString service;
    const PanelClient::Outcome found = client.findPanel(request.device, service);
    if (!found.ok())
        return finish(found);
    switch (request.action) {
    case CtlRequest::Action::ChooseDevice: return finish(client.chooseDevice(service));
    case CtlRequest::Action::ToggleMute:
        return finish(client.invoke(service, QStringLiteral("ToggleMute")));
    case CtlRequest::Action::Mute:
    case CtlRequest::Action::Unmute:
        return finish(client.set(service, QStringLiteral("Muted"),
                                 request.action == CtlRequest::Action::Mute));
    case CtlRequest::Action::PresetList: return listPresets(client, service, request.json);
    case CtlRequest::Action::PresetSave:
        return finish(client.invoke(service, QStringLiteral("SavePreset"), {request.presetName}));
    case CtlRequest::Action::PresetLoad:
        return finish(client.invoke(service, QStringLiteral("LoadPreset"), {request.presetName}));
    case CtlRequest::Action::PresetDelete:
        return finish(client.invoke(service, QStringLiteral("DeletePreset"), {request.presetName}));
    default: break;
    }
    if (!request.property)
        return showState(client, service, request.json);
    const QString name = QString::fromLatin1(request.property->name);
    if (request.action == CtlRequest::Action::Step)
        return finish(
            client.step(service, QString::fromLatin1(request.property->word), request.steps));
    if (request.action == CtlRequest::Action::Set) {
        PanelClient::Outcome outcome = client.set(service, name, request.value);
        // The panel names the number it was given; the user reads best what
        // they typed ("+15", not "15").
        if (outcome.status == PanelClient::kUsage)
            outcome.message = QStringLiteral("%1 cannot be %2: %3")
                                  .arg(QString::fromLatin1(request.property->word),
                                       request.typedValue, validValuesText(*request.property));
        return finish(outcome);
    }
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
    // _Exit() runs no static destructors and need not flush stdio, hence the two flushes before
    // it.
    std::_Exit(status);
}

#include "main.moc"
