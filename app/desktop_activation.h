// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>

#include <functional>

class QWidget;

// A desktop lets a window come forward over the user's work only for a
// start the user made, and says so with a token in that start's
// environment: XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID (the
// startup notification id) on X11. A second start that finds the panel
// already running passes its token on, and the running panel hands it to
// the desktop with the window it raises.

// This start's token. Read before the application object exists: Qt's X11
// platform takes DESKTOP_STARTUP_ID out of the environment when it
// connects, for the first window of its own start.
QByteArray startActivationToken();

// Runs bringForward, which returns the window it brought forward, as the
// start that carried token asked. On Wayland Qt hands the variable to the
// compositor with its next request to activate, so it is set before. On
// X11 the window gets the startup id as its _NET_STARTUP_ID, is activated
// with the time of the user's action the id carries, and the startup
// sequence, whose own window never came, is ended.
void bringForwardFor(const QByteArray &token, const std::function<QWidget *()> &bringForward);
