#pragma once

// The control panel window, and the map of the program around it.
//
//   main/      the entry: the command line first, then the window
//   protocol/  command bytes and status texts; plain C++
//   link/      TAfComPort, the serial link to the device, on QSerialPort;
//              beside it the port's exclusive use and the reason an open
//              failed (port_exclusive), other programs' lock files
//              (port_locks), the watch for a lost device's return
//              (device_watch), the byte trace in the logging
//              category "sonvaro.link" (link_trace) and the port list
//   settings/  the settings file "text.txt": format in plain C++, the file
//              read in small pieces and replaced in one step; its folder
//              for a start from the desktop menu (settings_location)
//   ui/        this window: its design in Unit1.ui, the control layer in
//              controls/, and the handlers below. Around it: the command
//              line (command_line), the start and its failure box
//              (panel_app), the save when the session ends (session_end),
//              what screen readers are told (accessibility), the window's
//              place on the screen (window_placement), the connection
//              tooltips (connection_tooltips), the font and the icon
//
// Calls go one way: the handlers read the controls, ask protocol for a byte
// and a status text, set the text, and hand the byte to the link. The link
// and the settings code never call back into the window except through the
// link's notifications, which arrive on this thread. A session that ends
// without the window being closed saves through saveAtSessionEnd().

#include <QMainWindow>

#include "settings_format.h"

#include <array>
#include <memory>
#include <string>

class TAfComPort;
class TRadioButton;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // Opens the serial link while loading; throws LinkError when it cannot.
    // The settings file is "text.txt" in settingsDirectory, or in the
    // working directory when that is empty.
    explicit TForm1(QWidget *parent = nullptr, const QString &settingsDirectory = QString());
    ~TForm1() override;

    TAfComPort *link() const { return AfComPort1; }

    // FormClose for a session that ends whatever happens: no box, the
    // failure's text in `failure` instead.
    bool saveAtSessionEnd(std::string &failure);

    // Handlers. Each is entered through run(), which shows a failure in the
    // error box; they may throw.
    void FormCreate();
    void FormClose();
    void TrackBar1Change();
    void TrackBar2Change();
    void TrackBar3Change();
    void TrackBar4Change();
    void TrackBar5Change();
    void TrackBar6Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void CheckBox1Click();
    void AfComPort1DataRecived(TAfComPort *sender, int count);
    void AfComPort1DeviceLost();
    void AfComPort1DeviceReturned();
    void COM11Click();
    void COM21Click();
    void com12Click();
    void About1Click();
    void Close1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void initConnections();
    template <typename Sender, typename Signal>
    void route(Sender *sender, Signal signal, void (TForm1::*handler)());
    template <typename Handler>
    bool run(Handler &&handler, std::string *failureText = nullptr) noexcept;
    void report(const std::string &message, std::string *failureText);
    void showErrorBox(const std::string &message);
    void updateConnectionToolTips();

    void send(unsigned char command);
    void sendShowing(unsigned char command, int panel, std::string (*statusText)(int), int position);
    TRadioButton *inputButton(int index) const;
    void sendInput(int index);
    void sendCheckedInputs();
    void sendWholeState();
    void setCommandControlsEnabled(bool enabled);
    void showLinkMenu(bool open);
    void showConnectionState();
    // The ten controls the settings file holds, in file order.
    std::array<QWidget *, kSettingsValueCount> settingsControls() const;
    void findSettingsControls();
    void restoreSettings();
    void applySettingValue(QWidget *control, int value);

    std::unique_ptr<Ui::TForm1> ui;
    TAfComPort *AfComPort1;
    std::array<QWidget *, kSettingsValueCount> m_settingsControls {};
    QSize m_designSize;
    bool m_unreadableSettings = false;  // the restore failed on the file's content
    QString m_settingsFile;
};
