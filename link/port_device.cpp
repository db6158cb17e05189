/*
 * Decides which device path stands for a COM port number and where that path came from. The
 * setters fill three maps that live as long as the process, one for each origin that can be set;
 * the environment is read afresh at each lookup and the default is computed. portDevice() tries
 * the sources in turn and the first non-empty path wins, so a setter takes effect at the next
 * lookup.
 */
#include "link/port_device.h"

#include "filename/file_name.h"

#include <QByteArray>
#include <QHash>

#include <climits>
#include <cstdlib>

namespace {

// Returns a reference to the map itself, which is how setGiven() changes it. Callers here pass
// only Chosen, Option or Remembered; another origin would land in the options.
QHash<int, QString> &given(DeviceOrigin origin)
{
    static QHash<int, QString> chosen;
    static QHash<int, QString> options;
    static QHash<int, QString> remembered;
    switch (origin) {
    case DeviceOrigin::Chosen: return chosen;
    case DeviceOrigin::Remembered: return remembered;
    default: return options;
    }
}

void setGiven(DeviceOrigin origin, int comNumber, const QString &path)
{
    if (path.isEmpty())
        given(origin).remove(comNumber);
    else
        given(origin).insert(comNumber, path);
}

QByteArray environmentName(int comNumber)
{
    return "SONVARO_COM" + QByteArray::number(comNumber);
}

}  // namespace

PortDevice portDevice(int comNumber)
{
    for (DeviceOrigin origin : {DeviceOrigin::Chosen, DeviceOrigin::Option}) {
        const QString path = given(origin).value(comNumber);
        if (!path.isEmpty())
            return {path, origin};
    }
    // The variable is decoded from its raw bytes, so a path that is not valid UTF-8 can still be
    // named. Unset and empty both fall through to the remembered device.
    const QString configured = fileNameFromBytes(qgetenv(environmentName(comNumber).constData()));
    if (!configured.isEmpty())
        return {configured, DeviceOrigin::Environment};
    const QString remembered = given(DeviceOrigin::Remembered).value(comNumber);
    if (!remembered.isEmpty())
        return {remembered, DeviceOrigin::Remembered};
    return {defaultPortDevice(comNumber), DeviceOrigin::Default};
}

QString portDevicePath(int comNumber)
{
    return portDevice(comNumber).path;
}

QString defaultPortDevice(int comNumber)
{
    // For tests of the whole program only: a folder of their own whose
    // ttyS0 and ttyS1 stand in for the on-board ports.
    QString folder = qEnvironmentVariable("SONVARO_TEST_DEFAULT_DEVICE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral("/dev");
    // COM numbers start at 1 and ttyS numbers at 0, so COM2 is ttyS1.
    return QStringLiteral("%1/ttyS%2").arg(folder).arg(comNumber - 1);
}

QString deviceOriginText(int comNumber, DeviceOrigin origin)
{
    switch (origin) {
    case DeviceOrigin::Chosen: return QStringLiteral("chosen at this start");
    case DeviceOrigin::Option: return QStringLiteral("--com%1").arg(comNumber);
    case DeviceOrigin::Environment: return QString::fromLatin1(environmentName(comNumber));
    case DeviceOrigin::Remembered: return QStringLiteral("the remembered choice");
    case DeviceOrigin::Default: break;
    }
    return QStringLiteral("the default");
}

QString serialPortName(const QString &devicePath)
{
    const QByteArray bytes = fileNameBytes(devicePath);
    // An escaped byte does not survive this round trip: U+DCE9 gives byte 0xE9, which decodes to
    // U+FFFD, so the comparison fails and the path is resolved instead.
    if (QString::fromUtf8(bytes) == devicePath)
        return devicePath;
    char resolved[PATH_MAX];
    if (::realpath(bytes.constData(), resolved))
        return fileNameFromBytes(QByteArray(resolved));
    // A path that cannot be resolved, such as one that does not exist, is returned unchanged.
    return devicePath;
}

void setPortDevice(int comNumber, const QString &path)
{
    setGiven(DeviceOrigin::Option, comNumber, path);
}

void setRememberedPortDevice(int comNumber, const QString &path)
{
    setGiven(DeviceOrigin::Remembered, comNumber, path);
}

void setChosenPortDevice(int comNumber, const QString &path)
{
    // Kept beside the option rather than over it, so dropping the choice brings the option back.
    setGiven(DeviceOrigin::Chosen, comNumber, path);
}
