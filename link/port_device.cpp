#include "port_device.h"

#include "file_name.h"

#include <QByteArray>
#include <QHash>

#include <climits>
#include <cstdlib>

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
    const QString configured = fileNameFromBytes(qgetenv(name.constData()));
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

QString lineSettingsText(int baudRate)
{
    return QStringLiteral("%1 8N1").arg(baudRate);
}

QString serialPortName(const QString &devicePath)
{
    const QByteArray bytes = fileNameBytes(devicePath);
    if (QString::fromUtf8(bytes) == devicePath)
        return devicePath;
    char resolved[PATH_MAX];
    if (::realpath(bytes.constData(), resolved))
        return fileNameFromBytes(QByteArray(resolved));
    return devicePath;
}

void setPortDevice(int comNumber, const QString &path)
{
    if (path.isEmpty())
        portOverrides().remove(comNumber);
    else
        portOverrides().insert(comNumber, path);
}
