#pragma once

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
    // resolved) was found and asked to raise its window; this start should
    // then end without touching the port.
    static bool activateRunningPanel(const QString &device);

    // Serves the core and the web remote's switch on the session bus, or on
    // the bus at busAddress when one is given; `activate` brings the window
    // forward. Both must outlive the result. Never fails: without a bus the
    // result does nothing.
    static std::unique_ptr<PanelService> start(PanelCore &core, RemoteSwitch &remote,
                                               std::function<void()> activate,
                                               const QString &busAddress = QString());

protected:
    PanelService() = default;
};
