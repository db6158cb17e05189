// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The connection menu: dropping and re-taking the link, choosing the port,
// the locked controls, status panel 0, a device that goes away, and the
// keyboard focus kept through a reconnect and through modal boxes.

#include "tests/support/port_holder.h"
#include "tests/ui/panel_fixture.h"

#include "link/tafcomport.h"
#include "ui/Unit1.h"
#include "ui/controls/menu_items.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/ttrackbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <functional>

namespace {

enum class State { AtStart, Connected, Disconnected };

// What the panel sends a device that returns while the controls stand as
// the design has them: volume, left, right, bass, treble, then input 1
// without Loudness at gain 0.
const QByteArray kDesignWholeState = bytes({0x00, 0x80, 0xA0, 0x67, 0x77, 0x44});

}  // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuClicksWalkTheStateTable();
    void ctrlCTogglesFromAnyControl();
    void connectingSendsNothing();
    void nothingCanSendWhileDisconnected();
    void portItemsOnlyWhileDisconnected();
    void failedConnectChangesNothing_data();
    void failedConnectChangesNothing();
    void portOneIsUsedAfterChoosingIt();
    void vanishedDeviceDisconnects();
    void returningDeviceReconnectsAndGetsTheWholeState();
    void nothingReconnectsAfterTheUsersDisconnect();
    void busyPointerWhileConnecting_data();
    void busyPointerWhileConnecting();
    void focusStaysThroughAReconnect_data();
    void focusStaysThroughAReconnect();
    void focusComesBackAfterABox_data();
    void focusComesBackAfterABox();

private:
    void toggle();
    QString replug(const std::function<void()> &whileAway = {});
    void clickMenuItem(const char *name);
    void verifyState(State state);
    QList<QWidget *> commandControls() const;

    std::unique_ptr<PanelFixture> m_panel;
};

void TestConnection::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    QVERIFY(m_panel->start());
}

void TestConnection::cleanup()
{
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

QList<QWidget *> TestConnection::commandControls() const
{
    // The controls that send are the ones the settings hold.
    return m_panel->settingsControls();
}

void TestConnection::toggle()
{
    // A closed box may leave the window inactive, and shortcuts need it active.
    m_panel->form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel->form()));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_panel->form(),
                    Qt::Key_C, Qt::ControlModifier);
}

// The adapter pulled out and plugged in again, the panel following it;
// empty when it did.
QString TestConnection::replug(const std::function<void()> &whileAway)
{
    return m_panel->peer().replugBeneath([this] { return m_panel->form()->link()->isOpen(); },
                                         whileAway);
}

// Opens the menu and clicks the item, as the operator would.
void TestConnection::clickMenuItem(const char *name)
{
    auto *ff1 = m_panel->form()->findChild<QMenu *>(QStringLiteral("ff1"));
    QAction *item = m_panel->menuItem(name);
    ff1->popup(m_panel->form()->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(ff1->isVisible());
    QTest::mouseClick(ff1, Qt::LeftButton, {}, ff1->actionGeometry(item).center());
    QTRY_VERIFY(!ff1->isVisible());
}

void TestConnection::verifyState(State state)
{
    const bool connected = state != State::Disconnected;
    QAction *com11 = m_panel->menuItem("COM11");
    QCOMPARE(com11->isChecked(), connected);
    QCOMPARE(caption(com11),
             state == State::Connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    QCOMPARE(m_panel->menuItem("COM21")->isEnabled(), !connected);
    QCOMPARE(m_panel->menuItem("com12")->isEnabled(), !connected);
    for (QWidget *control : commandControls())
        QVERIFY2(control->isEnabled() == connected, qPrintable(control->objectName()));
    const QString panel0 = state == State::AtStart     ? QStringLiteral("Status:")
                           : state == State::Connected ? QStringLiteral("Connected")
                                                       : QStringLiteral("Disconnected");
    QCOMPARE(m_panel->panel(0), panel0);
    QCOMPARE(m_panel->form()->link()->isOpen(), connected);
}

void TestConnection::menuClicksWalkTheStateTable()
{
    verifyState(State::AtStart);
    clickMenuItem("COM11");
    verifyState(State::Disconnected);
    clickMenuItem("COM11");
    verifyState(State::Connected);
    clickMenuItem("COM11");
    verifyState(State::Disconnected);
}

void TestConnection::ctrlCTogglesFromAnyControl()
{
    m_panel->trackBar(4)->setFocus();
    toggle();
    verifyState(State::Disconnected);
    // The focused slider was locked; the shortcut still works from the window.
    toggle();
    verifyState(State::Connected);
    m_panel->loudness()->setFocus();
    toggle();
    verifyState(State::Disconnected);
}

void TestConnection::connectingSendsNothing()
{
    m_panel->trackBar(1)->setPosition(20);
    m_panel->sent();
    toggle();
    toggle();
    verifyState(State::Connected);
    QCOMPARE(hexBytes(m_panel->sent(300)), QString());
    // And the link works again.
    m_panel->trackBar(2)->setFocus();
    QTest::keyClick(m_panel->trackBar(2), Qt::Key_Down);
    QCOMPARE(hexBytes(m_panel->sent(bytes({0x81, 0x81}))), QStringLiteral("0x81 0x81"));
}

void TestConnection::nothingCanSendWhileDisconnected()
{
    toggle();
    verifyState(State::Disconnected);
    for (int n = 1; n <= 6; ++n) {
        QTest::keyClick(m_panel->trackBar(n), Qt::Key_Down);
        QTest::mouseClick(
            m_panel->trackBar(n), Qt::LeftButton, {},
            QPoint(m_panel->trackBar(n)->width() - 3, m_panel->trackBar(n)->height() - 3));
    }
    for (int n = 1; n <= 3; ++n)
        QTest::mouseClick(m_panel->radioButton(n), Qt::LeftButton);
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    QCOMPARE(m_panel->trackBar(1)->position(), 0);
    QVERIFY(m_panel->radioButton(1)->isChecked());
    QVERIFY(!m_panel->loudness()->isChecked());
    QCOMPARE(hexBytes(m_panel->sent()), QString());
}

void TestConnection::portItemsOnlyWhileDisconnected()
{
    // While connected the items are unavailable; a trigger does nothing.
    PtyPeer port1;
    QVERIFY(port1.isValid());
    qputenv("SONVARO_COM1", port1.devicePath().toLocal8Bit());
    m_panel->form()->link()->setPortDevices(PortDevices::fromEnvironment());
    m_panel->menuItem("COM21")->trigger();
    QCOMPARE(m_panel->form()->link()->comNumber(), 2);
    QVERIFY(m_panel->form()->link()->isOpen());

    toggle();
    clickMenuItem("COM21");
    QCOMPARE(m_panel->form()->link()->comNumber(), 1);
    QVERIFY(!m_panel->menuItem("COM21")->isChecked());
    QCOMPARE(m_panel->panel(0), QStringLiteral("Disconnected"));
    verifyState(State::Disconnected);
    clickMenuItem("com12");
    QCOMPARE(m_panel->form()->link()->comNumber(), 2);
    QCOMPARE(m_panel->form()->link()->baudRate(), 38400);
    verifyState(State::Disconnected);
}

void TestConnection::failedConnectChangesNothing_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("shown");
    QTest::addRow("no device on port 1") << false << "Invalid port number (COM1)";
    QTest::addRow("port 1 held by another program") << true << "Can't open device COM1.";
}

void TestConnection::failedConnectChangesNothing()
{
    QFETCH(bool, held);
    QFETCH(QString, shown);
    PtyPeer port1;
    PortHolder holder;
    if (held) {
        QVERIFY(port1.isValid());
        qputenv("SONVARO_COM1", port1.devicePath().toLocal8Bit());
        m_panel->form()->link()->setPortDevices(PortDevices::fromEnvironment());
        QVERIFY2(holder.hold(port1.devicePath()), qPrintable(holder.problem()));
    }
    toggle();
    clickMenuItem("COM21");
    // Through the menu, so that an item flipping its own mark would show.
    clickMenuItem("COM11");
    QTRY_COMPARE(m_panel->boxes().count(), 1);
    const ModalBoxes::Box box = m_panel->boxes().takeAll().first();
    QCOMPARE(box.text, shown);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("tst_connection"));
    verifyState(State::Disconnected);
    QCOMPARE(hexBytes(m_panel->sent()), QString());
}

void TestConnection::portOneIsUsedAfterChoosingIt()
{
    PtyPeer port1;
    QVERIFY(port1.isValid());
    qputenv("SONVARO_COM1", port1.devicePath().toLocal8Bit());
    m_panel->form()->link()->setPortDevices(PortDevices::fromEnvironment());
    toggle();
    clickMenuItem("COM21");
    toggle();
    verifyState(State::Connected);
    const termios tio = port1.lineSettings();
    QCOMPARE(cfgetospeed(&tio), speed_t(B38400));
    m_panel->trackBar(5)->setFocus();
    QTest::keyClick(m_panel->trackBar(5), Qt::Key_Home);
    QCOMPARE(hexBytes(port1.readAtLeast(2)), QStringLiteral("0x78 0x78"));
    QCOMPARE(hexBytes(m_panel->sent()), QString());  // nothing on port 2
}

void TestConnection::vanishedDeviceDisconnects()
{
    TTrackBar *volume = m_panel->trackBar(1);
    volume->setFocus();
    m_panel->peer().hangUp();
    // A change right after the loss: no box, however many bytes it makes.
    QTest::keyClick(volume, Qt::Key_Down);
    QTest::keyClick(volume, Qt::Key_Down);
    QTRY_VERIFY(!m_panel->form()->link()->isOpen());
    verifyState(State::Disconnected);
    QCOMPARE(m_panel->boxes().count(), 0);

    // Idle afterwards, not spinning on a dead descriptor.
    const std::clock_t before = std::clock();
    QTest::qWait(1000);
    const double cpuSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
    QVERIFY2(cpuSeconds < 0.5,
             qPrintable(QStringLiteral("%1 s of CPU while idle").arg(cpuSeconds)));

    // Reconnecting without the device reports it; with it back, connects.
    // The name the panel uses is gone for good, whoever gets the pty's
    // number now.
    toggle();
    QTRY_COMPARE(m_panel->boxes().count(), 1);
    QCOMPARE(m_panel->boxes().takeAll().first().text, QStringLiteral("Invalid port number (COM2)"));
    verifyState(State::Disconnected);
    PtyPeer back;
    QVERIFY(back.isValid());
    qputenv("SONVARO_COM2", back.devicePath().toLocal8Bit());
    m_panel->form()->link()->setPortDevices(PortDevices::fromEnvironment());
    toggle();
    verifyState(State::Connected);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Up);
    QCOMPARE(hexBytes(back.readAtLeast(2)), QStringLiteral("0x01 0x01"));
}

// Positions whose bytes all differ from the design's: volume 20, left 5,
// right 5, bass 3, treble 12, gain 2, input 2, Loudness on.
static void setDistinctState(PanelFixture &panel)
{
    panel.trackBar(1)->setPosition(20);
    panel.trackBar(2)->setPosition(5);
    panel.trackBar(3)->setPosition(5);
    panel.trackBar(4)->setPosition(3);
    panel.trackBar(5)->setPosition(12);
    panel.trackBar(6)->setPosition(2);
    panel.radioButton(2)->setChecked(true);
    panel.loudness()->setChecked(true);
}

void TestConnection::returningDeviceReconnectsAndGetsTheWholeState()
{
    setDistinctState(*m_panel);
    m_panel->sent();
    // Plugged in again: the same name, a fresh device that knows nothing.
    QCOMPARE(replug([&] { verifyState(State::Disconnected); }), QString());
    verifyState(State::Connected);
    // Volume, left, right, bass, treble, then the one input byte that
    // carries input 2, Loudness and gain 2; once, and nothing after it.
    COMPARE_SENT(*m_panel, bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x51}));
    QCOMPARE(hexBytes(m_panel->sent(300)), QString());
    QCOMPARE(m_panel->boxes().count(), 0);

    // The link works as after a Connect, and the watch is over: losing the
    // device again disconnects once more and comes back once more.
    m_panel->trackBar(2)->setFocus();
    QTest::keyClick(m_panel->trackBar(2), Qt::Key_Down);
    COMPARE_SENT(*m_panel, bytes({0x86, 0x86}));
    QCOMPARE(replug(), QString());
    COMPARE_SENT(*m_panel, bytes({0x14, 0x86, 0xA5, 0x6B, 0x73, 0x51}));
}

void TestConnection::nothingReconnectsAfterTheUsersDisconnect()
{
    // A watch would act on the replug at once and retry at this pace: a few
    // rounds of it show that nothing is waiting.
    constexpr int kPaceMs = 50;
    TAfComPort *link = m_panel->form()->link();
    link->setReturnRetryMs(kPaceMs);
    link->setWatchQuietMs(kPaceMs);
    QSignalSpy tries(link, &TAfComPort::openStarted);
    QVERIFY(tries.isValid());
    setDistinctState(*m_panel);
    m_panel->sent();
    toggle();
    verifyState(State::Disconnected);
    tries.clear();
    m_panel->peer().hangUp();
    QVERIFY(m_panel->peer().replug());
    QTest::qWait(4 * kPaceMs);
    QCOMPARE(tries.count(), 0);
    verifyState(State::Disconnected);
    QCOMPARE(hexBytes(m_panel->sent()), QString());

    // A device lost and then a failed Connect of the user's: still waiting
    // for it, and the user's own Connect, once it works, sends nothing.
    toggle();
    verifyState(State::Connected);
    QCOMPARE(hexBytes(m_panel->sent(300)), QString());
    QCOMPARE(replug([&] {
                 toggle();
                 QTRY_COMPARE(m_panel->boxes().count(), 1);
                 QCOMPARE(m_panel->boxes().takeAll().first().text,
                          QStringLiteral("Invalid port number (COM2)"));
             }),
             QString());
    COMPARE_SENT(*m_panel, bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x51}));
}

void TestConnection::busyPointerWhileConnecting_data()
{
    QTest::addColumn<bool>("deviceThere");
    QTest::addRow("connect that opens the port") << true;
    QTest::addRow("connect that fails") << false;
}

void TestConnection::busyPointerWhileConnecting()
{
    QFETCH(bool, deviceThere);
    toggle();
    verifyState(State::Disconnected);
    if (!deviceThere)
        m_panel->peer().hangUp();
    // Connected after the window's own wiring, so this sees the pointer the
    // window set for the open.
    QList<int> during;
    connect(m_panel->form()->link(), &TAfComPort::openStarted, this, [&] {
        const QCursor *pointer = QGuiApplication::overrideCursor();
        during.append(pointer ? int(pointer->shape()) : -1);
    });
    toggle();
    if (!deviceThere) {
        QTRY_COMPARE(m_panel->boxes().count(), 1);
        m_panel->boxes().takeAll();
    }
    QCOMPARE(during, QList<int>{int(Qt::WaitCursor)});
    QVERIFY(!QGuiApplication::overrideCursor());
    verifyState(deviceThere ? State::Connected : State::Disconnected);
}

void TestConnection::focusStaysThroughAReconnect_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("adapterReturns");
    QTest::addColumn<QByteArray>("afterDown");

    const struct
    {
        const char *name;
        const char *control;
        QByteArray afterDown;
    } controls[] = {
        {"volume slider", "TrackBar1", bytes({0x01, 0x01})},
        {"bass slider", "TrackBar4", bytes({0x66, 0x66})},
        {"gain slider", "TrackBar6", bytes({0x4C, 0x4C})},
        {"checked input button", "RadioButton1", bytes({0x45})},
    };
    for (const auto &row : controls) {
        QTest::addRow("%s, Ctrl+C twice", row.name)
            << QString::fromLatin1(row.control) << false << row.afterDown;
        QTest::addRow("%s, adapter returns", row.name)
            << QString::fromLatin1(row.control) << true << row.afterDown;
    }
}

// Locking the controls takes the focus from the one that had it; whatever
// re-takes the link (the menu's Ctrl+C, or the adapter plugged in again)
// gives it back, so the next key moves it.
void TestConnection::focusStaysThroughAReconnect()
{
    QFETCH(QString, control);
    QFETCH(bool, adapterReturns);
    QFETCH(QByteArray, afterDown);

    auto *focused = m_panel->form()->findChild<QWidget *>(control);
    QVERIFY(focused);
    focused->setFocus();
    QCOMPARE(QApplication::focusWidget(), focused);
    if (adapterReturns) {
        QCOMPARE(replug([&] { verifyState(State::Disconnected); }), QString());
        verifyState(State::Connected);
        // The design state the fresh device is given first.
        COMPARE_SENT(*m_panel, kDesignWholeState);
    } else {
        toggle();
        verifyState(State::Disconnected);
        toggle();
        verifyState(State::Connected);
    }
    QCOMPARE(QApplication::focusWidget(), focused);
    // Through the window, as a key from the keyboard goes: to whatever has
    // the focus.
    m_panel->form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel->form()));
    QTest::keyClick(m_panel->form()->windowHandle(), Qt::Key_Down);
    COMPARE_SENT(*m_panel, afterDown);
}

void TestConnection::focusComesBackAfterABox_data()
{
    QTest::addColumn<bool>("errorBox");
    QTest::addRow("About box") << false;
    QTest::addRow("error box of a refused byte") << true;
}

void TestConnection::focusComesBackAfterABox()
{
    QFETCH(bool, errorBox);

    TTrackBar *treble = m_panel->trackBar(5);
    treble->setFocus();
    if (errorBox) {
        // The link closes beneath the enabled slider: its key's byte is refused.
        m_panel->form()->link()->close();
        QTest::keyClick(treble, Qt::Key_Down);
        QTRY_COMPARE(m_panel->boxes().count(), 2);  // the press and the release
        m_panel->form()->link()->open();
    } else {
        QTest::keyClick(treble, Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(m_panel->boxes().count(), 1);
    }
    m_panel->boxes().takeAll();
    // As the window manager does when the box has gone.
    m_panel->form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel->form()));
    QCOMPARE(QApplication::focusWidget(), treble);
    const int before = treble->position();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(treble->position(), before + 1);
    m_panel->sent();
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
