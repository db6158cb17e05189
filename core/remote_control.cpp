// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "core/remote_control.h"

#include "core/panel_core.h"
#include "core/remote_switch.h"
#include "link/tafcomport.h"
#include "protocol/command.h"
#include "remote/panel_interface.h"
#include "settings/preset_name.h"
#include "settings/settings_error.h"

#include <algorithm>

using namespace PanelInterface;

namespace {

QString comName(int comNumber)
{
    return QStringLiteral("COM%1").arg(comNumber);
}

ControlId inputId(int index)
{
    return static_cast<ControlId>(static_cast<int>(ControlId::Input1) + index);
}

}  // namespace

RemoteControl::RemoteControl(PanelCore &core, RemoteSwitch &remote,
                             std::function<void(const QString &token)> activate)
    : QObject(&core)
    , m_core(core)
    , m_remote(remote)
    , m_activate(std::move(activate))
    , m_remoteOn(remote.isOn())
    , m_remoteAddress(remote.address())
{
    m_shown = state();
    // Announced at once, right after the byte and before the window paints
    // the change: a status bar waits for no repaint. The core announces a
    // value once its whole change is made (an input that checking another
    // one unchecks is already 0), so no half-made state goes out; a mute is
    // announced with the Volume that carries it.
    const auto announce = [this] { emitChanges(); };
    connect(&core, &PanelCore::valueChanged, this, announce);
    connect(&core, &PanelCore::connectionChanged, this, announce);
    // The port items change the port and device without touching a value.
    connect(&core, &PanelCore::portChanged, this, announce);
    connect(&core, &PanelCore::presetsChanged, this, announce);
    connect(&remote, &RemoteSwitch::stateChanged, this, [this] {
        m_remoteOn = m_remote.isOn();
        m_remoteAddress = m_remote.address();
        emitChanges();
    });
}

QVariantMap RemoteControl::state() const
{
    QVariantMap values;
    for (const Property &property : properties())
        values.insert(QString::fromLatin1(property.name),
                      *value(QString::fromLatin1(property.name)));
    return values;
}

std::optional<QVariant> RemoteControl::value(const QString &name) const
{
    const Property *property = findProperty(name);
    if (!property)
        return std::nullopt;
    const TAfComPort &link = m_core.link();
    switch (property->kind) {
    case PropertyKind::Level: return levelValue(property->control, m_core.value(property->control));
    case PropertyKind::Input: return m_core.checkedInput() + 1;
    case PropertyKind::Loudness: return m_core.value(ControlId::Loudness) == 1;
    case PropertyKind::Connected: return link.isOpen();
    case PropertyKind::Port: return comName(link.comNumber());
    case PropertyKind::Device: return deviceLocation(link.devicePath());
    case PropertyKind::Muted: return m_core.isMuted();
    case PropertyKind::Presets: {
        QStringList names;
        for (const std::string &preset : m_core.presetNames())
            names << QString::fromStdString(preset);
        return names;
    }
    case PropertyKind::Preset: return QString::fromStdString(m_core.currentPreset());
    case PropertyKind::RemoteEnabled: return m_remoteOn;
    case PropertyKind::RemoteAddress: return m_remoteAddress;
    }
    return std::nullopt;
}

std::optional<RemoteControl::Refusal> RemoteControl::refuseWhileDisconnected() const
{
    const TAfComPort &link = m_core.link();
    // The controls are locked while the link is down; a write from outside
    // is no different from a click on a grey control.
    if (m_core.isConnected())
        return std::nullopt;
    return Refusal{QString::fromLatin1(kErrorDisconnected),
                   QStringLiteral("the panel is disconnected from %1 (%2); connect it in the "
                                  "Configuration menu first")
                       .arg(comName(link.comNumber()), link.devicePath())};
}

std::optional<RemoteControl::Refusal> RemoteControl::set(const QString &name,
                                                         const QVariant &newValue)
{
    const Property *property = findProperty(name);
    if (!property)
        return Refusal{
            QString::fromLatin1(kErrorUnknownProperty),
            QStringLiteral("no property %1; the properties are Volume, Left, Right, Bass, "
                           "Treble, Input, Gain, Loudness, Connected, Port, Device, Muted, "
                           "Presets, Preset, RemoteEnabled and RemoteAddress")
                .arg(name)};
    if (!property->writable)
        return Refusal{QString::fromLatin1(kErrorReadOnly),
                       QStringLiteral("%1 is read-only").arg(name)};

    const auto invalid = [&] {
        return Refusal{QString::fromLatin1(kErrorInvalidArgs),
                       QStringLiteral("%1 cannot be %2: %3")
                           .arg(QString::fromLatin1(property->word), newValue.toString(),
                                validValuesText(*property))};
    };
    // Checked before the link, so a script learns about its value even
    // while the panel is disconnected.
    if (property->kind == PropertyKind::Loudness || property->kind == PropertyKind::Muted
        || property->kind == PropertyKind::RemoteEnabled) {
        if (newValue.typeId() != QMetaType::Bool)
            return invalid();
    } else {
        const std::optional<double> number = numberValue(newValue);
        if (!number)
            return invalid();
        if (property->kind == PropertyKind::Input
            && !(*number == 1 || *number == 2 || *number == 3))
            return invalid();
        if (property->kind == PropertyKind::Level && !controlHasLevel(property->control, *number))
            return invalid();
    }
    // The remote serves the page whatever the link does, as its box does.
    if (property->kind == PropertyKind::RemoteEnabled) {
        if (!m_remote.setOn(newValue.toBool()))
            return Refusal{QString::fromLatin1(kErrorRemotePort), m_remote.problem()};
        return std::nullopt;
    }
    if (auto refusal = refuseWhileDisconnected())
        return refusal;

    m_core.guarded([&] {
        switch (property->kind) {
        case PropertyKind::Level: {
            const ControlId id = property->control;
            const double level = *numberValue(newValue);
            // Bass and treble read 0 dB at two positions; either already
            // shows what was asked for.
            if (controlLevel(id, m_core.value(id)) != level)
                m_core.apply(id, controlPositionForLevel(id, level));
            break;
        }
        case PropertyKind::Input:
            m_core.apply(inputId(static_cast<int>(*numberValue(newValue)) - 1), 1);
            break;
        case PropertyKind::Loudness:
            m_core.apply(ControlId::Loudness, newValue.toBool() ? 1 : 0);
            break;
        case PropertyKind::Muted: m_core.setMuted(newValue.toBool()); break;
        default: break;
        }
    });
    return std::nullopt;
}

std::optional<RemoteControl::Refusal> RemoteControl::step(const QString &control, int steps)
{
    const Property *property = findPropertyByWord(control);
    if (!property)
        property = findProperty(control);
    if (!property || !isSteppable(*property))
        return Refusal{QString::fromLatin1(kErrorInvalidArgs),
                       QStringLiteral("no control %1 to step; the controls are %2")
                           .arg(control, steppableWords())};
    if (auto refusal = refuseWhileDisconnected())
        return refusal;
    const ControlId id = property->control;
    const ControlInfo &row = controlInfo(id);
    // Raising the level is toward the minimum on volume, bass, treble and
    // gain, toward the maximum on left and right.
    const int up = controlLevel(id, row.minimum) > controlLevel(id, row.maximum) ? -1 : 1;
    const int direction = steps > 0 ? up : -up;
    // Wider than int, so that -INT_MIN steps is a count as well.
    const long long count = steps < 0 ? -static_cast<long long>(steps) : steps;
    m_core.guarded([&] {
        for (long long taken = 0; taken < count; ++taken) {
            const int next = m_core.value(id) + direction;
            if (next < row.minimum || next > row.maximum)
                break;
            m_core.apply(id, next);
        }
    });
    return std::nullopt;
}

std::optional<RemoteControl::Refusal> RemoteControl::toggleMute()
{
    if (auto refusal = refuseWhileDisconnected())
        return refusal;
    m_core.guarded([&] { m_core.toggleMute(); });
    return std::nullopt;
}

void RemoteControl::refreshPresets()
{
    m_core.refreshPresets();
}

// A preset's own failures go back to the caller, who asked for it by name;
// a refused byte of a load is the window's error box, as for any change.
std::optional<RemoteControl::Refusal> RemoteControl::presetFailure(
    const QString &name, const std::function<void()> &action)
{
    if (!presetFileName(name.toStdString()))
        return Refusal{QString::fromLatin1(kErrorInvalidArgs),
                       name.isEmpty()
                           ? QStringLiteral("a preset's name cannot be empty")
                           : QStringLiteral("the preset name %1 is too long for a file").arg(name)};
    std::optional<Refusal> refusal;
    m_core.guarded([&] {
        try {
            action();
        } catch (const SettingsError &error) {
            refusal =
                Refusal{QString::fromLatin1(kErrorPresetFile),
                        QStringLiteral("preset %1: %2")
                            .arg(name, QString::fromStdString(PanelCore::failureLine(error)))};
        }
    });
    return refusal;
}

std::optional<RemoteControl::Refusal> RemoteControl::savePreset(const QString &name)
{
    return presetFailure(name, [&] { m_core.savePreset(name.toStdString()); });
}

std::optional<RemoteControl::Refusal> RemoteControl::loadPreset(const QString &name)
{
    m_core.refreshPresets();
    if (!m_core.presetFolder().isEmpty() && presetFileName(name.toStdString())) {
        const auto &names = m_core.presetNames();
        if (std::find(names.begin(), names.end(), name.toStdString()) == names.end())
            return Refusal{
                QString::fromLatin1(kErrorNoPreset),
                QStringLiteral("no preset %1 (sonvaro-ctl preset list shows them)").arg(name)};
    }
    if (auto refusal = refuseWhileDisconnected())
        return refusal;
    return presetFailure(name, [&] { m_core.loadPreset(name.toStdString()); });
}

std::optional<RemoteControl::Refusal> RemoteControl::deletePreset(const QString &name)
{
    m_core.refreshPresets();
    const auto &names = m_core.presetNames();
    if (presetFileName(name.toStdString())
        && std::find(names.begin(), names.end(), name.toStdString()) == names.end())
        return Refusal{
            QString::fromLatin1(kErrorNoPreset),
            QStringLiteral("no preset %1 (sonvaro-ctl preset list shows them)").arg(name)};
    return presetFailure(name, [&] { m_core.deletePreset(name.toStdString()); });
}

void RemoteControl::activate(const QString &token)
{
    if (m_activate)
        m_activate(token);
}

void RemoteControl::emitChanges()
{
    const QVariantMap now = state();
    QVariantMap differences;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (m_shown.value(it.key()) != it.value())
            differences.insert(it.key(), it.value());
    }
    m_shown = now;
    if (!differences.isEmpty())
        emit changed(differences);
}
