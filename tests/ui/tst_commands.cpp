// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// What reaches the device when the operator moves the controls, driven with
// real key and mouse events on the real window, read at the far end of a pty.

#include "tests/ui/panel_fixture.h"

#include "link/tafcomport.h"
#include "protocol/command.h"
#include "ui/Unit1.h"
#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

// Feeds key, mouse and wheel events to the panel's sliders and buttons and compares the bytes that
// come out at the far end of the link with exact expected ones. Before a test or data row runs,
// init() starts a fresh panel, and afterwards cleanup() fails the test if a message box is still
// on record. A test usually sets its controls, calls sent() to drain the bytes that made, acts,
// and then compares what arrived. The three helpers at the top find the slider thumb and build the
// events that need exact positions, button states or wheel deltas.
QPoint handleCentre(TTrackBar *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.maximum = slider->maximum();
    option.minimum = slider->minimum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // A vertical slider has its minimum at the bottom unless its appearance is inverted, so the
    // flag is negated there. A wrong value would mirror the computed handle, and a press meant to
    // grab the thumb would land on the channel.
    option.upsideDown = slider->orientation() == Qt::Horizontal ? slider->invertedAppearance()
                                                                : !slider->invertedAppearance();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// `button` is the one that changed and `buttons` the ones still down after the event, so a plain
// release passes Qt::NoButton for the latter. sendEvent() delivers synchronously, which lets
// callers read the slider's position on the next line.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// `delta` is in eighths of a degree, so 120 is one notch of an ordinary wheel; positive values
// turn away from the user. The pixel delta stays empty, so the angle alone decides the movement.
void sendWheel(QWidget *widget, int delta)
{
    const QPoint at = widget->rect().center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startingWithDesignValuesSendsNothing();
    void sliderKeys_data();
    void sliderKeys();
    void heldKeySendsEveryRepeatAndOneMoreAtRelease();
    void draggingTheThumbSendsEachUpdateAndTheEnd();
    void clickOnTheChannelPagesTowardTheClick();
    void middleClickJumpsAndSends();
    void otherButtonsAndKeysDuringADrag();
    void wheelMovesTheThumbWithIt_data();
    void wheelMovesTheThumbWithIt();
    void programSetPositionIsClampedAndSendsOnlyOnChange_data();
    void programSetPositionIsClampedAndSendsOnlyOnChange();
    void inputButtons();
    void gainSliderSendsForTheCheckedInput();
    void loudnessSendsTheInputByte();
    void noInputCheckedSendsNothing();
    void refusedByteLeavesTheStatusTextSet();
    void receivedBytesShowOneByOne_data();
    void receivedBytesShowOneByOne();
    void receivedBytesShowWhileABoxIsOpen();

private:
    std::unique_ptr<PanelFixture> m_panel;
};

// Qt Test calls this before each test function and data row, so no slider position or unread byte
// carries over. If a check here fails, the test body is not run.
void TestCommands::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    QVERIFY(m_panel->start());
    QCOMPARE(m_panel->boxes().texts(), QString());
}

// A test that expects a box must remove it with takeAll(), or the comparison here fails. The
// pointer is tested because cleanup also runs after an init() that failed.
void TestCommands::cleanup()
{
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

void TestCommands::startingWithDesignValuesSendsNothing()
{
    QCOMPARE(hexBytes(m_panel->sent(300)), QString());
    QCOMPARE(m_panel->panel(1), QStringLiteral("Volume:"));
    QCOMPARE(m_panel->panel(2), QStringLiteral("Bass: "));
    QCOMPARE(m_panel->panel(3), QStringLiteral("Treble"));
    QCOMPARE(QApplication::focusWidget(), m_panel->trackBar(1));
}

// Each row places a slider at `start`, presses one key and expects two bytes, one for the press
// and one for the release. A `panel` of -1 means that no status text is checked, as for the left,
// right and gain sliders.
void TestCommands::sliderKeys_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("status");

    // The volume byte is the position itself, and the status shows it as negative decibels:
    // position 1 gives 0x01 and -1dB.
    QTest::addRow("down arrow on volume at 0 sends 0x01 at press and release")
        << 1 << 0 << int(Qt::Key_Down) << 1 << bytes({0x01, 0x01}) << 1 << "Volume: -1dB";
    // The position cannot go below 0, yet the key still sends its two bytes. A setPosition() to
    // the current position, by contrast, sends nothing.
    QTest::addRow("up arrow on volume at the top still sends 0x00 twice")
        << 1 << 0 << int(Qt::Key_Up) << 0 << bytes({0x00, 0x00}) << 1 << "Volume: -0dB";
    QTest::addRow("page down on volume moves by two")
        << 1 << 0 << int(Qt::Key_PageDown) << 2 << bytes({0x02, 0x02}) << 1 << "Volume: -2dB";
    QTest::addRow("end on volume goes to the bottom")
        << 1 << 0 << int(Qt::Key_End) << 63 << bytes({0x3F, 0x3F}) << 1 << "Volume: -63dB";
    QTest::addRow("right arrow moves a vertical slider down")
        << 1 << 10 << int(Qt::Key_Right) << 11 << bytes({0x0B, 0x0B}) << 1 << "Volume: -11dB";
    QTest::addRow("left arrow moves a vertical slider up")
        << 1 << 10 << int(Qt::Key_Left) << 9 << bytes({0x09, 0x09}) << 1 << "Volume: -9dB";
    // The left slider adds its position to 0x80, so 31 gives 0x9F; the right one adds it to 0xA0,
    // so 31 gives 0xBF.
    QTest::addRow("left slider end sends 0x9F")
        << 2 << 0 << int(Qt::Key_End) << 31 << bytes({0x9F, 0x9F}) << -1 << "";
    QTest::addRow("left slider home sends 0x80")
        << 2 << 5 << int(Qt::Key_Home) << 0 << bytes({0x80, 0x80}) << -1 << "";
    QTest::addRow("right slider end sends 0xBF")
        << 3 << 0 << int(Qt::Key_End) << 31 << bytes({0xBF, 0xBF}) << -1 << "";
    QTest::addRow("right slider home sends 0xA0")
        << 3 << 5 << int(Qt::Key_Home) << 0 << bytes({0xA0, 0xA0}) << -1 << "";
    // For bass positions 0 to 7 the byte is 0x68 plus the position and the level is 14 minus twice
    // the position. Position 5 gives 0x6D and 4dB. These texts have two spaces before the number.
    QTest::addRow("up arrow on bass at 6 shows 4dB with two spaces")
        << 4 << 6 << int(Qt::Key_Up) << 5 << bytes({0x6D, 0x6D}) << 2 << "Bass:  4dB";
    QTest::addRow("home on bass goes to +14 dB")
        << 4 << 8 << int(Qt::Key_Home) << 0 << bytes({0x68, 0x68}) << 2 << "Bass:  14dB";
    QTest::addRow("bass at 7 is code 15 and 0dB with two spaces")
        << 4 << 6 << int(Qt::Key_Down) << 7 << bytes({0x6F, 0x6F}) << 2 << "Bass:  0dB";
    // From position 8 on, the byte counts down as 0x6F minus the position and the level is 16
    // minus twice the position. Positions 7 and 8 are therefore both 0dB but send 0x6F and 0x67,
    // and only the spacing of the text tells them apart.
    QTest::addRow("bass at 8 is code 7 and 0dB with one space")
        << 4 << 7 << int(Qt::Key_Down) << 8 << bytes({0x67, 0x67}) << 2 << "Bass: 0dB";
    QTest::addRow("end on bass goes to -14 dB")
        << 4 << 8 << int(Qt::Key_End) << 15 << bytes({0x60, 0x60}) << 2 << "Bass: -14dB";
    // Treble follows the bass pattern 0x10 higher: position 3 gives 0x78 + 3 = 0x7B, and position
    // 12 gives 0x7F - 12 = 0x73.
    QTest::addRow("treble down to 3 shows 8dB")
        << 5 << 2 << int(Qt::Key_Down) << 3 << bytes({0x7B, 0x7B}) << 3 << "Treble:  8dB";
    QTest::addRow("treble page down to 12 shows -8dB")
        << 5 << 10 << int(Qt::Key_PageDown) << 12 << bytes({0x73, 0x73}) << 3 << "Treble: -8dB";
    QTest::addRow("treble page up past the top stops at +14 dB")
        << 5 << 1 << int(Qt::Key_PageUp) << 0 << bytes({0x78, 0x78}) << 3 << "Treble:  14dB";
    // With input 1 and Loudness off the byte is 0x44 plus 8 per gain step, so step 1 gives 0x4C
    // and step 3 gives 0x5C.
    QTest::addRow("right arrow on gain sends input 1 with gain step 1")
        << 6 << 0 << int(Qt::Key_Right) << 1 << bytes({0x4C, 0x4C}) << -1 << "";
    QTest::addRow("down arrow on the horizontal gain slider moves right")
        << 6 << 1 << int(Qt::Key_Down) << 2 << bytes({0x54, 0x54}) << -1 << "";
    QTest::addRow("up arrow on gain moves left")
        << 6 << 3 << int(Qt::Key_Up) << 2 << bytes({0x54, 0x54}) << -1 << "";
    QTest::addRow("end on gain sends gain step 3")
        << 6 << 0 << int(Qt::Key_End) << 3 << bytes({0x5C, 0x5C}) << -1 << "";
}

// Position and status are checked before the release, which shows that the press alone updates
// both.
void TestCommands::sliderKeys()
{
    QFETCH(int, slider);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, position);
    QFETCH(QByteArray, expected);
    QFETCH(int, panel);
    QFETCH(QString, status);

    TTrackBar *bar = m_panel->trackBar(slider);
    bar->setPosition(start);
    // Drains the byte that setPosition() sends when `start` differs from the design value; left in
    // place, it would be taken for the key's first byte.
    m_panel->sent();
    bar->setFocus();
    QTest::keyPress(bar, Qt::Key(key));
    QCOMPARE(bar->position(), position);
    if (panel >= 0)
        QCOMPARE(m_panel->panel(panel), status);
    // Reading the first byte before the key goes up ties it to the press, so the remainder can
    // come only from the release.
    QCOMPARE(hexBytes(m_panel->peer().readAtLeast(1)), hexBytes(expected.left(1)));
    QTest::keyRelease(bar, Qt::Key(key));
    COMPARE_SENT(*m_panel, expected.mid(1));
}

// The first press and the three repeated presses send 1, 2, 3 and 4. The releases marked as
// repeats add nothing, and the real release sends 4 once more, which makes five bytes. The repeats
// are built by hand because QTest::keyPress() does not mark its events as repeats.
void TestCommands::heldKeySendsEveryRepeatAndOneMoreAtRelease()
{
    TTrackBar *volume = m_panel->trackBar(1);
    volume->setFocus();
    QTest::keyPress(volume, Qt::Key_Down);
    for (int i = 0; i < 3; ++i) {
        // X11 auto-repeat: a release and a press, both marked as repeats.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(volume, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(volume, &press);
    }
    QTest::keyRelease(volume, Qt::Key_Down);
    COMPARE_SENT(*m_panel, bytes({0x01, 0x02, 0x03, 0x04, 0x04}));
    QCOMPARE(m_panel->panel(1), QStringLiteral("Volume: -4dB"));
}

// How far a pixel moves the thumb depends on the style and the slider's size, so the expected
// bytes are built from the positions actually reached.
void TestCommands::draggingTheThumbSendsEachUpdateAndTheEnd()
{
    TTrackBar *volume = m_panel->trackBar(1);
    const QPoint grab = handleCentre(volume);
    sendMouse(volume, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    QCOMPARE(hexBytes(m_panel->sent()), QString());  // grabbing moves nothing
    QList<int> positions;
    for (int dy = 10; dy <= 40; dy += 10) {
        sendMouse(volume, QEvent::MouseMove, grab + QPoint(0, dy), Qt::LeftButton);
        positions.append(volume->position());
    }
    sendMouse(volume, QEvent::MouseButtonRelease, grab + QPoint(0, 40), Qt::NoButton);

    // Without this check, a press that missed the thumb could leave the slider at 0 and the test
    // would no longer show a drag.
    QVERIFY2(positions.last() > 0, "dragging down moves the volume toward the bottom");
    QByteArray expected;
    // Starts at 0 because that is the volume's position before the drag. A move that leaves the
    // position unchanged is expected to send nothing: positions 5, 11, 11, 17 would give 5, 11, 17
    // and then 17 again for the release.
    int last = 0;
    for (int p : positions) {
        if (p != last)
            expected.append(static_cast<char>(p));
        last = p;
    }
    expected.append(static_cast<char>(positions.last()));  // the end of the movement
    COMPARE_SENT(*m_panel, expected);
    QCOMPARE(m_panel->panel(1), QStringLiteral("Volume: -%1dB").arg(positions.last()));
}

void TestCommands::clickOnTheChannelPagesTowardTheClick()
{
    TTrackBar *bass = m_panel->trackBar(4);
    // The offset has to clear the thumb, since a press on the thumb would grab it and leave the
    // position at 8. Position 10 then gives 0x6F - 10 = 0x65 and 16 - 20 = -4dB.
    const QPoint below = handleCentre(bass) + QPoint(0, 30);
    sendMouse(bass, QEvent::MouseButtonPress, below, Qt::LeftButton);
    sendMouse(bass, QEvent::MouseButtonRelease, below, Qt::NoButton);
    // One page (2) toward the bottom from 8, then the end of the movement.
    QCOMPARE(bass->position(), 10);
    COMPARE_SENT(*m_panel, bytes({0x65, 0x65}));
    QCOMPARE(m_panel->panel(2), QStringLiteral("Bass: -4dB"));
}

void TestCommands::middleClickJumpsAndSends()
{
    TTrackBar *volume = m_panel->trackBar(1);
    const QPoint low(volume->width() / 2, volume->height() - 8);
    sendMouse(volume, QEvent::MouseButtonPress, low, Qt::MiddleButton, Qt::MiddleButton);
    // Read before the release, so the value shows what the press alone did. Whether a middle press
    // jumps is up to the style; if it stays at 0 the test is skipped, but only after the button
    // has been released.
    const int jumped = volume->position();
    sendMouse(volume, QEvent::MouseButtonRelease, low, Qt::NoButton, Qt::MiddleButton);
    if (jumped == 0)
        QSKIP("this style does not jump to the pointer on a middle click");
    COMPARE_SENT(*m_panel, bytes({jumped, jumped}));
    QCOMPARE(m_panel->panel(1), QStringLiteral("Volume: -%1dB").arg(jumped));
}

// A right click during a left-button drag must not end the movement. The right press reports both
// buttons as down and the right release still reports the left one.
void TestCommands::otherButtonsAndKeysDuringADrag()
{
    TTrackBar *bass = m_panel->trackBar(4);
    bass->setFocus();
    const QPoint grab = handleCentre(bass);
    sendMouse(bass, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    sendMouse(bass, QEvent::MouseButtonPress, grab, Qt::LeftButton | Qt::RightButton,
              Qt::RightButton);
    sendMouse(bass, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::RightButton);
    QCOMPARE(hexBytes(m_panel->sent()), QString());  // no movement ended yet

    sendMouse(bass, QEvent::MouseMove, grab + QPoint(0, 30), Qt::LeftButton);
    const int dragged = bass->position();
    // 8 is the design position of bass. The drag must also stop short of 15, the last position,
    // because the key step below expects one more.
    QVERIFY(dragged > 8);
    COMPARE_SENT(*m_panel, bytes({encodeBass(dragged)}));

    // A key step in mid-drag reports once, like any key step.
    QTest::keyPress(bass, Qt::Key_Down);
    COMPARE_SENT(*m_panel, bytes({encodeBass(dragged + 1)}));
    QTest::keyRelease(bass, Qt::Key_Down);
    // Drops whatever the key release sent, so that the next comparison sees the mouse release
    // alone.
    m_panel->sent();

    sendMouse(bass, QEvent::MouseButtonRelease, grab + QPoint(0, 30), Qt::NoButton);
    // The position is read again here rather than taken from `dragged`, because the key step has
    // moved the slider since.
    COMPARE_SENT(*m_panel, bytes({encodeBass(bass->position())}));
}

// A turn sends two bytes, the step and the end of the movement. The two deltas of 60 must add up
// to a single step, not be lost or counted twice.
void TestCommands::wheelMovesTheThumbWithIt_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("wheel away moves volume up, toward 0 dB")
        << 1 << QList<int>{120} << 9 << bytes({0x09, 0x09});
    QTest::addRow("wheel toward moves volume down")
        << 1 << QList<int>{-120} << 11 << bytes({0x0B, 0x0B});
    QTest::addRow("two half notches make one step")
        << 1 << QList<int>{60, 60} << 9 << bytes({0x09, 0x09});
    QTest::addRow("wheel away moves the gain slider left")
        << 6 << QList<int>{120} << 1 << bytes({0x4C, 0x4C});
}

void TestCommands::wheelMovesTheThumbWithIt()
{
    QFETCH(int, slider);
    QFETCH(QList<int>, deltas);
    QFETCH(int, position);
    QFETCH(QByteArray, expected);
    TTrackBar *bar = m_panel->trackBar(slider);
    // These starts leave room to move both ways. The gain slider ends at 3, so 10 would be clamped
    // there.
    bar->setPosition(slider == 6 ? 2 : 10);
    m_panel->sent();
    for (int delta : deltas)
        sendWheel(bar, delta);
    QCOMPARE(bar->position(), position);
    COMPARE_SENT(*m_panel, expected);
}

// A position set by the program sends one byte, without the second one that ends an operator's
// movement. Clamping comes before the comparison with the current position: -5 becomes 0, where
// volume already stands, so nothing is sent.
void TestCommands::programSetPositionIsClampedAndSendsOnlyOnChange_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("volume 100 is clamped to 63") << 1 << 100 << bytes({0x3F});
    QTest::addRow("volume -5 is clamped to 0, where it is: nothing") << 1 << -5 << QByteArray();
    QTest::addRow("bass at its position: nothing") << 4 << 8 << QByteArray();
    QTest::addRow("bass 0 once") << 4 << 0 << bytes({0x68});
    QTest::addRow("gain 9 is clamped to 3") << 6 << 9 << bytes({0x5C});
}

void TestCommands::programSetPositionIsClampedAndSendsOnlyOnChange()
{
    QFETCH(int, slider);
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    m_panel->trackBar(slider)->setPosition(value);
    COMPARE_SENT(*m_panel, expected);
}

// The input byte works out as 0x40, plus 8 per gain step, plus 4 while Loudness is off, plus the
// input number less one. Input 2 at gain 0 without Loudness is 0x40 + 4 + 1 = 0x45.
void TestCommands::inputButtons()
{
    QTest::mouseClick(m_panel->radioButton(2), Qt::LeftButton);
    QVERIFY(m_panel->radioButton(2)->isChecked());
    QVERIFY(!m_panel->radioButton(1)->isChecked());
    COMPARE_SENT(*m_panel, bytes({0x45}));

    // Clicking the checked one changes nothing and sends nothing.
    QTest::mouseClick(m_panel->radioButton(2), Qt::LeftButton);
    QVERIFY(m_panel->radioButton(2)->isChecked());
    QCOMPARE(hexBytes(m_panel->sent()), QString());

    // The input byte keeps the gain and loudness the controls show.
    m_panel->trackBar(6)->setPosition(1);
    COMPARE_SENT(*m_panel, bytes({0x4D}));
    QTest::mouseClick(m_panel->radioButton(1), Qt::LeftButton);
    COMPARE_SENT(*m_panel, bytes({0x4C}));
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    // Drains the byte sent by the Loudness click. With Loudness on the 4 drops out, so input 3 at
    // gain 1 is then 0x40 + 8 + 2 = 0x4A.
    m_panel->sent();
    QTest::mouseClick(m_panel->radioButton(3), Qt::LeftButton);
    COMPARE_SENT(*m_panel, bytes({0x4A}));

    // Arrow keys move to the neighbour and check it.
    m_panel->radioButton(3)->setFocus();
    QTest::keyClick(m_panel->radioButton(3), Qt::Key_Up);
    QVERIFY(m_panel->radioButton(2)->isChecked());
    COMPARE_SENT(*m_panel, bytes({0x49}));
}

// Uses an input other than the first, with Loudness on, to show that a gain key sends the whole
// current state: 0x40 + 24 + 2 = 0x5A, at press and at release.
void TestCommands::gainSliderSendsForTheCheckedInput()
{
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    QTest::mouseClick(m_panel->radioButton(3), Qt::LeftButton);
    m_panel->sent();
    TTrackBar *gain = m_panel->trackBar(6);
    gain->setFocus();
    QTest::keyClick(gain, Qt::Key_End);
    COMPARE_SENT(*m_panel, bytes({0x5A, 0x5A}));
}

// Toggles by mouse and then by the Space key. Input 2 at gain 1 gives 0x49 with Loudness on and
// 0x4D with it off, one byte per change.
void TestCommands::loudnessSendsTheInputByte()
{
    QTest::mouseClick(m_panel->radioButton(2), Qt::LeftButton);
    m_panel->trackBar(6)->setPosition(1);
    m_panel->sent();
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    QVERIFY(m_panel->loudness()->isChecked());
    COMPARE_SENT(*m_panel, bytes({0x49}));
    m_panel->loudness()->setFocus();
    QTest::keyClick(m_panel->loudness(), Qt::Key_Space);
    QVERIFY(!m_panel->loudness()->isChecked());
    COMPARE_SENT(*m_panel, bytes({0x4D}));
}

void TestCommands::noInputCheckedSendsNothing()
{
    m_panel->radioButton(1)->setChecked(false);
    // QAbstractButton normally refuses to uncheck the checked button of an exclusive group, so
    // this confirms that the state the rest of the test depends on was really reached.
    QVERIFY(!m_panel->radioButton(1)->isChecked());
    QCOMPARE(hexBytes(m_panel->sent()), QString());  // losing the check sends nothing
    m_panel->trackBar(6)->setFocus();
    // Gain and Loudness both report through the input byte, and with no input checked there is
    // none to put in it, so neither control sends.
    QTest::keyClick(m_panel->trackBar(6), Qt::Key_Right);
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    QCOMPARE(hexBytes(m_panel->sent()), QString());

    // With none checked, Tab passes the group by.
    m_panel->trackBar(5)->setFocus();
    QTest::keyClick(m_panel->trackBar(5), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_panel->loudness());
}

void TestCommands::refusedByteLeavesTheStatusTextSet()
{
    // The port goes away beneath enabled controls: each refused byte is
    // reported, and the text already set stays.
    m_panel->form()->link()->close();
    TTrackBar *treble = m_panel->trackBar(5);
    treble->setFocus();
    QTest::keyPress(treble, Qt::Key_Down);
    // The press and the release each have a byte refused and so bring a box of their own. The
    // first is taken before the key goes up, which is why the count is 1 both times.
    QTRY_COMPARE(m_panel->boxes().count(), 1);
    const ModalBoxes::Box box = m_panel->boxes().takeAll().first();
    QCOMPARE(box.title, QStringLiteral("tst_commands"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(box.text, QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 "));
    // Treble has gone from 8 to 9, and 16 - 18 gives -2dB: slider and text follow the key although
    // the byte was not sent.
    QCOMPARE(m_panel->panel(3), QStringLiteral("Treble: -2dB"));
    QCOMPARE(treble->position(), 9);
    QTest::keyRelease(treble, Qt::Key_Down);
    QTRY_COMPARE(m_panel->boxes().count(), 1);
    m_panel->boxes().takeAll();
}

void TestCommands::receivedBytesShowOneByOne_data()
{
    QTest::addColumn<QByteArray>("arriving");
    QTest::addColumn<QStringList>("shown");
    QTest::addRow("three together show one after another")
        << bytes({7, 8, 9}) << QStringList{"7", "8", "9"};
    // Read as a signed char, this byte would show as -1.
    QTest::addRow("255 is unsigned") << bytes({255}) << QStringList{"255"};
    QTest::addRow("zero") << bytes({0}) << QStringList{"0"};
}

// Counts text changes instead of reading the final text, because three bytes arriving together
// would leave only the last one visible.
void TestCommands::receivedBytesShowOneByOne()
{
    QFETCH(QByteArray, arriving);
    QFETCH(QStringList, shown);
    QCOMPARE(m_panel->edit()->text(), QString());  // cleared at start
    QSignalSpy changes(m_panel->edit(), &TEdit::textChanged);
    QVERIFY(changes.isValid());
    QVERIFY(m_panel->peer().write(arriving));
    QTRY_COMPARE(changes.count(), shown.size());
    QStringList seen;
    for (const QList<QVariant> &change : changes)
        seen.append(change.at(0).toString());
    QCOMPARE(seen, shown);
    // Leaves time for a late extra change, such as the box being cleared or a byte shown twice,
    // before the count is compared again.
    QTest::qWait(300);
    QCOMPARE(changes.count(), shown.size());
    QCOMPARE(m_panel->form()->link()->bytesWaiting(), 0);
}

void TestCommands::receivedBytesShowWhileABoxIsOpen()
{
    m_panel->boxes().setHolding(true);
    // Queued before the key is sent, because keyClick() below does not return while the modal box
    // is open; the checks run from the box's own event loop.
    QTimer::singleShot(0, m_panel->form(), [this] {
        // However this ends, the box does not stay open.
        const auto closeBox = qScopeGuard([this] {
            if (QMessageBox *box = m_panel->boxes().openBox())
                box->accept();
        });
        QTRY_COMPARE(m_panel->boxes().count(), 1);
        QVERIFY(m_panel->peer().write(bytes({42})));
        QTRY_COMPARE(m_panel->edit()->text(), QStringLiteral("42"));
        // Shows that the byte was displayed while the box was still up, not after it had closed.
        QVERIFY(m_panel->boxes().openBox());
    });
    QTest::keyClick(m_panel->form(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m_panel->boxes().count(), 1);
    QCOMPARE(m_panel->boxes().at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(m_panel->edit()->text(), QStringLiteral("42"));
    m_panel->boxes().takeAll();
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
