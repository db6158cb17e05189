// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "remote/panel_interface.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace PanelInterface {

namespace {

// Describes the panel's properties in one constant table, which the lookups, the word lists and
// the help texts read, so a new row reaches them all. The levels and ranges themselves come from
// the control table, reached through a property's control. Separate helpers build and recognise
// bus names for a process, and turn a port name into a device path that can be compared.
const char *const kInstancePrefix = "org.sonvaro.panel.pid";

// The row order is also the order of the words in writableWords and steppableWords. For kinds
// other than Level the control column is only a filler.
const std::array<Property, 16> kProperties = {{
    {"Volume", "volume", PropertyKind::Level, ControlId::Volume, true},
    {"Left", "left", PropertyKind::Level, ControlId::Left, true},
    {"Right", "right", PropertyKind::Level, ControlId::Right, true},
    {"Bass", "bass", PropertyKind::Level, ControlId::Bass, true},
    {"Treble", "treble", PropertyKind::Level, ControlId::Treble, true},
    {"Input", "input", PropertyKind::Input, ControlId::Input1, true},
    {"Gain", "gain", PropertyKind::Level, ControlId::Gain, true},
    {"Loudness", "loudness", PropertyKind::Loudness, ControlId::Loudness, true},
    {"Connected", "connected", PropertyKind::Connected, ControlId::Input1, false},
    {"Port", "port", PropertyKind::Port, ControlId::Input1, false},
    {"Device", "device", PropertyKind::Device, ControlId::Input1, false},
    {"Muted", "muted", PropertyKind::Muted, ControlId::Volume, true},
    {"Presets", "presets", PropertyKind::Presets, ControlId::Input1, false},
    {"Preset", "preset", PropertyKind::Preset, ControlId::Input1, false},
    {"RemoteEnabled", "remote", PropertyKind::RemoteEnabled, ControlId::Input1, true},
    {"RemoteAddress", "remote_address", PropertyKind::RemoteAddress, ControlId::Input1, false},
}};

QString levelText(double level, bool signedLevel)
{
    // Six significant digits are enough for 11.25, and the 'g' format writes 7.5 and 14 without
    // trailing zeros.
    const QString number = QString::number(level, 'g', 6);
    return signedLevel && level > 0 ? QLatin1Char('+') + number : number;
}

}  // namespace

QString instanceName(qint64 pid)
{
    return QString::fromLatin1(kInstancePrefix) + QString::number(pid);
}

bool isInstanceName(const QString &name)
{
    // Only the prefix is compared; what follows it is not checked to be a number.
    return name.startsWith(QLatin1String(kInstancePrefix));
}

QString deviceLocation(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    // A relative path is resolved against the current directory, so the result depends on where
    // the process runs.
    if (portName.startsWith(QLatin1String("./")) || portName.startsWith(QLatin1String("../")))
        return QFileInfo(portName).absoluteFilePath();
    // A bare name such as "ttyUSB0" becomes "/dev/ttyUSB0".
    return QStringLiteral("/dev/") + portName;
}

QString deviceIdentity(const QString &portName)
{
    const QFileInfo info(deviceLocation(portName));
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty when the file does not exist. The plain absolute path then stands
    // in, so an unplugged device still has an identity, though its links are no longer followed.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

const std::array<Property, 16> &properties()
{
    return kProperties;
}

const Property *findProperty(const QString &name)
{
    // The comparison is exact and case-sensitive: "Volume" is found here, "volume" only by
    // findPropertyByWord.
    for (const Property &property : kProperties) {
        if (name == QLatin1String(property.name))
            return &property;
    }
    return nullptr;
}

const Property *findPropertyByWord(const QString &word)
{
    for (const Property &property : kProperties) {
        if (word == QLatin1String(property.word))
            return &property;
    }
    return nullptr;
}

bool isControl(const Property &property)
{
    return property.kind == PropertyKind::Level || property.kind == PropertyKind::Input
           || property.kind == PropertyKind::Loudness;
}

QString writableWords()
{
    QStringList words;
    for (const Property &property : kProperties) {
        // Writable alone is not enough: Muted and RemoteEnabled can be set too, but are not
        // controls and stay out of this list.
        if (property.writable && isControl(property))
            words << QString::fromLatin1(property.word);
    }
    return words.join(QStringLiteral(", "));
}

bool isSteppable(const Property &property)
{
    return property.kind == PropertyKind::Level;
}

QString steppableWords()
{
    QStringList words;
    for (const Property &property : kProperties) {
        if (isSteppable(property))
            words << QString::fromLatin1(property.word);
    }
    return words.join(QStringLiteral(", "));
}

QVariant levelValue(ControlId control, int position)
{
    const double level = controlLevel(control, position);
    if (control == ControlId::Gain)
        return level;
    // Levels other than the gain's are whole numbers, so the cast loses nothing.
    return static_cast<int>(level);
}

std::optional<double> numberValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A double may hold NaN or infinity, which are no level on a scale.
        if (std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString validValuesText(const Property &property)
{
    const QString word = QString::fromLatin1(property.word);
    switch (property.kind) {
    case PropertyKind::Input: return word + QStringLiteral(" takes 1, 2 or 3");
    case PropertyKind::Loudness:
        return word + QStringLiteral(" takes on or off (true or false on the bus)");
    case PropertyKind::Muted:
    case PropertyKind::RemoteEnabled: return word + QStringLiteral(" takes true or false");
    // Only a level goes on to the text below, which is built from its scale.
    case PropertyKind::Level: break;
    default: return word + QStringLiteral(" cannot be set");
    }
    const ControlId id = property.control;
    const ControlInfo &row = controlInfo(id);
    const bool steps = id == ControlId::Left || id == ControlId::Right;
    // A plus sign is shown only where the scale has both signs, as for bass and treble. Gain ends
    // at 0, so its levels read 11.25 and not +11.25.
    const bool signedLevel = controlMinimumLevel(id) < 0 && controlMaximumLevel(id) > 0;
    // Listed from the top of the slider down, as the scale beside it reads.
    const QString top = levelText(controlLevel(id, row.minimum), signedLevel);
    const QString bottom = levelText(controlLevel(id, row.maximum), signedLevel);
    // A scale of at most four positions is listed in full. That is the gain: 3 - 0 is below 4.
    if (row.maximum - row.minimum < 4) {
        QStringList levels;
        for (int p = row.minimum; p <= row.maximum; ++p)
            levels << levelText(controlLevel(id, p), signedLevel);
        // The last level is taken off to follow "or": "11.25, 7.5, 3.75 or 0".
        const QString last = levels.takeLast();
        return word
               + QStringLiteral(" takes %1 or %2 (dB)")
                     .arg(levels.join(QStringLiteral(", ")), last);
    }
    const double step = controlLevelStep(id);
    // This must come before the test for a step of 1, which left and right would also pass and
    // then be given in dB.
    if (steps)
        return word + QStringLiteral(" takes the steps %1 to %2").arg(top, bottom);
    if (step == 1)
        return word + QStringLiteral(" takes %1 to %2 (dB)").arg(top, bottom);
    // Bass and treble end here: "bass takes +14 to -14 (dB) in steps of 2".
    return word + QStringLiteral(" takes %1 to %2 (dB) in steps of %3").arg(top, bottom).arg(step);
}

}  // namespace PanelInterface
