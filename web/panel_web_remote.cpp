// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/panel_web_remote.h"

#include "core/panel_core.h"
#include "web/pairing_code.h"
#include "web/remote_config_file.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

// Joins the panel's core to the server that phones connect to. Core signals keep the server's
// values, connection, mute and presets up to date, and requests from phones run on the core inside
// guarded(). The switch, port and pairing code live in m_config, read here when there is a path;
// switchOn, switchOff and renewCode change it, save it through remember() and then emit
// stateChanged, so listeners see the finished state.
PanelWebRemote::PanelWebRemote(PanelCore &core, const QString &configPath, QObject *parent)
    : RemoteSwitch(parent)
    , m_core(core)
    , m_configPath(configPath)
{
    if (!m_configPath.isEmpty()) {
        QString problem;
        m_config = readRemoteConfig(m_configPath, problem);
        if (!problem.isEmpty()) {
            m_problem = problem;
            std::fprintf(stderr, "%s: web remote: %s\n",
                         qPrintable(QCoreApplication::applicationName()), qPrintable(problem));
        }
    }
    // The server is given the present state first, since the signals connected below report only
    // later changes.
    for (const ControlInfo &info : controlTable())
        m_server.setValue(info.id, core.value(info.id));
    m_server.setConnected(core.isConnected());
    m_server.setMuted(core.isMuted());
    showPresets();
    connect(&core, &PanelCore::valueChanged, &m_server, &WebRemote::setValue);
    connect(&core, &PanelCore::connectionChanged, &m_server, &WebRemote::setConnected);
    connect(&core, &PanelCore::mutedChanged, &m_server, &WebRemote::setMuted);
    connect(&core, &PanelCore::presetsChanged, this, &PanelWebRemote::showPresets);
    connect(&m_server, &WebRemote::changeRequested, this,
            [this](ControlId id, int value) { m_core.guarded([&] { m_core.change(id, value); }); });
    connect(&m_server, &WebRemote::muteRequested, this,
            [this](bool on) { m_core.guarded([&] { m_core.setMuted(on); }); });
    connect(&m_server, &WebRemote::presetRequested, this, [this](const QString &name) {
        const std::string wanted = name.toStdString();
        // Only a preset the panel lists; a phone names no file of its own.
        const auto &names = m_core.presetNames();
        if (std::find(names.begin(), names.end(), wanted) != names.end())
            m_core.guarded([&] { m_core.loadPreset(wanted); });
    });
    // The count of phones is part of the state shown, so a change in it is reported like a switch.
    connect(&m_server, &WebRemote::liveConnectionCountChanged, this, &PanelWebRemote::stateChanged);
}

void PanelWebRemote::showPresets()
{
    QStringList names;
    for (const std::string &name : m_core.presetNames())
        names.append(QString::fromStdString(name));
    m_server.setPresets(names);
}

// Only a remote that was on when last saved is started; otherwise nothing is touched.
void PanelWebRemote::switchOnIfRemembered()
{
    if (m_config.on)
        switchOn(m_config.port);
}

// The port must lie within 0 to 65535, as the server takes it in 16 bits. On failure the reason
// stays in m_problem until the next switch on or off.
bool PanelWebRemote::switchOn(int port)
{
    m_problem.clear();
    // A code is made only when none is kept, so phones that have the old one can go on using it
    // after an off and on.
    if (m_config.code.empty())
        m_config.code = makePairingCode();
    m_server.setPairingCode(QString::fromStdString(m_config.code));
    QString reason;
    const bool listening = m_server.start(static_cast<quint16>(port), reason);
    // Kept even when the start fails, so port() still gives the one that was tried.
    m_config.port = port;
    if (!listening) {
        m_problem = QStringLiteral("Port %1 cannot be used: %2").arg(port).arg(reason);
        std::fprintf(stderr, "%s: web remote: %s\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(m_problem));
    }
    // A failed start is saved as off, so switchOnIfRemembered will not try it again.
    m_config.on = listening;
    remember();
    emit stateChanged();
    return listening;
}

bool PanelWebRemote::setOn(bool on)
{
    // Already as wanted: no save and no stateChanged. After a failed start isOn() is false, so
    // asking for on tries again.
    if (on == isOn())
        return true;
    if (on)
        return switchOn(port());
    switchOff();
    return true;
}

void PanelWebRemote::switchOff()
{
    m_server.stop();
    m_config.on = false;
    m_problem.clear();
    remember();
    emit stateChanged();
}

// Works while the remote is off too; the new code is then saved for the next switchOn.
void PanelWebRemote::renewCode()
{
    m_config.code = makePairingCode();
    m_server.setPairingCode(QString::fromStdString(m_config.code));
    remember();
    emit stateChanged();
}

bool PanelWebRemote::isOn() const
{
    return m_server.isListening();
}

// While listening the server's own port counts, otherwise the remembered one.
int PanelWebRemote::port() const
{
    return isOn() ? m_server.port() : m_config.port;
}

QString PanelWebRemote::address() const
{
    return isOn() ? m_server.phoneAddress() : QString();
}

void PanelWebRemote::remember()
{
    // Without a path the settings last only as long as this object.
    if (m_configPath.isEmpty())
        return;
    QString problem;
    // A failed save goes to stderr alone; m_problem and the switch stay as they are.
    if (!writeRemoteConfig(m_configPath, m_config, problem)) {
        std::fprintf(stderr, "%s: web remote: %s\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(problem));
    }
}
