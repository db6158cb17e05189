#include "port_device.h"

#include <QByteArray>
#include <QHash>

namespace {

QHash<int, QString> &portOverrides()
{
    static QHash<int, QString> overrides;
    return overrides;
}

} // namespace

QString portDevicePath(int comNumber)
{
    const QString given = portOverrides().value(comNumber);
    if (!given.isEmpty())
        return given;
    const QByteArray name = "SONVARO_COM" + QByteArray::number(comNumber);
    const QString configured = qEnvironmentVariable(name.constData());
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

void setPortDevice(int comNumber, const QString &path)
{
    if (path.isEmpty())
        portOverrides().remove(comNumber);
    else
        portOverrides().insert(comNumber, path);
}
