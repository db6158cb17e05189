// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "ui/device_chooser_model.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DeviceChooser;
}

// The small window that picks port 2's device: the serial devices found,
// why the current one did not open, a field to type a path, and buttons to
// use the device or give up. "Use" tries the device through the choice and
// stays open with the reason when it fails; exec() returns Accepted once a
// device opened, Rejected when the user gave up (Esc, the close box).
class DeviceChooser : public QDialog
{
    Q_OBJECT

public:
    explicit DeviceChooser(DeviceChooserModel &choice, QWidget *parent = nullptr);
    ~DeviceChooser() override;

    // A device came or went: the list is read again, the selection and the
    // typed path stay, and the failure line says when the device in the path
    // field is not there.
    void followDevices();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initConnections();
    void fillDevices();
    void addDeviceItems();
    void showFailure(const QString &text);
    void useTypedDevice();
    void traceShown() const;

    std::unique_ptr<Ui::DeviceChooser> ui;
    DeviceChooserModel &m_choice;
};
