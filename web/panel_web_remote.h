// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "core/remote_switch.h"
#include "web/remote_config_format.h"
#include "web/web_remote.h"

#include <QString>

class PanelCore;

// The web remote of one panel: the server (web_remote.h) on the panel's core,
// switched on and off as the user chooses, with the choice, the port and the
// pairing code remembered in the configuration folder.
//
// A change from a phone goes to the core as a user's change of that control
// (PanelCore::change, through its guard), so the byte, the window's status
// text and the saved file are those of a user's change; the phones follow
// whatever the core announces, whoever made the change.
class PanelWebRemote : public RemoteSwitch
{
    Q_OBJECT

public:
    // configPath: remote.conf, empty to remember nothing. The remembered
    // choice is read here; switchOnIfRemembered() acts on it.
    PanelWebRemote(PanelCore &core, const QString &configPath, QObject *parent = nullptr);

    // At start: on when the file says so. A problem (the port is taken, the
    // file unusable) is written on stderr and kept for the box.
    void switchOnIfRemembered();
    // On at port, or off, and remembered. A port that cannot be had leaves
    // the remote off, says why on stderr and in problem(), and returns false.
    bool switchOn(int port);
    void switchOff();
    // A new code; phones that had the old one must scan again.
    void renewCode();

    bool setOn(bool on) override;

    bool isOn() const override;
    int port() const;                  // the one listened at, else the remembered one
    QString address() const override;  // to open on a phone; empty while off
    QString problem() const override { return m_problem; }
    WebRemote &server() { return m_server; }

private:
    void remember();
    void showPresets();

    PanelCore &m_core;
    QString m_configPath;
    RemoteConfig m_config;
    WebRemote m_server;
    QString m_problem;
};
