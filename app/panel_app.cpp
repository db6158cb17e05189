// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/panel_app.h"

#include "app/desktop_activation.h"
#include "app/device_switch.h"
#include "app/exception_kind.h"
#include "app/panel_service.h"
#include "app/session_end.h"
#include "core/panel_core.h"
#include "link/link_error.h"
#include "link/port_device.h"
#include "link/tafcomport.h"
#include "settings/preset_store.h"
#include "ui/Unit1.h"
#include "ui/failure_text.h"
#include "web/panel_web_remote.h"
#include "web/remote_config_file.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace {

void showStartupFailure(const std::exception &failure, const void *address)
{
    const std::string module = programFileName().toStdString();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QString::fromStdString(startupFailureText(exceptionKindName(failure), module,
                                                              address, failure.what())),
                    QMessageBox::Ok);
    // No window exists yet: exec() makes a box without a parent modal for
    // the whole application.
    box.exec();
}

}  // namespace

int runPanel(QApplication &app, const QString &settingsDirectory,
             const DeviceChooserOptions &chooser, PortDevices devices,
             std::optional<int> webRemotePort, const QByteArray &activationToken)
{
    // Before the window, so that a session ending during the start is not
    // lost either.
    SessionEnd sessionEnd;
    std::string signalError;
    if (!sessionEnd.install(signalError))
        std::fprintf(stderr, "%s: session end without a save: %s\n", qPrintable(programFileName()),
                     signalError.c_str());

    // --choose-device (the desktop entry's "Choose serial device…") while a
    // panel runs is asked of that panel, which moves to the device chosen.
    if (chooser.chooseDevice && PanelService::chooseDeviceOfRunningPanel())
        return 0;
    // A start on the device a running panel uses brings that window forward
    // instead of failing on the port it holds.
    if (PanelService::activateRunningPanel(devices.device(2).pathName(), activationToken))
        return 0;

    PanelCore core(std::make_unique<TAfComPort>(nullptr, devices));
    core.setSettingsDirectory(settingsDirectory);
    core.setPresetFolder(PresetStore::xdgFolder());
    StartDevice device(chooser, devices);
    for (;;) {
        try {
            device.beforeWindow();
            // The chooser may have chosen another device for this start.
            core.link().setPortDevices(devices);
            core.open();
            break;
        } catch (const LinkError &failure) {
            if (device.afterFailure(failure))
                continue;
            showStartupFailure(failure, failure.address());
            return 1;
        } catch (const std::exception &failure) {
            showStartupFailure(failure, nullptr);
            return 1;
        }
    }
    // Before the window's restore, so that a second start meets this panel
    // on the bus even while the start-up's box ("File not found.") is still
    // open.
    // Outlives the window, whose Remote box shows it, and the bus service,
    // which switches it.
    PanelWebRemote webRemote(core, remoteConfigPath());
    TForm1 *window = nullptr;
    DeviceSwitch deviceSwitch(core, chooser, devices);
    const std::unique_ptr<PanelService> service = PanelService::start(
        core, webRemote,
        [&window](const QString &token) {
            if (window)
                bringForwardFor(token.toUtf8(), [&window] { return window->bringForward(); });
        },
        [&window, &deviceSwitch] {
            if (!window)
                return;
            window->bringForward();
            deviceSwitch.show(window);
        });
    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>(core);
    } catch (const std::exception &failure) {
        showStartupFailure(failure, nullptr);
        return 1;
    }
    window = form.get();
    form->load();
    form->setWebRemote(&webRemote);
    // After the restore, so the first phone sees the restored values.
    if (webRemotePort)
        webRemote.switchOn(*webRemotePort < 0 ? webRemote.port() : *webRemotePort);
    else
        webRemote.switchOnIfRemembered();
    sessionEnd.attach(core, form.get());
    if (sessionEnd.hasEnded())
        return sessionEnd.exitStatus();
    form->show();
    return app.exec();
}
