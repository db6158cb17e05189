// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ctl/state_text.h"

#include "remote/panel_interface.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace PanelInterface;

namespace {

// Keys missing from `state` do not fail: Connected reads as false, Port and Device as empty text,
// so an empty map gives "disconnected" followed by two spaces.
QString connectionLine(const QVariantMap &state)
{
    // The three values go into one arg() call, which fills all places in a single pass; with
    // chained calls, a "%1" inside a device path would be taken for a place to fill.
    return QStringLiteral("%1 %2 %3")
        .arg(state.value(QStringLiteral("Connected")).toBool() ? QStringLiteral("connected")
                                                               : QStringLiteral("disconnected"),
             state.value(QStringLiteral("Port")).toString(),
             state.value(QStringLiteral("Device")).toString());
}

bool isConnectionProperty(const Property &property)
{
    return property.kind == PropertyKind::Connected || property.kind == PropertyKind::Port
           || property.kind == PropertyKind::Device;
}

// "remote off", or "remote on" with the address a phone opens.
QString remoteLine(const QVariantMap &state)
{
    if (!state.value(QStringLiteral("RemoteEnabled")).toBool())
        return QStringLiteral("remote off");
    // The address is appended as it stands; when `state` has none, the line ends in a blank after
    // "on".
    return QStringLiteral("remote on ") + state.value(QStringLiteral("RemoteAddress")).toString();
}

bool isRemoteProperty(const Property &property)
{
    return property.kind == PropertyKind::RemoteEnabled
           || property.kind == PropertyKind::RemoteAddress;
}

}  // namespace

// `name` is matched against the property names, not the words printed. An unknown name gives a
// null string. Any property of the remote or connection group gives that group's whole line, so
// asking for Port also shows Connected and Device.
QString controlLine(const QString &name, const QVariantMap &state)
{
    const Property *property = findProperty(name);
    if (!property)
        return QString();
    const QVariant value = state.value(name);
    const QString word = QString::fromLatin1(property->word) + QLatin1Char(' ');
    switch (property->kind) {
    case PropertyKind::Level: {
        // The level is first turned into a control position and the text made from that, so the
        // line shows the position's text, not the raw number. A missing value counts as 0.0.
        const int position = controlPositionForLevel(property->control, value.toDouble());
        return word + QString::fromStdString(controlLevelText(property->control, position));
    }
    case PropertyKind::Input:
        // A missing value or one that is no number also converts to 0 and shows as "none".
        return word
               + (value.toInt() == 0 ? QStringLiteral("none") : QString::number(value.toInt()));
    case PropertyKind::Loudness:
        return word + (value.toBool() ? QStringLiteral("on") : QStringLiteral("off"));
    case PropertyKind::Muted:
        return QStringLiteral("mute ")
               + (value.toBool() ? QStringLiteral("on") : QStringLiteral("off"));
    case PropertyKind::Presets:
        return word
               + (value.toStringList().isEmpty() ? QStringLiteral("none")
                                                 : value.toStringList().join(QStringLiteral(", ")));
    case PropertyKind::Preset:
        return word + (value.toString().isEmpty() ? QStringLiteral("none") : value.toString());
    case PropertyKind::RemoteEnabled:
    case PropertyKind::RemoteAddress: return remoteLine(state);
    // Connected, Port and Device end here, as would a new kind without its own case.
    default: return connectionLine(state);
    }
}

QStringList stateLines(const QVariantMap &state)
{
    QStringList lines;
    for (const Property &property : properties()) {
        if (!isConnectionProperty(property) && !isRemoteProperty(property))
            lines << controlLine(QString::fromLatin1(property.name), state);
    }
    // The connection last: --list shows that line alone.
    lines << remoteLine(state) << connectionLine(state);
    return lines;
}

// Values come from `state` alone, so it must already hold the changes. Keys of `changed` that are
// not in properties() are ignored.
QStringList changedLines(const QVariantMap &changed, const QVariantMap &state)
{
    QStringList lines;
    // Flags, so that a group gives one line however many of its members changed: Port and Device
    // together add a single connection line, after the controls.
    bool connection = false;
    bool remote = false;
    for (const Property &property : properties()) {
        if (!changed.contains(QString::fromLatin1(property.name)))
            continue;
        if (isConnectionProperty(property))
            connection = true;
        else if (isRemoteProperty(property))
            remote = true;
        else
            lines << controlLine(QString::fromLatin1(property.name), state);
    }
    if (remote)
        lines << remoteLine(state);
    if (connection)
        lines << connectionLine(state);
    return lines;
}

QString stateJson(const QVariantMap &state, const QJsonObject &extra)
{
    QJsonObject object = extra;
    for (const Property &property : properties()) {
        const QVariant value = state.value(QString::fromLatin1(property.name));
        // Looked up by name but stored by word. A property absent from `state` becomes null, and
        // one whose word is also a key of `extra` replaces that member.
        object.insert(QString::fromLatin1(property.word), QJsonValue::fromVariant(value));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
