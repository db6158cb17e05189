// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "link/device_identity.h"

#include <QMap>
#include <QString>

#include <memory>

// What the system would say of each device path, as a test sets it: the
// link's identity source for tests that plug another device in at a path. A
// path not in the table is unknown, as a pty is to the system.
class IdentityTable : public DeviceIdentitySource
{
public:
    explicit IdentityTable(std::shared_ptr<QMap<QString, DeviceIdentity>> table)
        : m_table(std::move(table))
    {
    }
    DeviceIdentity identityOf(const QString &devicePath) const override
    {
        return m_table->value(devicePath);
    }

private:
    std::shared_ptr<QMap<QString, DeviceIdentity>> m_table;
};

inline DeviceIdentity usbAdapter(const QString &usbId, const QString &serialNumber,
                                 const QString &description = QString())
{
    DeviceIdentity identity;
    identity.usbId = usbId;
    identity.serialNumber = serialNumber;
    identity.description = description;
    return identity;
}
