// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "link/port_device.h"
#include "link/port_list.h"
#include "ui/device_chooser_model.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// When the device chooser comes up at a start, for port 2.
enum class ChooserMoment {
    Never,
    // Before the port is first opened: --choose-device, or a start from the
    // desktop menu with nothing remembered yet (even when the default opens:
    // on many PCs /dev/ttyS1 opens with nothing behind it).
    BeforeOpen,
    // Only when the remembered device does not open, before the failure box.
    OnFailure,
};

// A start from a terminal (no --xdg-settings) never asks unless told to,
// and a device given on the command line or in the environment is the
// user's answer already.
ChooserMoment chooserMoment(bool fromDesktop, bool chooseDevice, DeviceOrigin port2Origin);

// What the chooser shows and does, without its widgets, so a test can drive
// it. Trying a device goes through the opener, which says why it cannot be
// had or nothing when it opened (and was let go again).
class DeviceChoice : public DeviceChooserModel
{
public:
    using Opener = std::function<std::optional<QString>(const QString &path)>;
    using Lister = std::function<QList<PortListing>()>;

    DeviceChoice(const QList<PortListing> &ports, const QString &current,
                 const QString &currentFailure, Opener opener);

    const QList<PortListing> &ports() const override { return m_ports; }
    // The name the chooser offers for a port: the stable by-id one first.
    static QString nameOf(const PortListing &port);
    QString shownName(const PortListing &port) const override { return nameOf(port); }

    // The only adapter found (a port with a stable name), else the current
    // device when it is in the list; -1 when neither.
    int preselectedRow() const override { return m_preselected; }
    // Selects the current device's row when it is listed, whatever else
    // would have been: for a running panel, whose device is the one in use.
    void preselectCurrent();
    // What the path field holds at first: the preselected port's name, else
    // the current device.
    QString initialPath() const override;

    // The last device that would not open, and the system's words for why;
    // both empty when nothing failed.
    QString failedDevice() const { return m_failedDevice; }
    QString failureReason() const { return m_failureReason; }
    // One sentence for the chooser: "/dev/ttyS1 could not be opened: ...".
    QString failureText() const override;

    // Where relist() finds the devices, and the folder of a name typed
    // without one (PortDevice); without a lister the list stays as given.
    void followPlugging(Lister lister, const QByteArray &deviceFolder);
    bool relist() override;
    // "/dev/serial/by-id/... is not there" while nothing is at chosen.
    QString failureTextFor(const QString &chosen) const override;

    // Tries path; true when it opened, and then chosen() is path.
    bool use(const QString &path) override;
    QString chosen() const override { return m_chosen; }

private:
    QList<PortListing> m_ports;
    QString m_current;
    QString m_failedDevice;
    QString m_failureReason;
    QString m_chosen;
    Opener m_opener;
    Lister m_lister;
    QByteArray m_deviceFolder = QByteArray(kDeviceFolder);
    int m_preselected = -1;
};
