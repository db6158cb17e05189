// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/device_identity.h"

bool DeviceIdentity::matches(const DeviceIdentity &other) const
{
    if (!usbId.isEmpty())
        return other.usbId == usbId && other.serialNumber == serialNumber;
    return other.byIdName == byIdName;
}

QString DeviceIdentity::text() const
{
    QString text;
    if (!usbId.isEmpty()) {
        text = QStringLiteral("USB ") + usbId;
        if (!serialNumber.isEmpty())
            text += QStringLiteral(", serial number ") + serialNumber;
        if (!description.isEmpty())
            text += QStringLiteral(" (%1)").arg(description);
        return text;
    }
    return byIdName;
}
