// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "core/panel_core.h"

#include "link/tafcomport.h"
#include "protocol/command.h"
#include "protocol/decode.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Relative on purpose: without a settings directory the settings belong to
// the directory the panel is started in.
const char *const kSettingsFileName = "text.txt";

constexpr int kInput1 = static_cast<int>(ControlId::Input1);

std::size_t slot(ControlId id)
{
    return static_cast<std::size_t>(id);
}

ControlId inputId(int index)
{
    return static_cast<ControlId>(kInput1 + index);
}

bool isInput(ControlId id)
{
    return controlInfo(id).kind == ControlKind::InputButton;
}

int clamped(ControlId id, int value)
{
    const ControlInfo &row = controlInfo(id);
    if (row.kind != ControlKind::Slider)
        return value == 1 ? 1 : 0;
    return value < row.minimum ? row.minimum : value > row.maximum ? row.maximum : value;
}

// The link's trace gives each byte the meaning the device gives it.
QString describeByte(unsigned char byte)
{
    return QString::fromStdString(describeCommand(decodeCommand(byte)));
}

QByteArray programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
}

}  // namespace

PanelCore::PanelCore(std::unique_ptr<TAfComPort> link, QObject *parent)
    : QObject(parent)
    , m_link(std::move(link))
    , m_settingsFile(QString::fromLatin1(kSettingsFileName))
{
    for (const ControlInfo &row : controlTable())
        m_values[slot(row.id)] = row.designPosition;
    m_link->setObjectName(QStringLiteral("AfComPort1"));
    m_link->setBaudRate(kBaudRate);
    m_link->setByteDescriber(describeByte);
    connect(m_link.get(), &TAfComPort::deviceLost, this, [this] { onDeviceLost(); });
    connect(m_link.get(), &TAfComPort::deviceReturned, this, [this] { onDeviceReturned(); });
}

PanelCore::~PanelCore() = default;

int PanelCore::value(ControlId id) const
{
    return m_values[slot(id)];
}

SettingsValues PanelCore::values() const
{
    static_assert(kControlCount == kSettingsValueCount);
    return m_values;
}

int PanelCore::checkedInput() const
{
    for (int index = 0; index < kInputCount; ++index) {
        if (value(inputId(index)) == 1)
            return index;
    }
    return -1;
}

bool PanelCore::isConnected() const
{
    return m_link->isOpen();
}

void PanelCore::store(ControlId id, int newValue)
{
    m_values[slot(id)] = newValue;
}

void PanelCore::send(unsigned char command)
{
    m_link->writeData(&command, 1);
}

// The input byte also carries gain and loudness, so it always reflects both
// as they stand.
void PanelCore::sendCheckedInput()
{
    const int index = checkedInput();
    if (index >= 0)
        send(encodeInput(index, value(ControlId::Loudness) == 1, value(ControlId::Gain)));
}

void PanelCore::sendFor(ControlId id)
{
    const int v = value(id);
    switch (id) {
    case ControlId::Volume: send(encodeVolume(v)); break;
    case ControlId::Left: send(encodeLeft(v)); break;
    case ControlId::Right: send(encodeRight(v)); break;
    case ControlId::Bass: send(encodeBass(v)); break;
    case ControlId::Treble: send(encodeTreble(v)); break;
    case ControlId::Gain:
    case ControlId::Loudness: sendCheckedInput(); break;
    case ControlId::Input1:
    case ControlId::Input2:
    case ControlId::Input3:
        // Unchecking leaves no input to send.
        if (v == 1)
            sendCheckedInput();
        break;
    }
}

void PanelCore::change(ControlId id, int newValue)
{
    const int v = clamped(id, newValue);
    if (!m_ownChange) {
        if (id == ControlId::Volume && m_muted) {
            m_muted = false;
            emit mutedChanged(false);
        }
    }
    // A change by hand ends the preset; it is announced with the change's
    // value, after its byte, not before it.
    const bool presetEnds = !m_ownChange && v != value(id) && !m_currentPreset.empty();
    if (presetEnds)
        m_currentPreset.clear();
    // Only one input is checked at a time; those checking one unchecks are
    // announced too, with nothing sent for them.
    std::array<bool, kInputCount> unchecked{};
    if (isInput(id) && v == 1) {
        for (int index = 0; index < kInputCount; ++index) {
            if (inputId(index) != id && value(inputId(index)) == 1) {
                store(inputId(index), 0);
                unchecked[static_cast<std::size_t>(index)] = true;
            }
        }
    }
    store(id, v);
    const auto announce = [&] {
        for (int index = 0; index < kInputCount; ++index) {
            if (unchecked[static_cast<std::size_t>(index)])
                emit valueChanged(inputId(index), 0);
        }
        emit valueChanged(id, v);
    };
    // A refused byte leaves the value set and shown before the failure goes
    // on to the caller.
    try {
        sendFor(id);
    } catch (...) {
        announce();
        if (presetEnds)
            emit presetsChanged();
        throw;
    }
    announce();
    if (presetEnds)
        emit presetsChanged();
}

void PanelCore::apply(ControlId id, int newValue)
{
    if (clamped(id, newValue) != value(id))
        change(id, newValue);
}

void PanelCore::restore(SettingsReader &reader)
{
    for (const ControlInfo &row : controlTable()) {
        int v = 0;
        if (!reader.readInt(v))
            throw SettingsError(kErrorInvalidNumber);
        apply(row.id, v);
    }
}

// Each control's byte in the order the settings restore sends them. The
// input buttons, the gain slider and Loudness all set the one input byte,
// so it goes once, where the restore sends it first (at the gain).
// One write: a device that comes back gets its state in one system call
// rather than six.
void PanelCore::sendWholeState()
{
    std::array<unsigned char, 6> bytes{
        encodeVolume(value(ControlId::Volume)), encodeLeft(value(ControlId::Left)),
        encodeRight(value(ControlId::Right)),   encodeBass(value(ControlId::Bass)),
        encodeTreble(value(ControlId::Treble)),
    };
    int count = 5;
    const int index = checkedInput();
    if (index >= 0)
        bytes[static_cast<std::size_t>(count++)] =
            encodeInput(index, value(ControlId::Loudness) == 1, value(ControlId::Gain));
    m_link->writeData(bytes.data(), count);
}

void PanelCore::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (muted)
        m_levelBeforeMute = value(ControlId::Volume);
    emit mutedChanged(muted);
    const bool outer = m_ownChange;
    m_ownChange = true;
    try {
        change(ControlId::Volume,
               muted ? controlInfo(ControlId::Volume).maximum : m_levelBeforeMute);
    } catch (...) {
        m_ownChange = outer;
        throw;
    }
    m_ownChange = outer;
}

void PanelCore::toggleMute()
{
    setMuted(!m_muted);
}

SettingsValues PanelCore::unmutedValues() const
{
    SettingsValues kept = values();
    if (m_muted)
        kept[slot(ControlId::Volume)] = m_levelBeforeMute;
    return kept;
}

void PanelCore::setPresetFolder(const QString &folder)
{
    m_presets = PresetStore(folder);
    refreshPresets();
}

bool PanelCore::refreshPresets()
{
    std::vector<std::string> names;
    try {
        names = m_presets.names();
    } catch (const SettingsError &) {
        // A folder that cannot be read holds no preset anyone can load.
    }
    if (names == m_presetNames)
        return false;
    m_presetNames = std::move(names);
    emit presetsChanged();
    return true;
}

void PanelCore::setCurrentPreset(const std::string &name)
{
    if (name == m_currentPreset)
        return;
    m_currentPreset = name;
    emit presetsChanged();
}

void PanelCore::savePreset(const std::string &name)
{
    m_presets.save(name, unmutedValues());
    // One announcement for the new name and the current preset together.
    const bool current = name != m_currentPreset;
    m_currentPreset = name;
    if (!refreshPresets() && current)
        emit presetsChanged();
}

void PanelCore::deletePreset(const std::string &name)
{
    m_presets.remove(name);
    const bool current = name == m_currentPreset;
    if (current)
        m_currentPreset.clear();
    if (!refreshPresets() && current)
        emit presetsChanged();
}

void PanelCore::loadPreset(const std::string &name)
{
    const SettingsValues target = m_presets.load(name);
    const bool outer = m_ownChange;
    m_ownChange = true;
    try {
        applyPreset(target);
    } catch (...) {
        m_ownChange = outer;
        throw;
    }
    m_ownChange = outer;
    setCurrentPreset(name);
}

void PanelCore::applyPreset(const SettingsValues &target)
{
    for (ControlId id : {ControlId::Volume, ControlId::Left, ControlId::Right, ControlId::Bass,
                         ControlId::Treble}) {
        const int v = clamped(id, target[slot(id)]);
        if (v == value(id))
            continue;
        // A preset moves Volume as any program change does: a mute ends.
        if (id == ControlId::Volume && m_muted) {
            m_muted = false;
            emit mutedChanged(false);
        }
        change(id, v);
    }
    // Gain, the inputs and Loudness all ride on the one input byte: their
    // new values are set together, as a restore leaves them (a later
    // checked input wins), and the byte goes once.
    SettingsValues next = m_values;
    next[slot(ControlId::Gain)] = clamped(ControlId::Gain, target[slot(ControlId::Gain)]);
    next[slot(ControlId::Loudness)] =
        clamped(ControlId::Loudness, target[slot(ControlId::Loudness)]);
    for (int index = 0; index < kInputCount; ++index) {
        const ControlId id = inputId(index);
        if (clamped(id, target[slot(id)]) != 1) {
            next[slot(id)] = 0;
            continue;
        }
        for (int other = 0; other < kInputCount; ++other)
            next[slot(inputId(other))] = other == index ? 1 : 0;
    }
    std::vector<ControlId> changed;
    for (ControlId id : {ControlId::Gain, ControlId::Input1, ControlId::Input2, ControlId::Input3,
                         ControlId::Loudness}) {
        if (next[slot(id)] != value(id))
            changed.push_back(id);
    }
    if (changed.empty())
        return;
    m_values = next;
    const auto announce = [&] {
        for (ControlId id : changed)
            emit valueChanged(id, value(id));
    };
    try {
        sendCheckedInput();
    } catch (...) {
        announce();
        throw;
    }
    announce();
}

void PanelCore::setSettingsDirectory(const QString &directory)
{
    m_settingsFile = directory.isEmpty()
                         ? QString::fromLatin1(kSettingsFileName)
                         : directory + QLatin1Char('/') + QLatin1String(kSettingsFileName);
}

QString PanelCore::settingsFile() const
{
    return m_settingsFile;
}

void PanelCore::restoreSettings()
{
    SettingsFileSource file(m_settingsFile);
    SettingsReader reader(file);
    restore(reader);
}

void PanelCore::saveSettings()
{
    // A file that is not exactly what the panel writes may hold the
    // operator's own notes, whatever it held when the panel started.
    const std::string note = writeSettingsFile(m_settingsFile, formatSettings(unmutedValues()),
                                               OldSettings::KeepUnlessPanelWritten);
    if (!note.empty())
        std::fprintf(stderr, "%s: the settings were saved, but %s\n", programName().constData(),
                     note.c_str());
}

void PanelCore::open()
{
    m_link->open();
}

void PanelCore::connectLink()
{
    m_link->open();
    emit connectionChanged(true);
}

void PanelCore::disconnectLink()
{
    m_link->close();
    emit connectionChanged(false);
}

void PanelCore::choosePort(int comNumber)
{
    m_link->setComNumber(comNumber);
    m_link->setBaudRate(kBaudRate);
    emit portChanged(comNumber);
}

void PanelCore::onDeviceLost()
{
    // The link has already let go of the device.
    guarded([this] { emit connectionChanged(false); });
}

void PanelCore::onDeviceReturned()
{
    // The link is open again by itself: whoever shows the state follows as
    // for a Connect, then the device, which may have lost power meanwhile,
    // is given back what the panel holds.
    // The bytes first: showing the connection schedules a repaint, which
    // the device need not wait for.
    guarded([this] { sendWholeState(); });
    guarded([this] { emit connectionChanged(true); });
}

void PanelCore::setFailureReporter(std::function<void(const std::string &)> reporter)
{
    m_reporter = std::move(reporter);
}

void PanelCore::reportFailure(const std::string &message) noexcept
{
    try {
        if (m_reporter) {
            m_reporter(message);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "%s: %s\n", programName().constData(), message.c_str());
}

std::string PanelCore::failureLine(const std::exception &failure)
{
    std::string text = failure.what();
    if (const auto *settings = dynamic_cast<const SettingsError *>(&failure)) {
        if (settings->systemErrno() != 0)
            text += " (" + std::string(std::strerror(settings->systemErrno())) + ")";
    }
    return text;
}
