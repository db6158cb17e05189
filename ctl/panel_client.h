// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Calls to the panels on the session bus. Every failure comes back as the
// exit status sonvaro-ctl ends with and a line for stderr.
class PanelClient
{
public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;  // no panel, or it refused
    static constexpr int kUsage = 2;   // a value the panel does not take

    struct Outcome
    {
        int status = kDone;
        QString message;
        bool ok() const { return status == kDone; }
    };

    struct Listing
    {
        QString name;       // the panel's own bus name
        bool main = false;  // it also owns org.sonvaro.panel
        QVariantMap state;
    };

    PanelClient();

    QDBusConnection &bus() { return m_bus; }

    // The bus name to talk to: org.sonvaro.panel, or with a device the
    // panel using it (the paths compared resolved).
    Outcome findPanel(const QString &device, QString &service);
    Outcome listPanels(QList<Listing> &panels);
    Outcome getAll(const QString &service, QVariantMap &state);
    Outcome set(const QString &service, const QString &property, const QVariant &value);
    Outcome step(const QString &service, const QString &control, int steps);
    Outcome get(const QString &service, const QString &property, QVariant &value);
    // A method of the panel's interface: ToggleMute, SavePreset, ...
    Outcome invoke(const QString &service, const QString &method,
                   const QList<QVariant> &arguments = {});
    // The unique name that owns service now; empty when none does.
    QString owner(const QString &service);
    // The panel shows its device chooser; done once it is up.
    Outcome chooseDevice(const QString &service);

private:
    Outcome call(const QString &service, const QString &interface, const QString &method,
                 const QList<QVariant> &arguments, QList<QVariant> *results = nullptr);

    QDBusConnection m_bus;
};
