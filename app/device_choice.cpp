// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/device_choice.h"

#include "filename/file_name.h"

#include <QFileInfo>

#include <algorithm>

// Decides when a start asks for port 2's device, and holds what the chooser works on: the listed
// ports, the row selected at first, the last failure and the device that opened. The constructor
// sets the list and the first selection, which preselectCurrent() can move to the current device.
// A path given to use() goes through the opener, whose answer ends up either in the failure fields
// or in m_chosen.
ChooserMoment chooserMoment(bool fromDesktop, bool chooseDevice, DeviceOrigin port2Origin)
{
    // Tested first, so an explicit request brings the chooser up even from a terminal or when an
    // option already names the device.
    if (chooseDevice)
        return ChooserMoment::BeforeOpen;
    if (!fromDesktop)
        return ChooserMoment::Never;
    switch (port2Origin) {
    case DeviceOrigin::Default: return ChooserMoment::BeforeOpen;
    case DeviceOrigin::Remembered:
    case DeviceOrigin::Chosen: return ChooserMoment::OnFailure;
    case DeviceOrigin::Option:
    case DeviceOrigin::Environment: break;
    }
    return ChooserMoment::Never;
}

namespace {

bool sameDevice(const PortListing &port, const QString &path)
{
    if (path == port.device || path == port.stableName)
        return true;
    const QString target = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; without the first test two
    // missing devices would count as the same one.
    return !target.isEmpty() && target == QFileInfo(port.device).canonicalFilePath();
}

}  // namespace

DeviceChoice::DeviceChoice(const QList<PortListing> &ports, const QString &current,
                           const QString &currentFailure, Opener opener)
    : m_ports(ports)
    , m_current(current)
    , m_opener(std::move(opener))
{
    if (!currentFailure.isEmpty()) {
        m_failedDevice = current;
        m_failureReason = currentFailure;
    }
    const auto adapters =
        std::count_if(m_ports.cbegin(), m_ports.cend(),
                      [](const PortListing &port) { return !port.stableName.isEmpty(); });
    // With exactly one adapter, current is not looked at: for ttyS0, ttyS1 and a ttyUSB0 that has
    // a stable name, row 2 is selected even if current is /dev/ttyS1. With none or several, the
    // first row that matches current wins.
    for (int row = 0; row < m_ports.size() && m_preselected < 0; ++row) {
        const PortListing &port = m_ports.at(row);
        if (adapters == 1 ? !port.stableName.isEmpty() : sameDevice(port, current))
            m_preselected = row;
    }
}

void DeviceChoice::preselectCurrent()
{
    // When no row matches, the constructor's selection stays.
    for (int row = 0; row < m_ports.size(); ++row) {
        if (sameDevice(m_ports.at(row), m_current)) {
            m_preselected = row;
            return;
        }
    }
}

QString DeviceChoice::nameOf(const PortListing &port)
{
    return port.stableName.isEmpty() ? port.device : port.stableName;
}

QString DeviceChoice::initialPath() const
{
    return m_preselected >= 0 ? nameOf(m_ports.at(m_preselected)) : m_current;
}

QString DeviceChoice::failureText() const
{
    if (m_failedDevice.isEmpty())
        return {};
    return QStringLiteral("%1 could not be opened: %2").arg(m_failedDevice, m_failureReason);
}

void DeviceChoice::followPlugging(Lister lister, const QByteArray &deviceFolder)
{
    m_lister = std::move(lister);
    m_deviceFolder = deviceFolder;
}

bool DeviceChoice::relist()
{
    if (!m_lister)
        return false;
    QList<PortListing> ports = m_lister();
    const auto same = [](const PortListing &a, const PortListing &b) {
        return a.device == b.device && a.stableName == b.stableName
               && a.description == b.description && a.manufacturer == b.manufacturer
               && a.serialNumber == b.serialNumber && a.usbId == b.usbId;
    };
    // Both ends are passed, so lists of different length differ too; a changed order also counts
    // as a change.
    if (std::equal(ports.cbegin(), ports.cend(), m_ports.cbegin(), m_ports.cend(), same))
        return false;
    m_ports = std::move(ports);
    return true;
}

QString DeviceChoice::failureTextFor(const QString &chosen) const
{
    // Trimmed as in use(), so the path checked is the one that would be tried. An empty field
    // falls through to the last failure.
    const QString device = chosen.trimmed();
    // A link that leads nowhere is an adapter unplugged all the same.
    if (!device.isEmpty()
        && deviceTarget(absoluteDevicePath(fileNameBytes(device), m_deviceFolder)).isEmpty())
        return QStringLiteral("%1 is not there").arg(device);
    return failureText();
}

bool DeviceChoice::use(const QString &path)
{
    const QString device = path.trimmed();
    if (device.isEmpty()) {
        // Worded to fit failureText(): "The device could not be opened: no path given".
        m_failedDevice = QStringLiteral("The device");
        m_failureReason = QStringLiteral("no path given");
        return false;
    }
    const std::optional<QString> failure = m_opener(device);
    if (failure) {
        m_failedDevice = device;
        m_failureReason = *failure;
        return false;
    }
    m_chosen = device;
    return true;
}
