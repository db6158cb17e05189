#pragma once

#include "protocol/controls.h"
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

private:
    void store(ControlId id, int value);
    void sendFor(ControlId id);
    void send(unsigned char command);
    void sendCheckedInput();
    void onDeviceLost();
    void onDeviceReturned();

    std::unique_ptr<TAfComPort> m_link;
    SettingsValues m_values{};
    QString m_settingsFile;
    std::function<void(const std::string &)> m_reporter;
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
