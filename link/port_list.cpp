// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

// Lists serial ports from two sources, QSerialPortInfo and the links in a by-id folder, and turns
// the list into text. Canonical paths tie the two together, since a port and a link belong to the
// same device when both resolve to the same path.
QString usbIdOf(const QSerialPortInfo &info)
{
    // Zero padding keeps each half at least four hex digits wide, so vendor 0x403 and product
    // 0x6001 give "0403:6001".
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return {};
    return QStringLiteral("%1:%2")
        .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

}  // namespace

QString stableNameOf(const QString &device, const QString &byIdDirectory)
{
    // A device that does not resolve has an empty canonical path, as a dangling link does. Without
    // the early return the two would match.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir dir(byIdDirectory);
    // Sorted, so a device with two names always shows the same one.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() && entry.canonicalFilePath() == target)
            return entry.absoluteFilePath();
    }
    return {};
}

QList<PortListing> availablePortListings(const QString &byIdDirectory)
{
    QList<PortListing> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortListing port;
        port.device = info.systemLocation();
        port.stableName = stableNameOf(port.device, byIdDirectory);
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.usbId = usbIdOf(info);
        ports.append(port);
    }
    const QDir dir(byIdDirectory);
    // QDir::System is what lets in links to device nodes, which are not regular files. It also
    // lets in broken links, so the loop drops entries with an empty target.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = entry.canonicalFilePath();
        if (!entry.isSymLink() || target.isEmpty())
            continue;
        // The search covers ports added earlier in this loop too, so two links to one unlisted
        // device give one entry, under the name that sorts first.
        const bool listed = std::any_of(ports.cbegin(), ports.cend(), [&](const PortListing &port) {
            return QFileInfo(port.device).canonicalFilePath() == target;
        });
        if (listed)
            continue;
        PortListing port;
        port.device = target;
        port.stableName = entry.absoluteFilePath();
        ports.append(port);
    }
    // The device decides only between equal names, in practice between ports that have none.
    std::sort(ports.begin(), ports.end(), [](const PortListing &a, const PortListing &b) {
        if (a.stableName.isEmpty() != b.stableName.isEmpty())
            return !a.stableName.isEmpty();
        return a.stableName != b.stableName ? a.stableName < b.stableName : a.device < b.device;
    });
    return ports;
}

QString formatPortListings(const QList<PortListing> &ports)
{
    QString text;
    // Labels are padded to 14 characters so the values line up, and an empty property gets no
    // line.
    const auto line = [&text](const char *label, const QString &value) {
        if (!value.isEmpty())
            text += QStringLiteral("  %1 %2\n").arg(QLatin1String(label), value);
    };
    for (const PortListing &port : ports) {
        text += port.device + QLatin1Char('\n');
        line("by-id:        ", port.stableName);
        line("description:  ", port.description);
        line("manufacturer: ", port.manufacturer);
        line("serial number:", port.serialNumber);
        line("USB id:       ", port.usbId);
    }
    return text;
}
