#pragma once

// The control panel window: its design in Unit1.ui, the control layer in
// controls/, and the handlers below. A handler reads the controls, asks the
// protocol for a byte and a status text, sets the text and hands the byte to
// the link. The link and the settings code never call back into the window
// except through the link's notifications, which arrive on this thread. A
// session that ends without the window being closed saves through
// saveAtSessionEnd().

#include <QMainWindow>
#include <QPointer>

#include "link/port_device.h"
#include "settings/settings_format.h"

#include <array>
#include <functional>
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
    // working directory when that is empty. `loaded` is called once the link
    // is open and before FormCreate, whose box may keep the constructor
    // waiting: what must reach the window meanwhile (the session bus) starts
    // there. The link is given devices, by default the ones the environment
    // names.
    explicit TForm1(QWidget *parent = nullptr, const QString &settingsDirectory = QString(),
                    const std::function<void(TForm1 &)> &loaded = {},
                    const PortDevices &devices = PortDevices::fromEnvironment());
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
    int designBaudRate() const;

    void send(unsigned char command);
    void sendShowing(unsigned char command, int panel, std::string (*statusText)(int),
                     int position);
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
    std::array<QWidget *, kSettingsValueCount> m_settingsControls{};
    QPointer<QWidget> m_focusBeforeDisconnect;  // the control to give the focus back to
    QSize m_designSize;
    QString m_settingsFile;
};
