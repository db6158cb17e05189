// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/controls.h"
#include "settings/preset_store.h"
#include "settings/settings_format.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>

class TAfComPort;

// The panel without its window: the ten control values (ControlId order is
// the settings file's order), the link to the device, and every rule of what
// the device receives. The window, the session bus and anything else that
// moves a control go through here, so a byte is the same whoever asked for
// it, and whoever shows the values follows the announcements below.
//
// Sends throw LinkError when the link refuses the byte (closed, queue full);
// the value is stored and announced all the same.
class PanelCore : public QObject
{
    Q_OBJECT

public:
    // The line speed the device runs at.
    static constexpr int kBaudRate = 38400;

    // The link is given closed; open() opens it. Its speed is set here.
    explicit PanelCore(std::unique_ptr<TAfComPort> link, QObject *parent = nullptr);
    ~PanelCore() override;

    TAfComPort &link() { return *m_link; }
    const TAfComPort &link() const { return *m_link; }

    // A slider's position; 1 for a checked button, else 0.
    int value(ControlId id) const;
    // Also what the settings file holds.
    SettingsValues values() const;
    // 0 to kInputCount - 1, or -1 when no input is checked.
    int checkedInput() const;
    bool isConnected() const;

    // A user's change of one control (what its handler does): stores it,
    // clamped to its range (a button: checked when 1; checking an input
    // unchecks the others), then sends the byte the control sends, also when
    // the value did not change (a slider's key release sends again).
    // Checking an input sends that input's byte (with gain and Loudness);
    // Loudness and Gain re-send the checked input; unchecking an input sends
    // nothing.
    void change(ControlId id, int value);
    // A value set by the program rather than by the user (the start-up
    // restore, a preset, the session bus): only a value that differs from
    // the one held is changed and sent as change() would.
    void apply(ControlId id, int value);
    // Reads the values one at a time from the reader and applies each before
    // reading the next (a bad value leaves the earlier ones applied); throws
    // SettingsError.
    void restore(SettingsReader &reader);
    // The whole state once, in restore order: volume, left, right, bass,
    // treble, then one input byte for the checked input (none when no input
    // is checked). Announces nothing: no value changes.
    void sendWholeState();

    // Mute: Volume goes to the bottom of its scale (-63 dB) and sends that
    // byte, whatever it was at; the level from before is kept. Unmuting
    // sends the kept level's byte. A change of Volume while muted, by the
    // user or by the program, ends the mute at that level. Both throw
    // LinkError as a change does, and then the mute is as asked all the
    // same.
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);
    void toggleMute();
    // values() with the level from before the mute while muted: what a save
    // keeps, so a session that ends muted comes back at its level.
    SettingsValues unmutedValues() const;

    // Presets in this folder (PresetStore); none until it is set.
    void setPresetFolder(const QString &folder);
    QString presetFolder() const { return m_presets.folder(); }
    // The names as the folder held them at the last look.
    const std::vector<std::string> &presetNames() const { return m_presetNames; }
    // Looks at the folder again (a file copied in by hand); announces
    // presetsChanged() when the names differ, and returns whether they did.
    bool refreshPresets();
    // The unmuted values under the name; throws SettingsError.
    void savePreset(const std::string &name);
    // Sets the preset's values as the program sets one: the sliders from
    // volume to treble in the settings file's order, each sent only when
    // it differs; then gain, inputs and Loudness together, whose one input
    // byte goes once when any of them differs. Throws SettingsError (then
    // nothing is changed) or LinkError.
    void loadPreset(const std::string &name);
    void deletePreset(const std::string &name);
    // The preset loaded or saved last while the values are still its own
    // (a mute aside); "" once any value is changed otherwise.
    const std::string &currentPreset() const { return m_currentPreset; }

    // The settings file: "text.txt" in the folder given, or in the working
    // directory when the folder is empty.
    void setSettingsDirectory(const QString &directory);
    QString settingsFile() const;
    // restore() from the settings file; throws SettingsError.
    void restoreSettings();
    // Writes values() to the settings file; throws SettingsError. A note on
    // what was kept of the old file goes to stderr.
    void saveSettings();

    // The start's open of the link; throws LinkError.
    void open();
    // The user's Connect: opens, sends nothing; throws LinkError and then
    // changes nothing.
    void connectLink();
    // The user's Disconnect.
    void disconnectLink();
    // COM1 or COM2, while disconnected; the line speed is set again.
    void choosePort(int comNumber);

    // Runs f; a failure is handed to the failure reporter (the window's
    // error box) instead of unwinding: for callers outside the window's
    // handlers (the bus, a remote) and the core's own reaction to the link.
    template <typename F>
    bool guarded(F &&f) noexcept;
    // Without a reporter a failure goes to stderr.
    void setFailureReporter(std::function<void(const std::string &)> reporter);
    void reportFailure(const std::string &message) noexcept;

    // For a line on stderr: the failure's text, and for a file's failure the
    // system's own words beside its number ("I/O error 5 (Input/output
    // error)").
    static std::string failureLine(const std::exception &failure);

signals:
    // After the control's byte was handed to the link (also when that
    // failed), once for each control whose value was set, re-sends included;
    // an input that checking another one unchecked is announced with 0.
    void valueChanged(ControlId id, int value);
    // The user's Connect/Disconnect, the device lost or back. When the
    // device is back the whole state follows the announcement.
    void connectionChanged(bool connected);
    void portChanged(int comNumber);
    // Before the Volume's valueChanged() of the mute or unmute, so whoever
    // shows the volume knows which text it needs.
    void mutedChanged(bool muted);
    // The names of the presets or the current preset changed.
    void presetsChanged();

private:
    void store(ControlId id, int value);
    void sendFor(ControlId id);
    void send(unsigned char command);
    void sendCheckedInput();
    void onDeviceLost();
    void onDeviceReturned();
    void setCurrentPreset(const std::string &name);
    void applyPreset(const SettingsValues &target);

    std::unique_ptr<TAfComPort> m_link;
    SettingsValues m_values{};
    QString m_settingsFile;
    std::function<void(const std::string &)> m_reporter;
    bool m_muted = false;
    int m_levelBeforeMute = 0;
    // Set while the core itself moves Volume for a mute, or the values for
    // a preset: those changes end neither the mute nor the preset.
    bool m_ownChange = false;
    PresetStore m_presets{QString()};
    std::vector<std::string> m_presetNames;
    std::string m_currentPreset;
};

template <typename F>
bool PanelCore::guarded(F &&f) noexcept
{
    try {
        f();
        return true;
    } catch (const std::exception &failure) {
        reportFailure(failure.what());
    } catch (...) {
        reportFailure("Unknown failure");
    }
    return false;
}
