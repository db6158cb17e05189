// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/controls.h"

#include <QString>
#include <QVariant>

#include <optional>

// The panel's interface on the session bus (data/dbus/org.sonvaro.panel.xml).
// The first panel owns kServiceName; every panel owns instanceName(pid) as
// well, so a client can reach one that runs on another device.
namespace PanelInterface {

inline constexpr char kServiceName[] = "org.sonvaro.panel";
inline constexpr char kObjectPath[] = "/org/sonvaro/panel";
inline constexpr char kInterfaceName[] = "org.sonvaro.panel";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

inline constexpr char kErrorInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr char kErrorUnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr char kErrorReadOnly[] = "org.freedesktop.DBus.Error.PropertyReadOnly";
inline constexpr char kErrorUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr char kErrorDisconnected[] = "org.sonvaro.panel.Error.Disconnected";
inline constexpr char kErrorNoPreset[] = "org.sonvaro.panel.Error.NoPreset";
inline constexpr char kErrorPresetFile[] = "org.sonvaro.panel.Error.PresetFile";
inline constexpr char kErrorRemotePort[] = "org.sonvaro.panel.Error.RemotePort";

// "org.sonvaro.panel.pid4242": bus names may not have an element that
// starts with a digit.
QString instanceName(qint64 pid);
bool isInstanceName(const QString &name);

// The device a port name opens, as the panel and QSerialPort read the name:
// a path when it starts with "/", "./" or "../" (made absolute), else a
// name in /dev.
QString deviceLocation(const QString &portName);
// The device a name stands for, its links resolved (or, for one that leads
// nowhere, its location), for telling whether two names are one device.
QString deviceIdentity(const QString &portName);

enum class PropertyKind {
    Level,
    Input,
    Loudness,
    Connected,
    Port,
    Device,
    Muted,
    Presets,
    Preset,
    RemoteEnabled,
    RemoteAddress
};

struct Property
{
    const char *name;  // on the bus: "Volume"
    const char *word;  // for sonvaro-ctl: "volume"
    PropertyKind kind;
    ControlId control;  // the slider of a Level; not used by the others
    bool writable;
};

const std::array<Property, 16> &properties();
const Property *findProperty(const QString &name);
const Property *findPropertyByWord(const QString &word);
// The words a user may give sonvaro-ctl for the writable properties:
// "volume, left, right, bass, treble, gain, input, loudness".
QString writableWords();
// The words Step takes: the six sliders.
QString steppableWords();
bool isSteppable(const Property &property);
// One of the ten controls (a level, the input, Loudness), which sonvaro-ctl
// sets by its word.
bool isControl(const Property &property);

// The value a property has on the bus for a slider position: an int for
// every level but the gain's, which has quarter decibels.
QVariant levelValue(ControlId control, int position);
// A number from the bus or the command line as a level, whatever its D-Bus
// type; nothing for a value that is no number.
std::optional<double> numberValue(const QVariant &value);
// "volume takes 0 to -63 (dB)", "gain takes 11.25, 7.5, 3.75 or 0 (dB)".
QString validValuesText(const Property &property);

}  // namespace PanelInterface
