// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/command_line.h"
#include "app/desktop_activation.h"
#include "app/panel_app.h"
#include "main/start_hooks.h"
#include "ui/accessibility.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any widget can exist, so a screen reader never meets a control
    // without the panel's own description of it.
    installAccessibility();
    // Before the application object, which needs a display.
    StartOptions options;
    applyStartHooks(options);
    if (const std::optional<int> status = handleCommandLine(argc, argv, options))
        return *status;
    // Before the application object, which takes the X11 one away.
    const QByteArray activationToken = startActivationToken();
    QApplication app(argc, argv);
    installStartHooks(app);
    return runPanel(app, options.settingsDirectory, options.chooser, options.devices,
                    options.webRemotePort, activationToken);
}
