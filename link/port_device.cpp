#include "port_device.h"

#include <QByteArray>

QString portDevicePath(int comNumber)
{
    const QByteArray name = "SONVARO_COM" + QByteArray::number(comNumber);
    const QString configured = qEnvironmentVariable(name.constData());
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

QString lineSettingsText(int baudRate)
{
    return QStringLiteral("%1 8N1").arg(baudRate);
}
