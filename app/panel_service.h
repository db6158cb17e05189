// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class PanelCore;
class RemoteSwitch;

// The panel on the user's session bus: the interface of
// data/dbus/org.sonvaro.panel.xml under the bus name org.sonvaro.panel
// (the first panel's) and a name of each panel's own, so scripts, volume
// keys and status bars reach the panel (core/remote_control.h), and a second
// start on the same device brings the running window forward instead.
// Only the user who owns the session bus reaches it: that is the bus's own
// rule. Where there is no session bus (or no D-Bus at all on the system)
// the panel runs without it and says so in the category "sonvaro.bus".
class PanelService
{
public:
    virtual ~PanelService();

    // True when a panel already running on the same device (the paths
    // resolved) was found and asked to raise its window, passing on the
    // token the desktop gave this start (desktop_activation.h); this start
    // should then end without touching the port.
    static bool activateRunningPanel(const QString &device, const QByteArray &token);

    // True when a panel runs for this user (org.sonvaro.panel) and now shows
    // its device chooser: a start with --choose-device then ends.
    static bool chooseDeviceOfRunningPanel();

    // Serves the core and the web remote's switch on the session bus, or on
    // the bus at busAddress when one is given; `activate` brings the window
    // forward for the token of the start that asked (empty without one),
    // `chooseDevice` shows the running panel's device chooser. Both objects
    // must outlive the result. Never fails: without a bus the result does
    // nothing.
    static std::unique_ptr<PanelService> start(PanelCore &core, RemoteSwitch &remote,
                                               std::function<void(const QString &token)> activate,
                                               std::function<void()> chooseDevice = {},
                                               const QString &busAddress = QString());

protected:
    PanelService() = default;
};
