// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// What a screen reader gets from the window through QAccessible: each
// control's role, name and value text, the sliders' levels in the unit of
// their scales, following the controls as keys move them.
// tst_screen_reader checks the same through the real accessibility bus and
// Orca, and there also the announcements of slider value changes, which Qt
// drops on a platform without an accessibility bridge.

#include "tests/ui/panel_fixture.h"

#include "ui/Unit1.h"
#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QTest>

namespace {

// Qt owns the returned interface, so callers don't delete it. It is null when Qt has none for the
// object, which is why most tests check it first.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

}  // namespace

// Each test, and each data row, has a panel of its own: init() builds and starts a PanelFixture,
// and cleanup() fails if a modal box left a text, then destroys the panel. So every row starts
// from the design settings and depends on no earlier row. The tests change a control by key, by
// accessibility call or through the form, then read the interfaces again. Where the effect on the
// device matters, they also compare the bytes that reached the pty.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sliders_data();
    void sliders();
    void sliderScales_data();
    void sliderScales();
    void settingALevelMovesTheSlider_data();
    void settingALevelMovesTheSlider();
    void lockedSliderIgnoresALevel();
    void inputButtonsAreRadioButtons();
    void loudnessIsACheckBox();
    void hiddenFieldIsEditableTextWithTheLastByte();
    void statusPanelsReadTheirTexts();

private:
    std::unique_ptr<PanelFixture> m_panel;
};

void TestAccessibility::init()
{
    m_panel = std::make_unique<PanelFixture>();
    // The fixture's constructor can only record its problem; it becomes a test failure here,
    // before start() would run without a working folder or pty.
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    QVERIFY(m_panel->start());
}

void TestAccessibility::cleanup()
{
    // The panel is still alive here, as the caught texts belong to its ModalBoxes.
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

void TestAccessibility::sliders_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<double>("levelAfter");

    // The volume level is the position negated, and Down raises the position: 19 reads -19 dB, and
    // one key later 20 reads -20 dB.
    QTest::addRow("volume down to -20 dB") << 1 << "Volume" << 19 << int(Qt::Key_Down) << "-19 dB"
                                           << "-20 dB" << -20.0;
    QTest::addRow("volume up to the top reads 0 dB")
        << 1 << "Volume" << 1 << int(Qt::Key_Up) << "-1 dB"
        << "0 dB" << 0.0;
    QTest::addRow("left attenuation in steps")
        << 2 << "Left attenuation" << 0 << int(Qt::Key_End) << "step 0 of 31"
        << "step 31 of 31" << 31.0;
    QTest::addRow("right attenuation in steps")
        << 3 << "Right attenuation" << 5 << int(Qt::Key_Down) << "step 5 of 31"
        << "step 6 of 31" << 6.0;
    // Tone levels fall by 2 dB a position. From 0 to 7 the level is 14 minus twice the position,
    // so 4 reads +6 dB and 3 reads +8 dB. From 8 to 15 it is twice the difference of 8 and the
    // position, so 14 reads -12 dB.
    QTest::addRow("bass boost has a plus") << 4 << "Bass" << 4 << int(Qt::Key_Up) << "+6 dB"
                                           << "+8 dB" << 8.0;
    // Positions 7 and 8 both mean 0 dB. The key moves the slider from 8 to 7 while text and level
    // stay the same.
    QTest::addRow("bass middle reads 0 dB both sides")
        << 4 << "Bass" << 8 << int(Qt::Key_Up) << "0 dB"
        << "0 dB" << 0.0;
    QTest::addRow("bass cut to the bottom") << 4 << "Bass" << 14 << int(Qt::Key_Down) << "-12 dB"
                                            << "-14 dB" << -14.0;
    QTest::addRow("treble below the middle") << 5 << "Treble" << 8 << int(Qt::Key_Down) << "0 dB"
                                             << "-2 dB" << -2.0;
    // Gain falls by 3.75 dB a position from +11.25 dB at 0, so position 1 is +7.5 dB and the last,
    // 3, is 0 dB.
    QTest::addRow("gain from its caption")
        << 6 << "Input gain" << 0 << int(Qt::Key_Right) << "+11.25 dB"
        << "+7.5 dB" << 7.5;
    QTest::addRow("gain at the end is 0 dB")
        << 6 << "Input gain" << 2 << int(Qt::Key_End) << "+3.75 dB"
        << "0 dB" << 0.0;
}

void TestAccessibility::sliders()
{
    QFETCH(int, slider);
    QFETCH(QString, name);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(double, levelAfter);

    TTrackBar *bar = m_panel->trackBar(slider);
    bar->setPosition(start);
    // Drains what the set-up move sent; this test looks at texts and levels, not at bytes.
    m_panel->sent();
    QAccessibleInterface *iface = accessible(bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Slider);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Value), before);
    // Spoken whole on focus, after the number.
    QCOMPARE(iface->text(QAccessible::Description), before);
    // Checked ahead of the key press because currentValue() is called through this pointer below.
    QVERIFY(iface->valueInterface());

    bar->setFocus();
    QTest::keyClick(bar, Qt::Key(key));
    // The interface fetched before the key press is read again, so it has to compute its texts
    // from the slider's present position.
    QCOMPARE(iface->text(QAccessible::Value), after);
    QCOMPARE(iface->text(QAccessible::Description), after);
    const QVariant level = iface->valueInterface()->currentValue();
    QCOMPARE(level.typeId(), QMetaType::Double);
    QCOMPARE(level.toDouble(), levelAfter);
    m_panel->sent();
}

void TestAccessibility::sliderScales_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");

    // The limits are levels, not positions: the minimum, -63 dB, belongs to position 63 and the
    // maximum, 0 dB, to position 0.
    QTest::addRow("volume 0 to -63 dB by 1 dB") << 1 << -63.0 << 0.0 << 1.0;
    QTest::addRow("left in 31 steps") << 2 << 0.0 << 31.0 << 1.0;
    QTest::addRow("right in 31 steps") << 3 << 0.0 << 31.0 << 1.0;
    QTest::addRow("bass -14 to +14 dB by 2 dB") << 4 << -14.0 << 14.0 << 2.0;
    QTest::addRow("treble -14 to +14 dB by 2 dB") << 5 << -14.0 << 14.0 << 2.0;
    // Three steps of 3.75 dB make up the 11.25 dB between the four positions.
    QTest::addRow("gain 0 to +11.25 dB by 3.75 dB") << 6 << 0.0 << 11.25 << 3.75;
}

void TestAccessibility::sliderScales()
{
    QFETCH(int, slider);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);

    QAccessibleValueInterface *value = accessible(m_panel->trackBar(slider))->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toDouble(), minimum);
    QCOMPARE(value->maximumValue().toDouble(), maximum);
    QCOMPARE(value->minimumStepSize().toDouble(), step);
}

void TestAccessibility::settingALevelMovesTheSlider_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("sent");

    // An empty byte array in the last column means that the slider already stands where the level
    // leads, so nothing may be sent.
    QTest::addRow("volume -20 dB is position 20") << 1 << -20.0 << 20 << bytes({0x14});
    // 20.4 is nearer to 20 than to 21, and the byte 0x14 is 20.
    QTest::addRow("volume between two levels takes the nearer")
        << 1 << -20.4 << 20 << bytes({0x14});
    // The level is beyond the maximum of 0 dB and is held to position 0, where the volume slider
    // starts.
    QTest::addRow("volume above the top stops at 0 dB") << 1 << 6.0 << 0 << QByteArray();
    QTest::addRow("left step 31") << 2 << 31.0 << 31 << bytes({0x9F});
    QTest::addRow("bass +8 dB") << 4 << 8.0 << 3 << bytes({0x6B});
    // Positions 7 and 8 both fit 0 dB. The slider stands at 8 and must not jump to 7, which would
    // be a needless move.
    QTest::addRow("bass 0 dB stays at the design position") << 4 << 0.0 << 8 << QByteArray();
    // The value is -8.9, which is 0.9 from -8 dB (position 12) and 1.1 from -10 dB (position 13),
    // so no tie has to be settled.
    QTest::addRow("treble -9 dB rounds to -8 dB") << 5 << -8.9 << 12 << bytes({0x73});
    QTest::addRow("gain +7.5 dB") << 6 << 7.5 << 1 << bytes({0x4C});
    // 5 is 1.25 away from +3.75 dB (position 2) and 2.5 away from +7.5 dB (position 1).
    QTest::addRow("gain 5 dB is nearer +3.75 dB") << 6 << 5.0 << 2 << bytes({0x54});
}

void TestAccessibility::settingALevelMovesTheSlider()
{
    QFETCH(int, slider);
    QFETCH(double, level);
    QFETCH(int, position);
    QFETCH(QByteArray, sent);

    TTrackBar *bar = m_panel->trackBar(slider);
    accessible(bar)->valueInterface()->setCurrentValue(level);
    QCOMPARE(bar->position(), position);
    COMPARE_SENT(*m_panel, sent);
}

void TestAccessibility::lockedSliderIgnoresALevel()
{
    // Disconnected: the controls are locked and the link is closed.
    m_panel->form()->COM11Click();
    TTrackBar *volume = m_panel->trackBar(1);
    // Makes sure the lock is really on; otherwise the unmoved slider below would prove nothing
    // about it.
    QVERIFY(!volume->isEnabled());
    accessible(volume)->valueInterface()->setCurrentValue(-20.0);
    // The slider started at 0, and an accepted level would have put it at 20.
    QCOMPARE(volume->position(), 0);
    // The ignored level must not raise a message box either.
    QCOMPARE(m_panel->boxes().count(), 0);
}

void TestAccessibility::inputButtonsAreRadioButtons()
{
    const QStringList names = {"1 Channel", "2 Channel", "3 Channel"};
    for (int n = 1; n <= 3; ++n) {
        QAccessibleInterface *iface = accessible(m_panel->radioButton(n));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::RadioButton);
        QCOMPARE(iface->text(QAccessible::Name), names.at(n - 1));
        QVERIFY(iface->state().checkable);
        // The state's flags are one-bit integer fields; the cast gives QCOMPARE a bool on both
        // sides. The design settings check the first button.
        QCOMPARE(bool(iface->state().checked), n == 1);
    }
    // The arrow key moves the check; the states follow it.
    m_panel->radioButton(1)->setFocus();
    QTest::keyClick(m_panel->radioButton(1), Qt::Key_Down);
    QVERIFY(!accessible(m_panel->radioButton(1))->state().checked);
    QVERIFY(accessible(m_panel->radioButton(2))->state().checked);
    // One byte for the whole change: the button that loses its check must not send one of its own.
    QCOMPARE(hexBytes(m_panel->sent()), QStringLiteral("0x45"));

    // Pressing through the accessibility action checks like a click.
    QAccessibleActionInterface *actions = accessible(m_panel->radioButton(3))->actionInterface();
    QVERIFY(actions);
    // The action has to be offered by name, as assistive programs look it up in this list before
    // they call it.
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(accessible(m_panel->radioButton(3))->state().checked);
    QVERIFY(!accessible(m_panel->radioButton(2))->state().checked);
    QCOMPARE(hexBytes(m_panel->sent()), QStringLiteral("0x46"));
}

void TestAccessibility::loudnessIsACheckBox()
{
    QAccessibleInterface *iface = accessible(m_panel->loudness());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Loudness"));
    QVERIFY(!iface->state().checked);
    m_panel->loudness()->setFocus();
    QTest::keyClick(m_panel->loudness(), Qt::Key_Space);
    QVERIFY(iface->state().checked);
    m_panel->sent();
}

void TestAccessibility::hiddenFieldIsEditableTextWithTheLastByte()
{
    QAccessibleInterface *iface = accessible(m_panel->edit());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().editable);
    // The field is hidden on the form, yet its interface must still answer with role and text.
    QVERIFY(iface->state().invisible);
    QCOMPARE(iface->text(QAccessible::Value), QString());
    QVERIFY(m_panel->peer().write(bytes({42})));
    // The byte crosses the pty and is handled in the event loop, so the comparison is retried
    // until it holds. The field shows the byte in decimal: 42 is the value written, not hex.
    QTRY_COMPARE(iface->text(QAccessible::Value), QStringLiteral("42"));
}

void TestAccessibility::statusPanelsReadTheirTexts()
{
    TStatusBar *bar = m_panel->statusBar();
    QAccessibleInterface *iface = accessible(bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::StatusBar);
    QCOMPARE(iface->childCount(), 5);
    // Descriptions by panel index. The fifth is empty, so that panel must carry no description.
    const QStringList roles = {"Connection status", "Volume status", "Bass status", "Treble status",
                               ""};
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface *panel = iface->child(i);
        QVERIFY(panel);
        QVERIFY(panel->isValid());
        QCOMPARE(panel->role(), QAccessible::StaticText);
        QCOMPARE(panel->text(QAccessible::Name), bar->panelText(i));
        QCOMPARE(panel->text(QAccessible::Description), roles.at(i));
        // Parent and child must agree in both directions, since a screen reader walks the tree up
        // as well as down.
        QCOMPARE(panel->parent(), iface);
        QCOMPARE(iface->indexOfChild(panel), i);
        QCOMPARE(iface->child(i), panel);  // the same object each time
        // Both rect() and childAt() work in screen coordinates, so the centre of each panel must
        // lead back to that same panel.
        const QRect area = panel->rect();
        QCOMPARE(iface->childAt(area.center().x(), area.center().y()), panel);
    }
    QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("Status:"));

    TTrackBar *volume = m_panel->trackBar(1);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Down);
    // One Down from position 0 gives -1. The status text has no space before dB, unlike the
    // slider's own "-1 dB".
    QCOMPARE(iface->child(1)->text(QAccessible::Name), QStringLiteral("Volume: -1dB"));
    m_panel->sent();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
