#include "device_choice_file.h"

#include "settings_file.h"
#include "settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

QString deviceChoicesPath()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(config))
        return QDir::cleanPath(config + QStringLiteral("/sonvaro/devices.conf"));
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.config/sonvaro/devices.conf"));
    return {};
}

DeviceChoices readDeviceChoices(const QString &path, QString &problem)
{
    problem.clear();
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return {};
    if (!QFileInfo(path).isFile()) {
        problem = QStringLiteral("%1: not a regular file").arg(path);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    // One byte over the limit is enough to tell the file is too long.
    const QByteArray content = file.read(static_cast<qint64>(kDeviceChoicesMaxSize) + 1);
    const DeviceChoicesReading reading = parseDeviceChoices(content.toStdString());
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(path, QString::fromStdString(reading.problem));
    return reading.choices;
}

bool writeDeviceChoices(const QString &path, const DeviceChoices &choices, QString &problem)
{
    problem.clear();
    if (path.isEmpty()) {
        problem = QStringLiteral(
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return false;
    }
    if (!makeSettingsDirectory(QFileInfo(path).path(), problem))
        return false;
    try {
        writeSettingsFile(path, formatDeviceChoices(choices));
    } catch (const std::exception &failure) {
        problem = QStringLiteral("cannot write %1: %2")
                      .arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
