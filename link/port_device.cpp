// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/port_device.h"

#include "filename/file_name.h"

namespace {

// Settles which device a COM port number stands for. The setters store one candidate per source
// and port, and device() takes the first that isn't empty, in a fixed order, or falls back to a
// ttyS name. The resulting PortDevice has its absolute path worked out once, at construction, and
// answers later questions from that. This name serves both the lookup and the origin text, so the
// two can't disagree.
QByteArray environmentName(int comNumber)
{
    return "SONVARO_COM" + QByteArray::number(comNumber);
}

}  // namespace

PortDevice::PortDevice(DeviceOrigin origin, const QByteArray &given, const QByteArray &deviceFolder)
    : m_origin(origin)
    , m_given(given)
    , m_path(absoluteDevicePath(given, deviceFolder))
{
}

QString PortDevice::pathName() const
{
    return fileNameFromBytes(m_path);
}

QByteArray PortDevice::target() const
{
    return deviceTarget(m_path);
}

QString PortDevice::serialPortName() const
{
    const QString name = pathName();
    // When a plain UTF-8 reading of the path differs from its file name form, the device it leads
    // to is named instead, if there is one.
    if (QString::fromUtf8(m_path) == name)
        return name;
    const QByteArray device = target();
    return device.isEmpty() ? name : fileNameFromBytes(device);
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

PortDevices PortDevices::fromEnvironment()
{
    PortDevices devices;
    devices.readEnvironment();
    return devices;
}

void PortDevices::readEnvironment()
{
    // qgetenv() gives an empty array for an unset variable, so unset and empty both count as no
    // candidate, and a repeated read clears an old value.
    for (int port = 1; port <= kPortCount; ++port)
        setEnvironment(port, qgetenv(environmentName(port).constData()));
}

PortDevices::Sources *PortDevices::sourcesOf(int comNumber)
{
    // COM1 is at index 0. Any number out of range gives null, which the setters ignore and
    // device() answers with the default.
    return comNumber >= 1 && comNumber <= kPortCount ? &m_ports[size_t(comNumber - 1)] : nullptr;
}

const PortDevices::Sources *PortDevices::sourcesOf(int comNumber) const
{
    return const_cast<PortDevices *>(this)->sourcesOf(comNumber);
}

void PortDevices::setChosen(int comNumber, const QByteArray &device)
{
    if (Sources *sources = sourcesOf(comNumber))
        sources->chosen = device;
}

void PortDevices::setOption(int comNumber, const QByteArray &device)
{
    if (Sources *sources = sourcesOf(comNumber))
        sources->option = device;
}

void PortDevices::setEnvironment(int comNumber, const QByteArray &device)
{
    if (Sources *sources = sourcesOf(comNumber))
        sources->environment = device;
}

void PortDevices::setRemembered(int comNumber, const QByteArray &device)
{
    if (Sources *sources = sourcesOf(comNumber))
        sources->remembered = device;
}

PortDevice PortDevices::device(int comNumber) const
{
    if (const Sources *sources = sourcesOf(comNumber)) {
        // The order is the precedence: with an option and a remembered device both set, the option
        // wins.
        const std::pair<DeviceOrigin, const QByteArray *> order[] = {
            {DeviceOrigin::Chosen, &sources->chosen},
            {DeviceOrigin::Option, &sources->option},
            {DeviceOrigin::Environment, &sources->environment},
            {DeviceOrigin::Remembered, &sources->remembered},
        };
        for (const auto &[origin, given] : order) {
            if (!given->isEmpty())
                return PortDevice(origin, *given, m_deviceFolder);
        }
    }
    // Serial nodes count from 0, so COM1 becomes ttyS0 and COM2 ttyS1.
    return PortDevice(DeviceOrigin::Default, "ttyS" + QByteArray::number(comNumber - 1),
                      m_deviceFolder);
}
