#include "ui/Unit1.h"

#include "ui_Unit1.h"

#include "link/tafcomport.h"
#include "protocol/command.h"
#include "protocol/controls.h"
#include "protocol/decode.h"
#include "protocol/status_text.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_format.h"
#include "ui/accessibility.h"
#include "ui/connection_tooltips.h"
#include "ui/failure_text.h"
#include "ui/panel_font.h"
#include "ui/window_placement.h"

#include "app_info.h"
#include "ui/app_icon.h"
#include "ui/controls/menu_items.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// Relative on purpose: without a settings directory the settings belong to
// the directory the panel is started in.
const char *const kSettingsFile = "text.txt";

// One line in the box: it must not wrap.
const char *const kCredit = "Sonvaro panel " SONVARO_APP_VERSION " - stereo processor control";

QString toQString(const std::string &s)
{
    return QString::fromStdString(s);
}

// For a line on stderr: the box's text, and the system's own words beside
// its number ("I/O error 5 (Input/output error)").
std::string lineText(const std::exception &failure)
{
    std::string text = failure.what();
    if (const auto *settings = dynamic_cast<const SettingsError *>(&failure)) {
        if (settings->systemErrno() != 0)
            text += " (" + std::string(std::strerror(settings->systemErrno())) + ")";
    }
    return text;
}

// The link's trace gives each byte the meaning the device gives it.
QString describeByte(unsigned char byte)
{
    return toQString(describeCommand(decodeCommand(byte)));
}

}  // namespace

TForm1::TForm1(QWidget *parent, const QString &settingsDirectory,
               const std::function<void(TForm1 &)> &loaded, const PortDevices &devices)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , AfComPort1(new TAfComPort(this, devices))
    , m_settingsFile(settingsDirectory.isEmpty()
                         ? QString::fromLatin1(kSettingsFile)
                         : settingsDirectory + QLatin1Char('/') + QLatin1String(kSettingsFile))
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
    AfComPort1->setObjectName(QStringLiteral("AfComPort1"));
    AfComPort1->setBaudRate(designBaudRate());
    AfComPort1->setByteDescriber(describeByte);
    setWindowIcon(appIcon());
    findSettingsControls();
    lockCheckMark(ui->COM11);
    assignAccessKeys(ui->MainMenu1);

    // Not resizable by dragging; the places of the controls are absolute.
    m_designSize = QSize(kClientWidth, ui->MainMenu1->sizeHint().height() + kClientHeight);
    setFixedSize(m_designSize);
    placeWindow(this, kDesignPlace);
    setUpAccessibility(this);

    // Only now, with every design value in place, so building the window
    // sends nothing.
    initConnections();

    // The port opens as part of loading the window; a window without its
    // device is not built at all.
    AfComPort1->open();
    updateConnectionToolTips();

    if (loaded)
        loaded(*this);
    run([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

int TForm1::designBaudRate() const
{
    // The link is no widget of the form; its speed is a property of the
    // window in Unit1.ui.
    return property("AfComPort1BaudRate").toInt();
}

template <typename Handler>
bool TForm1::run(Handler &&handler, std::string *failureText) noexcept
{
    try {
        handler();
        return true;
    } catch (const std::exception &failure) {
        report(failureText ? lineText(failure) : failure.what(), failureText);
    } catch (...) {
        report("Unknown failure", failureText);
    }
    return false;
}

void TForm1::report(const std::string &message, std::string *failureText)
{
    if (failureText)
        *failureText = message;
    else
        showErrorBox(message);
}

template <typename Sender, typename Signal>
void TForm1::route(Sender *sender, Signal signal, void (TForm1::*handler)())
{
    connect(sender, signal, this,
            [this, handler] { run([this, handler] { (this->*handler)(); }); });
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
    route(ui->COM11, &QAction::triggered, &TForm1::COM11Click);
    route(ui->COM21, &QAction::triggered, &TForm1::COM21Click);
    route(ui->com12, &QAction::triggered, &TForm1::com12Click);
    route(ui->About1, &QAction::triggered, &TForm1::About1Click);
    route(ui->Close1, &QAction::triggered, &TForm1::Close1Click);
    route(AfComPort1, &TAfComPort::deviceLost, &TForm1::AfComPort1DeviceLost);
    route(AfComPort1, &TAfComPort::deviceReturned, &TForm1::AfComPort1DeviceReturned);
    // The hourglass for as long as an open takes, also one that fails.
    connect(AfComPort1, &TAfComPort::openStarted, this,
            [] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
    connect(AfComPort1, &TAfComPort::openFinished, this,
            [] { QGuiApplication::restoreOverrideCursor(); });
    connect(AfComPort1, &TAfComPort::dataRecived, this, [this](TAfComPort *sender, int count) {
        run([&] { AfComPort1DataRecived(sender, count); });
    });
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

void TForm1::send(unsigned char command)
{
    AfComPort1->writeData(&command, 1);
}

// A slider's byte is handed over before its status panel takes the new
// text: the label's new text and the repaint it asks for took longer than
// the rest of a key press's way to the line. No event runs between the two
// steps, so nothing on the screen can tell the order, and a refused byte
// still leaves the text set before its error is shown.
void TForm1::sendShowing(unsigned char command, int panel, std::string (*statusText)(int),
                         int position)
{
    try {
        send(command);
    } catch (...) {
        ui->StatusBar1->setPanelText(panel, toQString(statusText(position)));
        throw;
    }
    ui->StatusBar1->setPanelText(panel, toQString(statusText(position)));
}

// --- start and end ---------------------------------------------------------

void TForm1::FormCreate()
{
    // The menu's start state: the link opened while loading. The caption
    // and panel 0 keep their design texts until the first click.
    showLinkMenu(AfComPort1->isOpen());
    // A failure here skips the rest, so Edit1 keeps its design text.
    restoreSettings();
    ui->Edit1->clear();
}

std::array<QWidget *, kSettingsValueCount> TForm1::settingsControls() const
{
    return m_settingsControls;
}

// The controls the table names, in file order. A form whose controls do not
// match the table (a renamed control, another range) is a build mistake, not
// something a user can cause, so a debug build stops on it.
void TForm1::findSettingsControls()
{
    static_assert(kControlCount == kSettingsValueCount);
    for (std::size_t index = 0; index < m_settingsControls.size(); ++index) {
        const ControlInfo &row = controlTable()[index];
        QWidget *control = findChild<QWidget *>(QString::fromLatin1(row.formName));
        Q_ASSERT_X(control, "TForm1", row.formName);
        if (auto *slider = qobject_cast<TTrackBar *>(control)) {
            Q_ASSERT_X(slider->minimum() == row.minimum && slider->maximum() == row.maximum
                           && slider->position() == row.designPosition,
                       "TForm1", row.formName);
        }
        m_settingsControls[index] = control;
    }
}

// Each value is applied before the next is read, through the same control
// events as a user's change, so what the file holds is sent to the device.
void TForm1::restoreSettings()
{
    SettingsFileSource file(m_settingsFile);
    SettingsReader reader(file);
    for (QWidget *control : settingsControls()) {
        int value = 0;
        if (!reader.readInt(value))
            throw SettingsError(kErrorInvalidNumber);
        applySettingValue(control, value);
    }
}

void TForm1::applySettingValue(QWidget *control, int value)
{
    if (auto *slider = qobject_cast<TTrackBar *>(control))
        slider->setPosition(value);
    else
        static_cast<QAbstractButton *>(control)->setChecked(value == 1);
}

void TForm1::FormClose()
{
    SettingsValues values{};
    const auto controls = settingsControls();
    for (std::size_t index = 0; index < controls.size(); ++index) {
        if (auto *slider = qobject_cast<TTrackBar *>(controls[index]))
            values[index] = slider->position();
        else
            values[index] = static_cast<QAbstractButton *>(controls[index])->isChecked() ? 1 : 0;
    }
    // A file that is not exactly what the panel writes may hold the
    // operator's own notes, whatever it held when the panel started.
    const std::string note = writeSettingsFile(m_settingsFile, formatSettings(values),
                                               OldSettings::KeepUnlessPanelWritten);
    if (!note.empty())
        std::fprintf(stderr, "%s: the settings were saved, but %s\n", qPrintable(programFileName()),
                     note.c_str());
}

bool TForm1::saveAtSessionEnd(std::string &failure)
{
    return run([this] { FormClose(); }, &failure);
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

void TForm1::Close1Click()
{
    // Ends the event loop without asking the window to close, so FormClose
    // does not run; the port is released when the window is destroyed.
    QCoreApplication::exit(0);
}

// --- controls to command bytes --------------------------------------------

void TForm1::TrackBar1Change()
{
    const int p = ui->TrackBar1->position();
    sendShowing(encodeVolume(p), kVolumePanel, volumeStatus, p);
}

void TForm1::TrackBar2Change()
{
    send(encodeLeft(ui->TrackBar2->position()));
}

void TForm1::TrackBar3Change()
{
    send(encodeRight(ui->TrackBar3->position()));
}

void TForm1::TrackBar4Change()
{
    const int p = ui->TrackBar4->position();
    sendShowing(encodeBass(p), kBassPanel, bassStatus, p);
}

void TForm1::TrackBar5Change()
{
    const int p = ui->TrackBar5->position();
    sendShowing(encodeTreble(p), kTreblePanel, trebleStatus, p);
}

TRadioButton *TForm1::inputButton(int index) const
{
    TRadioButton *const buttons[kInputCount] = {ui->RadioButton1, ui->RadioButton2,
                                                ui->RadioButton3};
    return buttons[index];
}

// The input byte also carries gain and loudness, so it always reflects the
// gain slider and the Loudness box as they stand.
void TForm1::sendInput(int index)
{
    send(encodeInput(index, ui->CheckBox1->isChecked(), ui->TrackBar6->position()));
}

void TForm1::sendCheckedInputs()
{
    for (int index = 0; index < kInputCount; ++index) {
        if (inputButton(index)->isChecked())
            sendInput(index);
    }
}

void TForm1::TrackBar6Change()
{
    sendCheckedInputs();
}

void TForm1::RadioButton1Click()
{
    sendInput(0);
}

void TForm1::RadioButton2Click()
{
    sendInput(1);
}

void TForm1::RadioButton3Click()
{
    sendInput(2);
}

void TForm1::CheckBox1Click()
{
    sendCheckedInputs();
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
    const auto controls = settingsControls();
    // The window's own focus widget: the link may go while another window
    // is active.
    QWidget *focus = focusWidget();
    if (!enabled && std::find(controls.begin(), controls.end(), focus) != controls.end())
        m_focusBeforeDisconnect = focus;
    for (QWidget *control : controls)
        control->setEnabled(enabled);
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
    const bool open = AfComPort1->isOpen();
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
        AfComPort1->close();
    else
        AfComPort1->open();
    showConnectionState();
}

void TForm1::AfComPort1DeviceLost()
{
    // The link has already let go of the device.
    showConnectionState();
}

void TForm1::AfComPort1DeviceReturned()
{
    // The link is open again by itself: the window follows as for a
    // Connect, then the device, which may have lost power meanwhile, is
    // given back what the window shows.
    showConnectionState();
    sendWholeState();
}

// Each control's byte in the order the settings restore sends them. The
// input buttons, the gain slider and Loudness all set the one input byte,
// so it goes once, where the restore sends it first (at the gain).
void TForm1::sendWholeState()
{
    send(encodeVolume(ui->TrackBar1->position()));
    send(encodeLeft(ui->TrackBar2->position()));
    send(encodeRight(ui->TrackBar3->position()));
    send(encodeBass(ui->TrackBar4->position()));
    send(encodeTreble(ui->TrackBar5->position()));
    sendCheckedInputs();
}

void TForm1::COM21Click()
{
    AfComPort1->setComNumber(1);
    AfComPort1->setBaudRate(designBaudRate());
    updateConnectionToolTips();
}

void TForm1::com12Click()
{
    AfComPort1->setComNumber(2);
    AfComPort1->setBaudRate(designBaudRate());
    updateConnectionToolTips();
}
