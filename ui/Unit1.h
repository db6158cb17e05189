// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

// The control panel window: its design in Unit1.ui, the control layer in
// controls/, and the handlers below. A handler hands the user's change to
// the panel's core (core/panel_core.h), which decides what the device
// receives; the window then shows what the core announces, whoever made the
// change. The link's notifications arrive on this thread.

#include <QMainWindow>
#include <QPointer>

#include "link/port_device.h"
#include "protocol/controls.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class PanelCore;
class PanelWebRemote;
class RemoteBox;
class TAfComPort;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // A window on a core of its own: opens the serial link while loading
    // and throws LinkError when it cannot, then runs FormCreate. The
    // settings file is "text.txt" in settingsDirectory, or in the working
    // directory when that is empty. The link is given devices, by default
    // the ones the environment names.
    explicit TForm1(QWidget *parent = nullptr, const QString &settingsDirectory = QString(),
                    const PortDevices &devices = PortDevices::fromEnvironment());
    // A window on the core the start made, its link open already; load()
    // runs FormCreate. The core outlives the window.
    explicit TForm1(PanelCore &core, QWidget *parent = nullptr);
    ~TForm1() override;

    PanelCore &core() const { return m_core; }
    TAfComPort *link() const { return AfComPort1; }

    // FormCreate through the window's guard: a failure shows its box.
    void load();
    // Brings the window forward, or the box that holds it up, and returns
    // the one it brought.
    QWidget *bringForward();
    // The web remote the Remote menu's box shows; without one the menu's
    // item is disabled.
    void setWebRemote(PanelWebRemote *remote);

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
    void COM11Click();
    void COM21Click();
    void com12Click();
    void About1Click();
    void Close1Click();
    void SaveAs1Click();
    void Delete1Click();
    void Mute1Click();
    // An item of the Presets menu's list.
    void PresetClick(const std::string &name);
    void WebRemote1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TForm1(std::unique_ptr<PanelCore> ownCore, PanelCore *core, QWidget *parent);
    void initConnections();
    template <typename Sender, typename Signal>
    void route(Sender *sender, Signal signal, void (TForm1::*handler)());
    template <typename Handler>
    bool run(Handler &&handler) noexcept;
    void showErrorBox(const std::string &message);
    void updateConnectionToolTips();

    void showValue(ControlId id, int value);
    void setCommandControlsEnabled(bool enabled);
    void showLinkMenu(bool open);
    void showConnectionState();
    // The Presets menu's list between Save as… and Delete…, from the core's
    // names; the first nine on Ctrl+1 to Ctrl+9.
    void showPresets();
    void setPresetsEnabled(bool enabled);
    // The ten controls the core holds the values of, in ControlId order.
    std::array<QWidget *, kControlCount> controls() const;
    void checkControls() const;

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<PanelCore> m_ownCore;
    PanelWebRemote *m_webRemote = nullptr;
    QPointer<RemoteBox> m_remoteBox;
    PanelCore &m_core;
    TAfComPort *AfComPort1;
    // Set while the window shows a value the core announced: the control's
    // own notification must not hand the value back as a user's change.
    bool m_following = false;
    QPointer<QWidget> m_focusBeforeDisconnect;  // the control to give the focus back to
    QSize m_designSize;
    QList<QAction *> m_presetItems;
};
