// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/desktop_activation.h"

#include "app/startup_id.h"

#include <QGuiApplication>

QByteArray startActivationToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : token;
}

void bringForwardFor(const QByteArray &token, const std::function<QWidget *()> &bringForward)
{
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // Qt's Wayland window takes the variable out again when it asks.
    if (wayland && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    QWidget *window = bringForward();
    if (!wayland && window && !token.isEmpty())
        useStartupId(window, token);
}
