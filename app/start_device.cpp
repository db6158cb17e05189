// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/start_device.h"

#include "app/device_list_follower.h"
#include "link/tafcomport.h"
#include "settings/device_choice_file.h"
#include "ui/device_chooser.h"

#include "filename/file_name.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace {

// Settles which device port 2 uses at start by opening candidates as a trial and, where the start
// options call for it, showing a modal chooser. beforeWindow runs first and afterFailure follows
// if the window's own open fails; both go through choose, which tries a picked device on a copy of
// the port devices. An accepted pick is written to the shared PortDevices, then to the choices
// file. Giving up is kept in m_gaveUp and rules out further asking.
constexpr int kChoosablePort = 2;

QString reasonOf(const LinkError &failure)
{
    // A LinkError may carry no reason; its full message then keeps the text from being empty.
    return QString::fromStdString(failure.reason().empty() ? failure.what() : failure.reason());
}

}  // namespace

std::optional<QString> tryPortDevice(PortDevices devices, int comNumber, const QString &path)
{
    devices.setChosen(comNumber, fileNameBytes(path));
    std::optional<QString> failure;
    try {
        // The probe lives only inside the try block, so it is destroyed before the result is
        // returned and does not hold the device when the window's link opens it.
        TAfComPort probe(nullptr, devices);
        probe.setComNumber(comNumber);
        probe.open();
    } catch (const LinkError &error) {
        failure = reasonOf(error);
    } catch (const std::exception &error) {
        // Called from the chooser's button: nothing may unwind into Qt.
        failure = QString::fromLocal8Bit(error.what());
    }
    return failure;
}

StartDevice::StartDevice(const DeviceChooserOptions &options, PortDevices &devices)
    : m_options(options)
    , m_devices(devices)
    , m_moment(chooserMoment(options.fromDesktop, options.chooseDevice,
                             devices.device(kChoosablePort).origin()))
{
}

void StartDevice::beforeWindow()
{
    if (m_moment != ChooserMoment::BeforeOpen)
        return;
    // Set before anything can throw or return, so a device picked here that then fails in the
    // window brings the chooser up again through afterFailure.
    m_moment = ChooserMoment::OnFailure;
    // The current device is tried first, so the chooser can say why it
    // does not open, and giving up can go on with it when it does.
    std::optional<LinkError> currentFailure;
    try {
        TAfComPort probe(nullptr, m_devices);
        probe.setComNumber(kChoosablePort);
        probe.open();
    } catch (const LinkError &failure) {
        currentFailure = failure;
    }
    // choose runs first whether or not the current device opened. Giving up returns quietly when
    // it did open, and otherwise falls through to the throw.
    if (choose(currentFailure ? reasonOf(*currentFailure) : QString()) || !currentFailure)
        return;
    throw *currentFailure;
}

bool StartDevice::afterFailure(const LinkError &failure)
{
    if (m_moment != ChooserMoment::OnFailure || m_gaveUp)
        return false;
    return choose(reasonOf(failure));
}

bool StartDevice::choose(const QString &currentFailure)
{
    DeviceChoice choice(
        availablePortListings(m_options.byIdDirectory), m_devices.device(kChoosablePort).pathName(),
        currentFailure,
        [this](const QString &path) { return tryPortDevice(m_devices, kChoosablePort, path); });
    DeviceChooser chooser(choice);
    followPlugging(choice, chooser, m_options.byIdDirectory, m_devices.deviceFolder());
    if (chooser.exec() != QDialog::Accepted) {
        m_gaveUp = true;
        return false;
    }
    // Reached only on acceptance, so a cancelled chooser leaves m_devices as it was.
    m_devices.setChosen(kChoosablePort, fileNameBytes(choice.chosen()));
    remember(choice.chosen());
    return true;
}

void StartDevice::remember(const QString &device)
{
    // The remembered device is updated only after a successful write, keeping it in step with the
    // file.
    if (rememberPortDevice(m_options.choicesFile, device))
        m_devices.setRemembered(kChoosablePort, fileNameBytes(device));
}

bool rememberPortDevice(const QString &choicesFile, const QString &device)
{
    const QString program = QCoreApplication::applicationName();
    if (!canRememberDevice(device.toStdString())) {
        std::fprintf(
            stderr,
            "%s: %s is used but not remembered: the configuration file cannot hold its name\n",
            qPrintable(program), qPrintable(device));
        return false;
    }
    QString problem;
    // A file the panel cannot read holds no choice worth keeping beside
    // this one; it is replaced whole.
    DeviceChoices choices = readDeviceChoices(choicesFile, problem);
    choices.setDevice(kChoosablePort, fileNameBytes(device).toStdString());
    if (writeDeviceChoices(choicesFile, choices, problem))
        return true;
    std::fprintf(stderr, "%s: %s is used but not remembered: %s\n", qPrintable(program),
                 qPrintable(device), qPrintable(problem));
    return false;
}
