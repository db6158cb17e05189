// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class PanelCore;
class RemoteSwitch;

// The panel's controls as the session-bus interface shows them
// (remote/panel_interface.h), without the bus: values in the unit of each
// scale, writes that set a value the way the program sets one, and one
// changed() for whatever changed, whoever changed it.
//
// A write goes to the core through its guard, so the byte, the window's
// status text and the saved file are the ones a user's change gives, and a
// refused byte is reported as a window's handler reports it. The web remote
// is switched the way its box switches it.
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    struct Refusal
    {
        QString errorName;  // a D-Bus error name
        QString message;
    };

    // `activate` brings the panel's window forward, for a start that the
    // desktop gave `token` (empty when it gave none).
    RemoteControl(PanelCore &core, RemoteSwitch &remote,
                  std::function<void(const QString &token)> activate);

    QVariantMap state() const;
    std::optional<QVariant> value(const QString &property) const;
    std::optional<Refusal> set(const QString &property, const QVariant &value);
    std::optional<Refusal> step(const QString &control, int steps);
    std::optional<Refusal> toggleMute();
    std::optional<Refusal> savePreset(const QString &name);
    std::optional<Refusal> loadPreset(const QString &name);
    std::optional<Refusal> deletePreset(const QString &name);
    // A preset file copied in by hand shows on the next look.
    void refreshPresets();
    void activate(const QString &token);

signals:
    // The properties whose values differ from the last changed(), with their
    // new values.
    void changed(const QVariantMap &properties);

private:
    std::optional<Refusal> refuseWhileDisconnected() const;
    std::optional<Refusal> presetFailure(const QString &name, const std::function<void()> &action);
    void emitChanges();

    PanelCore &m_core;
    RemoteSwitch &m_remote;
    std::function<void(const QString &token)> m_activate;
    // As the remote last announced itself: every change of a level builds
    // the whole state, and the address would cost a look at the machine's
    // network interfaces each time.
    bool m_remoteOn = false;
    QString m_remoteAddress;
    QVariantMap m_shown;
};
