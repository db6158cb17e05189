#include "ui/panel_app.h"

#include "link/link_error.h"
#include "link/port_device.h"
#include "ui/Unit1.h"
#include "ui/failure_text.h"
#include "ui/panel_service.h"
#include "ui/session_end.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

std::string kindName(const std::exception &failure)
{
    const char *mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

void showStartupFailure(const std::exception &failure, const void *address)
{
    const std::string module = programFileName().toStdString();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QString::fromStdString(
                        startupFailureText(kindName(failure), module, address, failure.what())),
                    QMessageBox::Ok);
    // No window exists yet: exec() makes a box without a parent modal for
    // the whole application.
    box.exec();
}

}  // namespace

int runPanel(QApplication &app, const QString &settingsDirectory,
             const DeviceChooserOptions &chooser, PortDevices devices)
{
    // Before the window, so that a session ending during the start is not
    // lost either.
    SessionEnd sessionEnd;
    std::string signalError;
    if (!sessionEnd.install(signalError))
        std::fprintf(stderr, "%s: session end without a save: %s\n", qPrintable(programFileName()),
                     signalError.c_str());

    // A start on the device a running panel uses brings that window forward
    // instead of failing on the port it holds.
    if (PanelService::activateRunningPanel(devices.device(2).pathName()))
        return 0;

    std::unique_ptr<TForm1> form;
    // After the window, so it goes first. It starts while the window is
    // being built, so that a second start meets this panel on the bus even
    // while the start-up's box ("File not found.") is still open.
    std::unique_ptr<PanelService> service;
    StartDevice device(chooser, devices);
    while (!form) {
        try {
            device.beforeWindow();
            form = std::make_unique<TForm1>(
                nullptr, settingsDirectory,
                [&service](TForm1 &loaded) { service = PanelService::start(loaded); }, devices);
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
    sessionEnd.attach(form.get());
    if (sessionEnd.hasEnded())
        return sessionEnd.exitStatus();
    form->show();
    return app.exec();
}
