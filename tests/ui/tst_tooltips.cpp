// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Where the panel is connected, told by tooltips: status panel 0 names the
// device and the line, the COM1 and COM2 items their devices. The texts the
// window shows stay as they were.

#include "tests/support/identity_table.h"
#include "tests/ui/panel_fixture.h"

#include "core/panel_core.h"
#include "link/tafcomport.h"

#include "ui/Unit1.h"
#include "ui/connection_tooltips.h"
#include "ui/controls/tstatusbar.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>
#include <QToolTip>

namespace {

// What a user resting the pointer over a panel sees.
QString toolTipOverPanel(TStatusBar *bar, int index)
{
    // Clears what an earlier call left up. QToolTip keeps one tooltip for the whole application,
    // so an old one still visible would be read below as this panel's answer. hideText() may take
    // a moment, hence the wait.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
        return QStringLiteral("<the previous tooltip stayed up>");
    // The centre is in the bar's coordinates. The help event needs it twice more: relative to the
    // widget that receives it, and on the screen. Sending the event directly saves waiting out the
    // hover delay.
    const QPoint at = bar->panelGeometry(index).center();
    QWidget *target = bar->childAt(at);
    if (!target)
        target = bar;
    QHelpEvent event(QEvent::ToolTip, target->mapFrom(bar, at), bar->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class TestToolTips : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectionIsNamed();
    void followsThePortChoice();
    void anotherDeviceAtThePathIsNamed();

private:
    std::unique_ptr<PanelFixture> m_panel;
    // Path from SONVARO_COM1, read in init() and expected in the texts for port 1.
    QString m_port1;
};

void TestToolTips::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    m_port1 = QString::fromLocal8Bit(qgetenv("SONVARO_COM1"));
    QVERIFY(m_panel->start());
}

void TestToolTips::cleanup()
{
    QToolTip::hideText();
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

void TestToolTips::connectionIsNamed()
{
    TStatusBar *bar = m_panel->statusBar();
    const QString device = m_panel->peer().devicePath();
    QCOMPARE(panelToolTip(bar, 0), device + QStringLiteral(", 38400 8N1"));
    // Each retry runs the whole helper again, so a tooltip that is late or slow to hide gets
    // another chance. An empty result, as for panel 1 next, means that nothing was shown.
    QTRY_COMPARE(toolTipOverPanel(bar, 0), device + QStringLiteral(", 38400 8N1"));
    QCOMPARE(toolTipOverPanel(bar, 1), QString());
    QCOMPARE(m_panel->panel(0), QStringLiteral("Status:"));

    QAction *com1 = m_panel->menuItem("COM21");
    QAction *com2 = m_panel->menuItem("com12");
    QCOMPARE(com1->toolTip(), m_port1);
    QCOMPARE(com2->toolTip(), device);
    auto *menu = m_panel->form()->findChild<QMenu *>(QStringLiteral("ff1"));
    QVERIFY(menu);
    QVERIFY(menu->toolTipsVisible());
    QCOMPARE(com1->text().remove(QLatin1Char('&')), QStringLiteral("COM1"));
    QCOMPARE(com2->text().remove(QLatin1Char('&')), QStringLiteral("COM2"));
}

void TestToolTips::followsThePortChoice()
{
    TStatusBar *bar = m_panel->statusBar();
    // The port items are disabled while connected, and a disabled action ignores trigger(), so the
    // disconnect has to come first.
    m_panel->menuItem("COM11")->trigger();  // disconnect
    m_panel->menuItem("COM21")->trigger();  // port 1
    QCOMPARE(panelToolTip(bar, 0), m_port1 + QStringLiteral(", 38400 8N1"));
    m_panel->menuItem("com12")->trigger();
    QCOMPARE(panelToolTip(bar, 0), m_panel->peer().devicePath() + QStringLiteral(", 38400 8N1"));
    m_panel->menuItem("COM11")->trigger();  // connect again
    QCOMPARE(m_panel->panel(0), QStringLiteral("Connected"));
    QCOMPARE(panelToolTip(bar, 0), m_panel->peer().devicePath() + QStringLiteral(", 38400 8N1"));
}

QTEST_MAIN(TestToolTips)
// While the panel waits for its adapter with another device at the path,
// panel 0's tooltip says which one is there; it goes when that one does.
void TestToolTips::anotherDeviceAtThePathIsNamed()
{
    // The fixture's panel stops first, because this test opens the same path with a core of its
    // own.
    m_panel->stop();
    PtyPeer &peer = m_panel->peer();
    const QString path = peer.devicePath();
    // Shared with the port's identity table, so that a later insert() changes which device the
    // core finds at the path.
    auto table = std::make_shared<QMap<QString, DeviceIdentity>>();
    table->insert(path, usbAdapter("0403:6001", "A10KZP3X", "FTDI FT232R USB UART"));
    PanelCore core(std::make_unique<TAfComPort>(nullptr, PortDevices::fromEnvironment(),
                                                std::make_unique<IdentityTable>(table)));
    core.open();
    // The core is declared before the form that refers to it, and so is destroyed after it.
    TForm1 form(core);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = form.findChild<TStatusBar *>(QStringLiteral("StatusBar1"));
    QVERIFY(bar);
    const QString connected = QStringLiteral("%1, 38400 8N1").arg(path);
    QCOMPARE(toolTipOverPanel(bar, 0), connected);

    // The order matters: the core must notice the loss, then the identity changes, then the path
    // returns. Replugging before the insert would bring back the expected adapter, and the core
    // could connect again.
    peer.hangUp();
    QTRY_VERIFY(!core.isConnected());
    table->insert(path, usbAdapter("2341:0043", "85735313", "Arduino Uno"));
    QVERIFY(peer.replug());
    // The arg() call belongs to the second literal alone; connected already has its path filled
    // in. The result is two lines: the usual path with ", 38400 8N1", then the device found and
    // the one awaited.
    const QString stranger =
        connected
        + QStringLiteral("\nAnother device is at %1: USB 2341:0043, serial number 85735313 "
                         "(Arduino Uno); waiting for USB 0403:6001, serial number A10KZP3X (FTDI "
                         "FT232R USB UART)")
              .arg(path);
    QTRY_COMPARE(panelToolTip(bar, 0), stranger);
    QCOMPARE(toolTipOverPanel(bar, 0), stranger);
    // A path that opens again is not enough: with 2341:0043 where 0403:6001 is awaited, the core
    // has to stay disconnected.
    QVERIFY(!core.isConnected());
    peer.hangUp();
    QTRY_COMPARE(panelToolTip(bar, 0), connected);
}

#include "tst_tooltips.moc"
