// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/panel_service.h"

#include "core/remote_control.h"
#include "remote/panel_interface.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

// Whether the panel is on the session bus, and what reached it from there.
Q_LOGGING_CATEGORY(lcBus, "sonvaro.bus", QtInfoMsg)

using namespace PanelInterface;

namespace {

// A panel that does not answer within this is taken as gone: a second
// start must not hang on a stuck one.
constexpr int kCallTimeoutMs = 2000;

// Qt keeps connections by name for the whole process. start() opens the connection for a given
// busAddress under this name, apart from the shared session bus, and disconnectFromBus() later
// needs the same name to let go of it.
const char *const kTestBusConnection = "sonvaro-panel-bus";

// The interface element of the installed introspection file, which is the
// one description of the interface.
QString interfaceXml()
{
    // The ":/" path is a Qt resource, built into the program. Where it cannot be opened the text
    // stays empty: introspection then shows no interface, but calls still work, since
    // handleMessage() does not look at the text.
    QFile file(QStringLiteral(":/sonvaro/dbus/org.sonvaro.panel.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString xml = QString::fromUtf8(file.readAll());
    const qsizetype begin = xml.indexOf(QLatin1String("<interface "));
    const QLatin1String endTag("</interface>");
    const qsizetype end = xml.lastIndexOf(endTag);
    // Cuts from the opening tag through the end of the last closing tag. With begin at 40 and end
    // at 200, the 12 characters of the tag make the length 200 + 12 - 40 = 172. A missing tag
    // gives -1: begin < 0 catches the first, end < begin the second.
    return begin < 0 || end < begin
               ? QString()
               : xml.mid(begin, end + endTag.size() - begin) + QLatin1Char('\n');
}

// Answers the messages for the panel's path by hand, comparing member and signature itself,
// instead of having Qt match them to slots. It is a child of the RemoteControl it is given, so it
// goes when that is deleted and its reference stays valid until then.
class BusObject : public QDBusVirtualObject
{
public:
    BusObject(RemoteControl &control, std::function<void()> chooseDevice,
              const QDBusConnection &bus)
        : QDBusVirtualObject(&control)
        , m_control(control)
        , m_chooseDevice(std::move(chooseDevice))
        , m_bus(bus)
        , m_xml(interfaceXml())
    {
    }

    QString introspect(const QString &) const override { return m_xml; }

    // True means that a reply has been sent, false leaves it to Qt to answer with an error. Each
    // message must therefore end in exactly one of the two.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString interface = message.interface();
        if (interface == QLatin1String(kPropertiesInterface))
            return handleProperties(message, connection);
        // D-Bus lets a caller leave the interface out of a method call. Such a call is taken as
        // one for the panel's own interface, so a bare "Get" ends as an unknown method there and
        // does not reach the properties.
        if (interface == QLatin1String(kInterfaceName) || interface.isEmpty())
            return handleMethod(message, connection);
        return false;
    }

    // PropertiesChanged has three arguments: the interface, the changed values and the names of
    // properties changed without a value. The last list is empty because the values themselves are
    // sent, so listeners need not ask again.
    void announce(const QVariantMap &changed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                         QString::fromLatin1(kPropertiesInterface),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(kInterfaceName) << changed << QStringList();
        m_bus.send(signal);
    }

private:
    // Returns true whatever happens to the send, so that a handler can end with "return
    // reply(...)" and hand handleMessage() its "handled".
    static bool reply(const QDBusConnection &connection, const QDBusMessage &answer)
    {
        connection.send(answer);
        return true;
    }

    // An empty refusal means that the request was carried out, and is answered with a reply
    // without arguments. Otherwise the caller gets the refusal's own D-Bus error name and text.
    static bool answer(const QDBusConnection &connection, const QDBusMessage &message,
                       const std::optional<RemoteControl::Refusal> &refusal)
    {
        if (refusal)
            return reply(connection,
                         message.createErrorReply(refusal->errorName, refusal->message));
        return reply(connection, message.createReply());
    }

    static bool refuse(const QDBusConnection &connection, const QDBusMessage &message,
                       const char *name, const QString &text)
    {
        return reply(connection, message.createErrorReply(QString::fromLatin1(name), text));
    }

    // The standard Get, GetAll and Set. The branches compare the signature before they read
    // arguments by position: "ss" promises two and "ssv" three, so at(1) and at(2) are in range. A
    // known member with other argument types ends as an unknown method.
    bool handleProperties(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        const QString signature = message.signature();
        const bool ours = !arguments.isEmpty()
                          && arguments.constFirst().toString() == QLatin1String(kInterfaceName);
        // Has to come before state() or value() is read below, so that the reply already holds
        // what the refresh brings in.
        if (ours && (member == QLatin1String("GetAll") || member == QLatin1String("Get")))
            m_control.refreshPresets();
        if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
            // Another interface's name gets an empty map here, whereas Get and Set answer it with
            // an error.
            if (!ours)
                return reply(connection, message.createReply(QVariantMap()));
            return reply(connection, message.createReply(m_control.state()));
        }
        if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
            // A foreign interface and an unknown property both end as nullopt, and so share one
            // error reply.
            const std::optional<QVariant> value = ours ? m_control.value(arguments.at(1).toString())
                                                       : std::nullopt;
            if (!value)
                return refuse(connection, message, kErrorUnknownProperty,
                              QStringLiteral("no property %1").arg(arguments.at(1).toString()));
            // Get has to answer with a D-Bus variant. Without the QDBusVariant around it, an int
            // would go out as a plain "i" where callers expect a "v".
            return reply(connection,
                         message.createReply(QVariant::fromValue(QDBusVariant(*value))));
        }
        if (member == QLatin1String("Set") && signature == QLatin1String("ssv")) {
            if (!ours)
                return refuse(
                    connection, message, kErrorUnknownProperty,
                    QStringLiteral("no interface %1 here").arg(arguments.constFirst().toString()));
            const QString name = arguments.at(1).toString();
            // The "v" argument arrives wrapped in a QDBusVariant; set() is given the value inside
            // it.
            const QVariant value = arguments.at(2).value<QDBusVariant>().variant();
            qCDebug(lcBus).noquote()
                << "set" << name << "to" << value.toString() << "from" << message.service();
            if (const auto refusal = m_control.set(name, value))
                return reply(connection,
                             message.createErrorReply(refusal->errorName, refusal->message));
            return reply(connection, message.createReply());
        }
        return refuse(connection, message, kErrorUnknownMethod,
                      QStringLiteral("no method %1(%2) in %3")
                          .arg(member, signature, QLatin1String(kPropertiesInterface)));
    }

    bool handleMethod(const QDBusMessage &message, const QDBusConnection &connection)
    {
        const QString member = message.member();
        const QString signature = message.signature();
        // The signature "si" guarantees a string and an int, so both at() calls are in range. A
        // call with "su" does not match and falls through to the unknown method at the end.
        if (member == QLatin1String("Step") && signature == QLatin1String("si")) {
            const QList<QVariant> arguments = message.arguments();
            qCDebug(lcBus).noquote() << "step" << arguments.at(0).toString()
                                     << arguments.at(1).toInt() << "from" << message.service();
            if (const auto refusal =
                    m_control.step(arguments.at(0).toString(), arguments.at(1).toInt()))
                return reply(connection,
                             message.createErrorReply(refusal->errorName, refusal->message));
            return reply(connection, message.createReply());
        }
        if (member == QLatin1String("ToggleMute") && signature.isEmpty()) {
            qCDebug(lcBus).noquote() << "toggle mute from" << message.service();
            return answer(connection, message, m_control.toggleMute());
        }
        using PresetMethod =
            std::optional<RemoteControl::Refusal> (RemoteControl::*)(const QString &);
        // These three differ only in the RemoteControl method they call, so one loop handles them.
        // A new method fits in here if it takes one string and returns an optional refusal.
        const std::pair<const char *, PresetMethod> presetMethods[] = {
            {"SavePreset", &RemoteControl::savePreset},
            {"LoadPreset", &RemoteControl::loadPreset},
            {"DeletePreset", &RemoteControl::deletePreset},
        };
        for (const auto &[name, method] : presetMethods) {
            if (member == QLatin1String(name) && signature == QLatin1String("s")) {
                const QString preset = message.arguments().constFirst().toString();
                qCDebug(lcBus).noquote() << name << preset << "from" << message.service();
                return answer(connection, message, (m_control.*method)(preset));
            }
        }
        if (member == QLatin1String("Activate") && signature.isEmpty()) {
            qCDebug(lcBus).noquote() << "activate from" << message.service();
            m_control.activate(QString());
            return reply(connection, message.createReply());
        }
        if (member == QLatin1String("ActivateWithToken") && signature == QLatin1String("s")) {
            const QString token = message.arguments().constFirst().toString();
            qCDebug(lcBus).noquote()
                << "activate from" << message.service()
                << (token.isEmpty() ? QStringLiteral("without a token")
                                    : QStringLiteral("with the token ") + token);
            m_control.activate(token);
            return reply(connection, message.createReply());
        }
        // The reply goes out only after m_chooseDevice returns, and the start that asked waits no
        // longer than kCallTimeoutMs for it. The function must show the chooser and return, not
        // wait for the user's choice.
        if (member == QLatin1String("ChooseDevice") && signature.isEmpty()) {
            qCDebug(lcBus).noquote() << "choose device from" << message.service();
            // The chooser is up, and waits for the user, when this answers.
            if (m_chooseDevice)
                m_chooseDevice();
            return reply(connection, message.createReply());
        }
        return refuse(connection, message, kErrorUnknownMethod,
                      QStringLiteral("no method %1(%2) in %3")
                          .arg(member, signature, QLatin1String(kInterfaceName)));
    }

    RemoteControl &m_control;
    std::function<void()> m_chooseDevice;
    QDBusConnection m_bus;
    QString m_xml;
};

class NoService : public PanelService
{
};

// Owns the RemoteControl and, through it, the BusObject, and holds the bus names for as long as it
// lives. A failed registration leaves it alive but without names, so the panel runs on and other
// starts do not find it.
class BusService : public PanelService
{
public:
    BusService(PanelCore &core, RemoteSwitch &remote,
               std::function<void(const QString &token)> activate,
               std::function<void()> chooseDevice, const QDBusConnection &bus,
               bool ownConnection)
        : m_bus(bus)
        , m_ownConnection(ownConnection)
        , m_control(new RemoteControl(core, remote, std::move(activate)))
        , m_object(new BusObject(*m_control, std::move(chooseDevice), bus))
    {
        // The BusObject is the connection's context, so Qt drops the connection when it is
        // destroyed and the plain pointer in the lambda is not used after that.
        QObject::connect(
            m_control, &RemoteControl::changed, m_object,
            [object = m_object.data()](const QVariantMap &changed) { object->announce(changed); });
        // The object is registered before any name is asked for, so whoever sees a name on the bus
        // finds an object behind it that can answer.
        if (!m_bus.registerVirtualObject(QString::fromLatin1(kObjectPath), m_object)) {
            qCDebug(lcBus).noquote() << "cannot register" << kObjectPath
                                     << "on the session bus:" << m_bus.lastError().message();
            return;
        }
        QDBusConnectionInterface *names = m_bus.interface();
        // Built from the process id, so that several panels can be on the bus side by side.
        // activateRunningPanel() picks out these names to ask each panel for its device.
        m_instance = instanceName(QCoreApplication::applicationPid());
        names->registerService(m_instance, QDBusConnectionInterface::DontQueueService);
        // Queued: when the first panel ends, the next one takes the name over.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owner =
            names->registerService(QString::fromLatin1(kServiceName),
                                   QDBusConnectionInterface::QueueService,
                                   QDBusConnectionInterface::DontAllowReplacement);
        qCDebug(lcBus).noquote() << "on the session bus as" << m_instance
                                 << (owner.isValid()
                                             && owner.value()
                                                    == QDBusConnectionInterface::ServiceRegistered
                                         ? QStringLiteral("and %1").arg(QLatin1String(kServiceName))
                                         : QStringLiteral("(%1 belongs to another panel)")
                                               .arg(QLatin1String(kServiceName)));
    }

    // The object leaves the bus first, so no message reaches it while the rest is taken down. The
    // names are given up explicitly because the shared session connection stays open after this;
    // the queued panel can then take over the common name. Deleting the control deletes the
    // BusObject too. A private connection is closed last, since the steps before still use it.
    ~BusService() override
    {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        if (m_bus.interface()) {
            m_bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
            m_bus.interface()->unregisterService(m_instance);
        }
        delete m_control.data();
        if (m_ownConnection)
            QDBusConnection::disconnectFromBus(m_bus.name());
    }

private:
    QDBusConnection m_bus;
    bool m_ownConnection;
    // Must stay declared before m_object: members are initialised in this order, and the BusObject
    // is built from *m_control.
    QPointer<RemoteControl> m_control;
    QPointer<BusObject> m_object;
    QString m_instance;
};

}  // namespace

PanelService::~PanelService() = default;

// Asks each panel on the bus for its Device property and raises the first that matches and
// answers. It is to be called before start(): afterwards this process would own such a name as
// well and could find itself.
bool PanelService::activateRunningPanel(const QString &device, const QByteArray &token)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return false;
    // Both paths go through deviceIdentity() before they are compared, so the spelling of either
    // one does not decide the match.
    const QString wanted = deviceIdentity(device);
    for (const QString &name : names.value()) {
        if (!isInstanceName(name))
            continue;
        QDBusMessage get = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath),
                                                          QString::fromLatin1(kPropertiesInterface),
                                                          QStringLiteral("Get"));
        get << QString::fromLatin1(kInterfaceName) << QStringLiteral("Device");
        // Blocks without running the event loop. Each panel that does not answer costs up to 2000
        // ms, so three stuck ones delay this start by about 6 seconds.
        const QDBusMessage answer = bus.call(get, QDBus::Block, kCallTimeoutMs);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            continue;
        // Undoes the wrapping of the Get reply: the argument holds a QDBusVariant, and that holds
        // the string.
        const QString theirs =
            answer.arguments().constFirst().value<QDBusVariant>().variant().toString();
        if (deviceIdentity(theirs) != wanted)
            continue;
        QDBusMessage activate = QDBusMessage::createMethodCall(
            name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterfaceName),
            QStringLiteral("ActivateWithToken"));
        activate << QString::fromUtf8(token);
        const QDBusMessage activated = bus.call(activate, QDBus::Block, kCallTimeoutMs);
        // A panel on the same device that fails to answer does not count as found. If no other one
        // matches, the result is false and the start goes on to open the port itself.
        if (activated.type() != QDBusMessage::ReplyMessage)
            continue;
        qCDebug(lcBus).noquote() << QStringLiteral(
                                        "the panel %1 already uses %2; its window was raised "
                                        "and this start ends")
                                        .arg(name, theirs);
        return true;
    }
    return false;
}

// Goes to the holder of the common name, whichever device it uses, and not to the per-process
// names. False on any failure, and the caller then carries on with its own start.
bool PanelService::chooseDeviceOfRunningPanel()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked first because a call to a name without an owner can make the bus start a program
    // installed for that name.
    const QDBusReply<bool> running =
        bus.interface()->isServiceRegistered(QString::fromLatin1(kServiceName));
    if (!running.isValid() || !running.value())
        return false;
    const QDBusMessage choose = QDBusMessage::createMethodCall(
        QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
        QString::fromLatin1(kInterfaceName), QStringLiteral("ChooseDevice"));
    const QDBusMessage answer = bus.call(choose, QDBus::Block, kCallTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return false;
    qCDebug(lcBus).noquote() << "the running panel shows its device chooser; this start ends";
    return true;
}

// The result is not null: without a connection it is a NoService, so callers need no check.
std::unique_ptr<PanelService> PanelService::start(
    PanelCore &core, RemoteSwitch &remote, std::function<void(const QString &token)> activate,
    std::function<void()> chooseDevice, const QString &busAddress)
{
    const bool ownConnection = !busAddress.isEmpty();
    QDBusConnection bus =
        ownConnection
            ? QDBusConnection::connectToBus(busAddress, QString::fromLatin1(kTestBusConnection))
            : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcBus).noquote() << "no session bus (" + bus.lastError().message()
                                        + "); the panel runs without its D-Bus interface";
        // Even a failed connection stays listed under its name in Qt, so it is removed here to
        // free the name for a later start(). The shared session connection is left alone.
        if (ownConnection)
            QDBusConnection::disconnectFromBus(bus.name());
        return std::make_unique<NoService>();
    }
    return std::make_unique<BusService>(core, remote, std::move(activate), std::move(chooseDevice),
                                        bus, ownConnection);
}
