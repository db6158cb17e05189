// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/device_identity.h"

#include "link/port_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString attribute(const QDir &dir, const char *name)
{
    QFile file(dir.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Attributes are one short line; a broken one must not cost a long read.
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Linux names a tty's device in sysfs after the node's own name; a USB
// serial adapter's interface sits below the USB device that carries
// idVendor, idProduct and (where it has one) serial.
class SysfsIdentities : public DeviceIdentitySource
{
public:
    explicit SysfsIdentities(QString byIdDirectory)
        : m_byIdDirectory(std::move(byIdDirectory))
    {
    }

    DeviceIdentity identityOf(const QString &devicePath) const override
    {
        DeviceIdentity identity;
        const QString node = QFileInfo(devicePath).canonicalFilePath();
        if (node.isEmpty())
            return identity;
        identity.byIdName = stableNameOf(node, m_byIdDirectory);
        QString dir =
            QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(QFileInfo(node).fileName()))
                .canonicalFilePath();
        while (!dir.isEmpty() && dir != QLatin1String("/sys") && dir != QLatin1String("/")) {
            const QDir here(dir);
            const QString vendor = attribute(here, "idVendor");
            const QString product = attribute(here, "idProduct");
            if (!vendor.isEmpty() && !product.isEmpty()) {
                identity.usbId = vendor + QLatin1Char(':') + product;
                identity.serialNumber = attribute(here, "serial");
                identity.description =
                    QStringList{attribute(here, "manufacturer"), attribute(here, "product")}
                        .filter(QRegularExpression(QStringLiteral("\\S")))
                        .join(QLatin1Char(' '));
                break;
            }
            dir = QFileInfo(dir).absolutePath();
        }
        return identity;
    }

private:
    QString m_byIdDirectory;
};

}  // namespace

std::unique_ptr<DeviceIdentitySource> systemDeviceIdentities(const QString &byIdDirectory)
{
    return std::make_unique<SysfsIdentities>(byIdDirectory);
}
