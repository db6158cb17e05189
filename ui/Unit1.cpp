// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/Unit1.h"

#include "ui_Unit1.h"

#include "core/panel_core.h"
#include "link/tafcomport.h"
#include "protocol/command.h"
#include "protocol/status_text.h"
#include "ui/accessibility.h"
#include "ui/connection_tooltips.h"
#include "ui/failure_text.h"
#include "ui/panel_font.h"
#include "ui/remote_box.h"
#include "ui/window_placement.h"

#include "app_info.h"
#include "ui/app_icon.h"
#include "ui/controls/menu_items.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

#include <algorithm>
#include <cstddef>
#include <exception>

namespace {

// The design's client area: everything below the menu bar.
constexpr int kClientWidth = 578;
constexpr int kClientHeight = 227;
const QPoint kDesignPlace(261, 156);

constexpr int kConnectionPanel = 0;
constexpr int kVolumePanel = 1;
constexpr int kBassPanel = 2;
constexpr int kTreblePanel = 3;

// One line in the box: it must not wrap.
const char *const kCredit = "Sonvaro panel " SONVARO_APP_VERSION " - stereo processor control";

QString toQString(const std::string &s)
{
    return QString::fromStdString(s);
}

std::unique_ptr<PanelCore> ownCore(const QString &settingsDirectory, const PortDevices &devices)
{
    auto core = std::make_unique<PanelCore>(std::make_unique<TAfComPort>(nullptr, devices));
    core->setSettingsDirectory(settingsDirectory);
    return core;
}

}  // namespace

TForm1::TForm1(QWidget *parent, const QString &settingsDirectory, const PortDevices &devices)
    : TForm1(ownCore(settingsDirectory, devices), nullptr, parent)
{
    // The port opens as part of loading the window; a window without its
    // device is not built at all.
    m_core.open();
    updateConnectionToolTips();
    load();
}

TForm1::TForm1(PanelCore &core, QWidget *parent)
    : TForm1(nullptr, &core, parent)
{
    updateConnectionToolTips();
}

TForm1::TForm1(std::unique_ptr<PanelCore> own, PanelCore *core, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_ownCore(std::move(own))
    , m_core(m_ownCore ? *m_ownCore : *core)
    , AfComPort1(&m_core.link())
{
    // Normally done by the entry already; a host that builds the window on
    // its own gets the same descriptions, since they must be in place before
    // the first control is built.
    installAccessibility();
    // Before the design is built, so each control is created with it.
    setFont(panelFont(11));
    ui->setupUi(this);
    // A menu is a window of its own and inherits no font from the bar.
    ui->ff1->setFont(font());
    setWindowIcon(appIcon());
    checkControls();
    lockCheckMark(ui->COM11);
    ui->Presets1->setFont(font());
    // A key of the window's own, as the volume keys are, without an item.
    addAction(ui->Mute1);
    assignAccessKeys(ui->MainMenu1);
    showPresets();

    // Not resizable by dragging; the places of the controls are absolute.
    m_designSize = QSize(kClientWidth, ui->MainMenu1->sizeHint().height() + kClientHeight);
    setFixedSize(m_designSize);
    placeWindow(this, kDesignPlace);
    setUpAccessibility(controls());

    // Only now, with every design value in place, so building the window
    // sends nothing.
    // Until the start gives the window its web remote.
    ui->WebRemote1->setEnabled(false);
    initConnections();
}

TForm1::~TForm1()
{
    // The core may outlive the window; a failure it meets later is no box's.
    m_core.setFailureReporter({});
}

template <typename Handler>
bool TForm1::run(Handler &&handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception &failure) {
        showErrorBox(failure.what());
    } catch (...) {
        showErrorBox("Unknown failure");
    }
    return false;
}

template <typename Sender, typename Signal>
void TForm1::route(Sender *sender, Signal signal, void (TForm1::*handler)())
{
    connect(sender, signal, this, [this, handler] {
        if (!m_following)
            run([this, handler] { (this->*handler)(); });
    });
}

void TForm1::initConnections()
{
    route(ui->TrackBar1, &TTrackBar::changed, &TForm1::TrackBar1Change);
    route(ui->TrackBar2, &TTrackBar::changed, &TForm1::TrackBar2Change);
    route(ui->TrackBar3, &TTrackBar::changed, &TForm1::TrackBar3Change);
    route(ui->TrackBar4, &TTrackBar::changed, &TForm1::TrackBar4Change);
    route(ui->TrackBar5, &TTrackBar::changed, &TForm1::TrackBar5Change);
    route(ui->TrackBar6, &TTrackBar::changed, &TForm1::TrackBar6Change);
    route(ui->RadioButton1, &TRadioButton::checkedOn, &TForm1::RadioButton1Click);
    route(ui->RadioButton2, &TRadioButton::checkedOn, &TForm1::RadioButton2Click);
    route(ui->RadioButton3, &TRadioButton::checkedOn, &TForm1::RadioButton3Click);
    route(ui->CheckBox1, &QCheckBox::toggled, &TForm1::CheckBox1Click);
    // Losing the check has no handler and sends nothing, but the core must
    // know that no input is checked any more.
    const TRadioButton *const inputs[kInputCount] = {ui->RadioButton1, ui->RadioButton2,
                                                     ui->RadioButton3};
    for (int index = 0; index < kInputCount; ++index) {
        const auto id = static_cast<ControlId>(static_cast<int>(ControlId::Input1) + index);
        connect(inputs[index], &QAbstractButton::toggled, this, [this, id](bool checked) {
            if (!checked && !m_following)
                run([this, id] { m_core.change(id, 0); });
        });
    }
    route(ui->COM11, &QAction::triggered, &TForm1::COM11Click);
    route(ui->COM21, &QAction::triggered, &TForm1::COM21Click);
    route(ui->com12, &QAction::triggered, &TForm1::com12Click);
    route(ui->About1, &QAction::triggered, &TForm1::About1Click);
    route(ui->Close1, &QAction::triggered, &TForm1::Close1Click);
    route(ui->SaveAs1, &QAction::triggered, &TForm1::SaveAs1Click);
    route(ui->Delete1, &QAction::triggered, &TForm1::Delete1Click);
    route(ui->Mute1, &QAction::triggered, &TForm1::Mute1Click);
    route(ui->WebRemote1, &QAction::triggered, &TForm1::WebRemote1Click);
    connect(&m_core, &PanelCore::presetsChanged, this, &TForm1::showPresets);
    // The hourglass for as long as an open takes, also one that fails.
    connect(AfComPort1, &TAfComPort::openStarted, this,
            [] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    connect(AfComPort1, &TAfComPort::openFinished, this,
            [] { QGuiApplication::restoreOverrideCursor(); });
    connect(AfComPort1, &TAfComPort::dataRecived, this, [this](TAfComPort *sender, int count) {
        run([&] { AfComPort1DataRecived(sender, count); });
    });
    connect(&m_core, &PanelCore::valueChanged, this, &TForm1::showValue);
    connect(&m_core, &PanelCore::connectionChanged, this, [this] { showConnectionState(); });
    connect(&m_core, &PanelCore::portChanged, this, [this] { updateConnectionToolTips(); });
    connect(AfComPort1, &TAfComPort::strangerChanged, this, [this] { updateConnectionToolTips(); });
    m_core.setFailureReporter([this](const std::string &message) { showErrorBox(message); });
}

void TForm1::showErrorBox(const std::string &message)
{
    QMessageBox box(QMessageBox::Critical,
                    toQString(programTitle(QCoreApplication::applicationFilePath().toStdString())),
                    toQString(errorBoxText(message)), QMessageBox::Ok, this);
    box.setFont(font());
    box.exec();
}

void TForm1::updateConnectionToolTips()
{
    showConnectionToolTips(ui->StatusBar1, ui->COM21, ui->com12, *AfComPort1);
}

// The core announces a value once its byte was handed over, also a refused
// one, so the status panel takes the new text before the refusal's box:
// the label's new text and the repaint it asks for took longer than the
// rest of a key press's way to the line.
void TForm1::showValue(ControlId id, int value)
{
    {
        const bool following = m_following;
        m_following = true;
        QWidget *control = controls()[static_cast<std::size_t>(id)];
        if (auto *slider = qobject_cast<TTrackBar *>(control))
            slider->setPosition(value);
        else
            static_cast<QAbstractButton *>(control)->setChecked(value == 1);
        m_following = following;
    }
    switch (id) {
    case ControlId::Volume:
        // The core says it is muted before it sends the mute's byte.
        ui->StatusBar1->setPanelText(kVolumePanel, m_core.isMuted()
                                                       ? QStringLiteral("Volume: muted")
                                                       : toQString(volumeStatus(value)));
        break;
    case ControlId::Bass:
        ui->StatusBar1->setPanelText(kBassPanel, toQString(bassStatus(value)));
        break;
    case ControlId::Treble:
        ui->StatusBar1->setPanelText(kTreblePanel, toQString(trebleStatus(value)));
        break;
    default: break;
    }
}

QWidget *TForm1::bringForward()
{
    // A box of the start (or any other) holds the window up: the box is
    // what the user has to answer, and the window shows once it is done.
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
        return box;
    }
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    return this;
}

// --- start and end ---------------------------------------------------------

void TForm1::load()
{
    run([this] { FormCreate(); });
}

void TForm1::FormCreate()
{
    // The menu's start state: the link opened while loading. The caption
    // and panel 0 keep their design texts until the first click.
    showLinkMenu(m_core.isConnected());
    // A failure here skips the rest, so Edit1 keeps its design text.
    m_core.restoreSettings();
    ui->Edit1->clear();
}

std::array<QWidget *, kControlCount> TForm1::controls() const
{
    return {ui->TrackBar1, ui->TrackBar2,    ui->TrackBar3,    ui->TrackBar4,    ui->TrackBar5,
            ui->TrackBar6, ui->RadioButton1, ui->RadioButton2, ui->RadioButton3, ui->CheckBox1};
}

// A form whose controls do not match the table (a renamed control, another
// range) is a build mistake, not something a user can cause, so a debug
// build stops on it.
void TForm1::checkControls() const
{
    const auto all = controls();
    for (std::size_t index = 0; index < all.size(); ++index) {
        const ControlInfo &row = controlTable()[index];
        Q_ASSERT_X(all[index]->objectName() == QLatin1String(row.formName), "TForm1", row.formName);
        if (auto *slider = qobject_cast<TTrackBar *>(all[index])) {
            Q_ASSERT_X(slider->minimum() == row.minimum && slider->maximum() == row.maximum
                           && slider->position() == row.designPosition,
                       "TForm1", row.formName);
        }
    }
}

void TForm1::FormClose()
{
    m_core.saveSettings();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A failed save keeps the window open, so closing again retries it.
    if (run([this] { FormClose(); }))
        event->accept();
    else
        event->ignore();
}

void TForm1::changeEvent(QEvent *event)
{
    // Maximising is allowed although dragging the border is not: the status
    // bar then follows the bottom edge, the controls keep their places.
    if (event->type() == QEvent::WindowStateChange) {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            setFixedSize(m_designSize);
        }
    }
    QMainWindow::changeEvent(event);
}

void TForm1::About1Click()
{
    QMessageBox about(QMessageBox::Question, QStringLiteral("Confirm"),
                      QString::fromLatin1(kCredit), QMessageBox::Ok);
    about.setDefaultButton(QMessageBox::Ok);
    about.setEscapeButton(QMessageBox::Ok);
    about.exec();
}

void TForm1::setWebRemote(PanelWebRemote *remote)
{
    m_webRemote = remote;
    ui->WebRemote1->setEnabled(remote != nullptr);
}

void TForm1::WebRemote1Click()
{
    if (!m_webRemote)
        return;
    if (!m_remoteBox) {
        m_remoteBox = new RemoteBox(*m_webRemote, this);
        m_remoteBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_remoteBox->show();
    m_remoteBox->raise();
    m_remoteBox->activateWindow();
}

void TForm1::Close1Click()
{
    // Ends the event loop without asking the window to close, so FormClose
    // does not run; the port is released when the window is destroyed.
    QCoreApplication::exit(0);
}

// --- presets and mute --------------------------------------------------------

void TForm1::showPresets()
{
    // Later: the list changes also from within one of its own items.
    for (QAction *item : std::as_const(m_presetItems)) {
        ui->Presets1->removeAction(item);
        removeAction(item);
        item->deleteLater();
    }
    m_presetItems.clear();
    const std::vector<std::string> &names = m_core.presetNames();
    QAction *const before = ui->Presets1->actions().value(1);  // the separator
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string name = names[index];
        // A name is shown as typed: an '&' in it is no access key.
        auto *item = new QAction(
            QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        item->setCheckable(true);
        item->setChecked(name == m_core.currentPreset());
        lockCheckMark(item);
        if (index < 9)
            item->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)));
        connect(item, &QAction::triggered, this,
                [this, name] { run([this, &name] { PresetClick(name); }); });
        ui->Presets1->insertAction(before, item);
        // A shortcut of an item that only a menu holds works while that
        // menu is closed only if the window holds the item too.
        addAction(item);
        m_presetItems << item;
    }
    ui->Delete1->setVisible(!names.empty());
    setPresetsEnabled(m_core.isConnected() && ui->TrackBar1->isEnabled());
}

void TForm1::setPresetsEnabled(bool enabled)
{
    ui->Presets1->setEnabled(enabled);
    ui->SaveAs1->setEnabled(enabled);
    ui->Delete1->setEnabled(enabled);
    ui->Mute1->setEnabled(enabled);
    for (QAction *item : std::as_const(m_presetItems))
        item->setEnabled(enabled);
}

void TForm1::SaveAs1Click()
{
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Save preset"));
    ask.setLabelText(QStringLiteral("Name of the preset:"));
    ask.setTextValue(QString::fromStdString(m_core.currentPreset()));
    ask.setFont(font());
    if (ask.exec() != QDialog::Accepted || ask.textValue().isEmpty())
        return;
    m_core.savePreset(ask.textValue().toStdString());
}

void TForm1::Delete1Click()
{
    QStringList names;
    for (const std::string &name : m_core.presetNames())
        names << QString::fromStdString(name);
    if (names.isEmpty())
        return;
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Delete preset"));
    ask.setLabelText(QStringLiteral("Preset to delete:"));
    ask.setComboBoxItems(names);
    ask.setComboBoxEditable(false);
    ask.setFont(font());
    if (ask.exec() != QDialog::Accepted)
        return;
    m_core.deletePreset(ask.textValue().toStdString());
}

void TForm1::PresetClick(const std::string &name)
{
    m_core.loadPreset(name);
}

void TForm1::Mute1Click()
{
    m_core.toggleMute();
}

// --- controls to the core ----------------------------------------------------

void TForm1::TrackBar1Change()
{
    m_core.change(ControlId::Volume, ui->TrackBar1->position());
}

void TForm1::TrackBar2Change()
{
    m_core.change(ControlId::Left, ui->TrackBar2->position());
}

void TForm1::TrackBar3Change()
{
    m_core.change(ControlId::Right, ui->TrackBar3->position());
}

void TForm1::TrackBar4Change()
{
    m_core.change(ControlId::Bass, ui->TrackBar4->position());
}

void TForm1::TrackBar5Change()
{
    m_core.change(ControlId::Treble, ui->TrackBar5->position());
}

void TForm1::TrackBar6Change()
{
    m_core.change(ControlId::Gain, ui->TrackBar6->position());
}

void TForm1::RadioButton1Click()
{
    m_core.change(ControlId::Input1, 1);
}

void TForm1::RadioButton2Click()
{
    m_core.change(ControlId::Input2, 1);
}

void TForm1::RadioButton3Click()
{
    m_core.change(ControlId::Input3, 1);
}

void TForm1::CheckBox1Click()
{
    m_core.change(ControlId::Loudness, ui->CheckBox1->isChecked() ? 1 : 0);
}

// --- the link ----------------------------------------------------------------

void TForm1::AfComPort1DataRecived(TAfComPort *sender, int)
{
    unsigned char byte = 0;
    sender->readData(&byte, 1);
    // Set for every byte, whatever came before: the hidden field only keeps
    // its text and lays nothing out until it is shown.
    ui->Edit1->setText(QString::number(byte));
}

// Disabling the control that has the keyboard focus sends the focus on to
// the menu bar or nowhere, where the arrow keys reach no slider; whatever
// re-takes the link (the menu or the device coming back) gives it back.
void TForm1::setCommandControlsEnabled(bool enabled)
{
    const auto controls = this->controls();
    // The window's own focus widget: the link may go while another window
    // is active.
    QWidget *focus = focusWidget();
    if (!enabled && std::find(controls.begin(), controls.end(), focus) != controls.end())
        m_focusBeforeDisconnect = focus;
    for (QWidget *control : controls)
        control->setEnabled(enabled);
    // The presets and the mute send, as the controls do.
    setPresetsEnabled(enabled);
    if (enabled && m_focusBeforeDisconnect) {
        m_focusBeforeDisconnect->setFocus(Qt::OtherFocusReason);
        m_focusBeforeDisconnect.clear();
    }
}

void TForm1::showLinkMenu(bool open)
{
    setCheckMark(ui->COM11, open);
    ui->COM21->setEnabled(!open);
    ui->com12->setEnabled(!open);
    setCommandControlsEnabled(open);
}

// Menu, command controls and panel 0 all follow the link's own open state.
void TForm1::showConnectionState()
{
    const bool open = m_core.isConnected();
    showLinkMenu(open);
    setCaption(ui->COM11, open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    ui->StatusBar1->setPanelText(kConnectionPanel, open ? QStringLiteral("Connected")
                                                        : QStringLiteral("Disconnected"));
    updateConnectionToolTips();
}

void TForm1::COM11Click()
{
    // The check mark says what the user asked for last; a failed open ends
    // the handler here and leaves everything as it was.
    if (ui->COM11->isChecked())
        m_core.disconnectLink();
    else
        m_core.connectLink();
}

void TForm1::COM21Click()
{
    m_core.choosePort(1);
}

void TForm1::com12Click()
{
    m_core.choosePort(2);
}
