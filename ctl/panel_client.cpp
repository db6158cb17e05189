// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ctl/panel_client.h"

#include "remote/panel_interface.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <algorithm>

using namespace PanelInterface;

namespace {

// A panel shows a box for a refused byte before it answers; past this the
// call is given up.
constexpr int kCallTimeoutMs = 10000;

// Shared by call() and listPanels(), so a missing panel reads the same whichever way it is
// noticed.
const QString kNoPanel =
    QStringLiteral("no Sonvaro panel is running on this session bus (start sonvaro first)");

}  // namespace

// Does not fail without a session bus; the methods test the connection when they are used.
PanelClient::PanelClient()
    : m_bus(QDBusConnection::sessionBus())
{
}

// The one place where a panel's methods are called; the other calls to a panel build on it. It
// blocks until the answer and turns a D-Bus error into an exit status with a message. The results
// are written only on a reply, and may be null when the caller needs none.
PanelClient::Outcome PanelClient::call(const QString &service, const QString &interface,
                                       const QString &method, const QList<QVariant> &arguments,
                                       QList<QVariant> *results)
{
    if (!m_bus.isConnected())
        return {kFailed, QStringLiteral("no session bus (%1), so no panel to reach")
                             .arg(m_bus.lastError().message())};
    QDBusMessage message = QDBusMessage::createMethodCall(service, QString::fromLatin1(kObjectPath),
                                                          interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = m_bus.call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        if (results)
            *results = answer.arguments();
        return {};
    }
    // A call that timed out arrives here as an error as well, and ends as kFailed.
    const QString name = answer.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return {kFailed, kNoPanel};
    // Kept apart from other failures because main() exits with another status for it and, for a
    // Set, words the message anew with the text the user typed.
    if (name == QLatin1String(kErrorInvalidArgs))
        return {kUsage, answer.errorMessage()};
    // An error without text is shown by its name, so that the reason is not blank.
    return {kFailed, answer.errorMessage().isEmpty() ? name : answer.errorMessage()};
}

// Asks each panel in turn for its whole state. Found panels are appended, so the caller passes an
// empty list.
PanelClient::Outcome PanelClient::listPanels(QList<Listing> &panels)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return {kFailed, QStringLiteral("no session bus (%1), so no panel to reach")
                             .arg(m_bus.lastError().message())};
    const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
    if (!names.isValid())
        return {kFailed, names.error().message()};
    // Empty when nobody holds the main name.
    const QString mainOwner =
        m_bus.interface()->serviceOwner(QString::fromLatin1(kServiceName)).value();
    for (const QString &name : names.value()) {
        if (!isInstanceName(name))
            continue;
        Listing listing;
        listing.name = name;
        // A panel that ended between the list and the call is no panel.
        if (!getAll(name, listing.state).ok())
            continue;
        // Two names belong to one process when their unique owners are equal. Without the test for
        // empty, a panel that ended just now would match a main name nobody holds.
        listing.main = !mainOwner.isEmpty()
                       && m_bus.interface()->serviceOwner(name).value() == mainOwner;
        panels << listing;
    }
    // The main panel first, the others by name.
    std::sort(panels.begin(), panels.end(), [](const Listing &a, const Listing &b) {
        return a.main > b.main || (a.main == b.main && a.name < b.name);
    });
    if (panels.isEmpty())
        return {kFailed, kNoPanel};
    return {};
}

PanelClient::Outcome PanelClient::findPanel(const QString &device, QString &service)
{
    // Nothing is asked here: if no panel holds the main name, the next call() reports it.
    if (device.isEmpty()) {
        service = QString::fromLatin1(kServiceName);
        return {};
    }
    QList<Listing> panels;
    const Outcome listed = listPanels(panels);
    if (!listed.ok())
        return listed;
    // Both paths go through deviceIdentity(), so like is compared with like. The first match wins,
    // which is the main panel if it is among several on one device.
    const QString wanted = deviceIdentity(device);
    for (const Listing &panel : panels) {
        if (deviceIdentity(panel.state.value(QStringLiteral("Device")).toString()) == wanted) {
            service = panel.name;
            return {};
        }
    }
    return {kFailed,
            QStringLiteral("no running panel uses %1 (sonvaro-ctl --list shows the panels)")
                .arg(device)};
}

PanelClient::Outcome PanelClient::getAll(const QString &service, QVariantMap &state)
{
    QList<QVariant> results;
    const Outcome outcome = call(service, QString::fromLatin1(kPropertiesInterface),
                                 QStringLiteral("GetAll"), {QString::fromLatin1(kInterfaceName)},
                                 &results);
    if (!outcome.ok())
        return outcome;
    // constFirst() must not be called on an empty list.
    if (results.isEmpty())
        return {kFailed, QStringLiteral("the panel sent no properties")};
    // The map arrives still marshalled as a QDBusArgument, and qdbus_cast unpacks it. On failure
    // the caller's state is left as it was.
    state = qdbus_cast<QVariantMap>(results.constFirst());
    return {};
}

PanelClient::Outcome PanelClient::set(const QString &service, const QString &property,
                                      const QVariant &value)
{
    // The standard Set method takes its value as a D-Bus variant. Without the QDBusVariant wrapper
    // an int would go out as a plain int and the signature would not match.
    return call(
        service, QString::fromLatin1(kPropertiesInterface), QStringLiteral("Set"),
        {QString::fromLatin1(kInterfaceName), property, QVariant::fromValue(QDBusVariant(value))});
}

PanelClient::Outcome PanelClient::chooseDevice(const QString &service)
{
    return call(service, QString::fromLatin1(kInterfaceName), QStringLiteral("ChooseDevice"), {});
}

// Takes the control's command word, where set() and get() take the property's name. Negative steps
// go down.
PanelClient::Outcome PanelClient::step(const QString &service, const QString &control, int steps)
{
    return call(service, QString::fromLatin1(kInterfaceName), QStringLiteral("Step"),
                {control, steps});
}

PanelClient::Outcome PanelClient::get(const QString &service, const QString &property,
                                      QVariant &value)
{
    QList<QVariant> results;
    const Outcome outcome = call(service, QString::fromLatin1(kPropertiesInterface),
                                 QStringLiteral("Get"),
                                 {QString::fromLatin1(kInterfaceName), property}, &results);
    if (!outcome.ok())
        return outcome;
    if (results.isEmpty())
        return {kFailed, QStringLiteral("the panel sent no value for %1").arg(property)};
    // Get wraps its value in a variant; callers receive the bare value.
    value = results.constFirst().value<QDBusVariant>().variant();
    return {};
}

// For methods whose reply carries nothing the caller needs: only success or the error comes back.
PanelClient::Outcome PanelClient::invoke(const QString &service, const QString &method,
                                         const QList<QVariant> &arguments)
{
    return call(service, QString::fromLatin1(kInterfaceName), method, arguments);
}

// The unique name behind a bus name, or empty when there is no owner or no bus. Watch takes empty
// as "no panel" and compares the rest with the sender of each change.
QString PanelClient::owner(const QString &service)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return QString();
    const QDBusReply<QString> reply = m_bus.interface()->serviceOwner(service);
    return reply.isValid() ? reply.value() : QString();
}
