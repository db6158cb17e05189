#include "web/remote_config_file.h"

#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

QString remoteConfigPath()
{
    return xdgPath("XDG_CONFIG_HOME", QStringLiteral(".config"),
                   QStringLiteral("sonvaro/remote.conf"));
}

RemoteConfig readRemoteConfig(const QString &path, QString &problem)
{
    problem.clear();
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("%1: %2").arg(path, file.errorString());
        return {};
    }
    // One byte over the limit is enough to tell the file is too long.
    const QByteArray content = file.read(kRemoteConfigMaxSize + 1);
    const RemoteConfigReading reading = parseRemoteConfig(
        std::string(content.constData(), static_cast<std::size_t>(content.size())));
    if (!reading.ok)
        problem = QStringLiteral("%1: %2").arg(path, QString::fromStdString(reading.problem));
    return reading.config;
}

bool writeRemoteConfig(const QString &path, const RemoteConfig &config, QString &problem)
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
        writeSettingsFile(path, formatRemoteConfig(config));
    } catch (const std::exception &failure) {
        problem =
            QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}
