// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The window as designed, its menu, the About and Close commands, and how
// start-up and shut-down run, on the real window against a pty.

#include "tests/support/port_holder.h"
#include "tests/ui/panel_fixture.h"

#include "app/panel_app.h"
#include "link/tafcomport.h"
#include "protocol/controls.h"
#include "ui/Unit1.h"
#include "ui/controls/menu_items.h"
#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatictext.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <functional>

namespace {

// Finds the window by its type among the top-level widgets, since runPanel() gives its caller no
// pointer to it. The tests that use this do not start the fixture's panel, so a form found here
// belongs to the program run. Null means that no panel is visible, either not yet or no longer.
TForm1 *shownPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TForm1 *>(widget); form && form->isVisible())
            return form;
    }
    return nullptr;
}

// A program run that has not ended by then is stuck: the test fails with
// this status instead of waiting for ctest's timeout.
constexpr int kProgramWatchdogMs = 15000;
// Differs from the 0 that callers of runProgram() expect, so a run ended by the watchdog fails
// their status check.
constexpr int kWatchdogStatus = -99;

// Runs the whole program in this process; `whileRunning` gets the shown
// window once the event loop runs.
int runProgram(const std::function<void(TForm1 *)> &whileRunning)
{
    // runPanel() blocks until the program ends, so the callback has to come in through its event
    // loop. Both timers are set up beforehand and live on this stack frame, as do the references
    // their handlers use.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Being visible is not enough: the callbacks send shortcuts and move the focus, which need
        // an active window. A window that is shown but inactive is asked to activate and looked at
        // again on the next tick, 10 ms later.
        if (TForm1 *shown = shownPanel(); shown && shown->isActiveWindow()) {
            // Stopped before the callback runs. The callback may process events itself, and a
            // further tick would then start it a second time inside the first.
            poll.stop();
            whileRunning(shown);
        } else if (TForm1 *inactive = shownPanel()) {
            inactive->activateWindow();
        }
    });
    poll.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        qWarning("runProgram: the program did not end within %d ms", kProgramWatchdogMs);
        // Ends every event loop of this thread, nested ones too.
        QCoreApplication::exit(kWatchdogStatus);
    });
    // Started before the call that blocks; once that has begun, nothing in this function runs
    // until it returns.
    watchdog.start(kProgramWatchdogMs);
    return runPanel(*qApp);
}

}  // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowFrame();
    void controlPlaces_data();
    void controlPlaces();
    void sliderDesign_data();
    void sliderDesign();
    void formMatchesTheControlTable();
    void captions_data();
    void captions();
    void statusBarPanels();
    void maximisedKeepsPlacesAndStretchesTheStatusBar();
    void menu();
    void tabOrder();
    void aboutBox_data();
    void aboutBox();

    void startupFailure_data();
    void startupFailure();
    void closeCommandEndsWithoutSaving();
    void closingTheWindowSavesAndEnds();

private:
    std::unique_ptr<PanelFixture> m_panel;
};

void TestWindow::init()
{
    // Builds the fixture without starting the panel. The start-up and closing tests run the whole
    // program themselves, so each of the other tests calls start() on its own.
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
}

void TestWindow::cleanup()
{
    // A message box that a test did not expect leaves its text here and fails the test. Tests that
    // do expect one empty the list with takeAll() first.
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

void TestWindow::windowFrame()
{
    QVERIFY(m_panel->start());
    TForm1 *form = m_panel->form();
    QCOMPARE(form->windowTitle(), QStringLiteral("Sonvaro - Demo 1.0"));
    QCOMPARE(form->pos(), QPoint(261, 156));
    // The menu bar's height depends on style and font, so it is measured and the rest is placed
    // from it. The fixed 227 is the 210 of the central area plus the 17 of the status bar.
    const int menuHeight = form->menuBar()->height();
    QCOMPARE(form->size(), QSize(578, menuHeight + 227));
    QCOMPARE(form->minimumSize(), form->maximumSize());  // no resizing by dragging
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(form->centralWidget()->geometry(), QRect(0, menuHeight, 578, 210));
    QCOMPARE(m_panel->statusBar()->geometry(), QRect(0, menuHeight + 210, 578, 17));
    QVERIFY(!m_panel->statusBar()->isSizeGripEnabled());
    QVERIFY(!m_panel->edit()->isVisible());
    QVERIFY(!m_panel->edit()->findChild<QLineEdit *>());  // hidden, it lays nothing out
    QCOMPARE(m_panel->edit()->geometry(), QRect(16, 192, 121, 21));
}

void TestWindow::controlPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addRow("Volume slider") << "TrackBar1" << QRect(16, 40, 25, 137);
    QTest::addRow("left slider") << "TrackBar2" << QRect(104, 40, 25, 137);
    QTest::addRow("right slider") << "TrackBar3" << QRect(152, 40, 25, 137);
    QTest::addRow("Bass slider") << "TrackBar4" << QRect(192, 40, 25, 153);
    QTest::addRow("Treble slider") << "TrackBar5" << QRect(264, 40, 25, 153);
    QTest::addRow("gain slider") << "TrackBar6" << QRect(336, 144, 161, 25);
    QTest::addRow("input 1") << "RadioButton1" << QRect(336, 40, 113, 17);
    QTest::addRow("input 2") << "RadioButton2" << QRect(336, 72, 113, 17);
    QTest::addRow("input 3") << "RadioButton3" << QRect(336, 104, 113, 17);
    QTest::addRow("Loudness") << "CheckBox1" << QRect(432, 104, 97, 17);
    QTest::addRow("line under the captions") << "Bevel1" << QRect(8, 32, 553, 2);
    QTest::addRow("banner") << "Image1" << QRect(416, 0, 145, 33);
}

void TestWindow::controlPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QVERIFY(m_panel->start());
    QWidget *control = m_panel->form()->findChild<QWidget *>(name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the places in the table hold only if the control
    // sits directly in the central widget. A control inside a group box could have the same
    // numbers and stand elsewhere.
    QCOMPARE(control->parentWidget(), m_panel->form()->centralWidget());
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isVisible());
}

void TestWindow::sliderDesign_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addRow("Volume 0-63 at 0") << 1 << int(Qt::Vertical) << 63 << 0;
    QTest::addRow("left 0-31 at 0") << 2 << int(Qt::Vertical) << 31 << 0;
    QTest::addRow("right 0-31 at 0") << 3 << int(Qt::Vertical) << 31 << 0;
    QTest::addRow("Bass 0-15 at 8") << 4 << int(Qt::Vertical) << 15 << 8;
    QTest::addRow("Treble 0-15 at 8") << 5 << int(Qt::Vertical) << 15 << 8;
    QTest::addRow("gain 0-3 at 0") << 6 << int(Qt::Horizontal) << 3 << 0;
}

void TestWindow::sliderDesign()
{
    QFETCH(int, slider);
    QFETCH(int, orientation);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QVERIFY(m_panel->start());
    TTrackBar *bar = m_panel->trackBar(slider);
    QCOMPARE(int(bar->orientation()), orientation);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->position(), position);
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(bar->pageStep(), 2);
    QCOMPARE(bar->tickInterval(), 1);
    // On a vertical QSlider, TicksBelow has the same value as TicksRight, so this one check fits
    // both orientations: ticks to the right of the upright sliders and under the gain slider.
    QCOMPARE(bar->tickPosition(), QSlider::TicksBelow);
    // Minimum at the top: QSlider draws a vertical slider's minimum at the
    // bottom unless its appearance is inverted.
    QCOMPARE(bar->invertedAppearance(), orientation == Qt::Vertical);
}

// The table the window, the settings order and accessibility read must say
// what the form says; the checks in findSettingsControls() only run in debug
// builds.
void TestWindow::formMatchesTheControlTable()
{
    QVERIFY(m_panel->start());
    // The walk goes from the table to the form, so a new row is checked without any change here.
    // Each row must name an existing control of the class its kind asks for, in its design state.
    for (const ControlInfo &row : controlTable()) {
        const QString name = QString::fromLatin1(row.formName);
        QWidget *control = m_panel->form()->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        switch (row.kind) {
        case ControlKind::Slider: {
            auto *bar = qobject_cast<TTrackBar *>(control);
            QVERIFY2(bar, qPrintable(name));
            QCOMPARE(bar->minimum(), row.minimum);
            QCOMPARE(bar->maximum(), row.maximum);
            // The design settings put every control at its design position.
            QCOMPARE(bar->position(), row.designPosition);
            break;
        }
        case ControlKind::InputButton:
            QVERIFY2(qobject_cast<TRadioButton *>(control), qPrintable(name));
            // The cast is sound because the line before has verified the class. For buttons the
            // design position is a flag: 1 means checked, and any other value means unchecked.
            QCOMPARE(static_cast<QAbstractButton *>(control)->isChecked(), row.designPosition == 1);
            break;
        case ControlKind::CheckBox:
            QVERIFY2(qobject_cast<QCheckBox *>(control), qPrintable(name));
            QCOMPARE(static_cast<QAbstractButton *>(control)->isChecked(), row.designPosition == 1);
            break;
        }
    }
}

void TestWindow::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("charHeight");
    QTest::addColumn<int>("height");

    // Labels are one line of the window's font high; scale captions 17.
    constexpr int kLabelHeight = 13;
    constexpr int kStaticTextHeight = 17;
    QTest::addRow("Label1") << "Label1" << QPoint(16, 16) << "Volume" << 11 << kLabelHeight;
    // One label serves both sliders. The spaces are part of the caption: they carry the R from x =
    // 112 over towards the right slider at 152, so changing their number moves it.
    QTest::addRow("Label2 over left and right")
        << "Label2" << QPoint(112, 16) << "L               R" << 11 << kLabelHeight;
    QTest::addRow("Label3") << "Label3" << QPoint(192, 16) << "Bass" << 11 << kLabelHeight;
    QTest::addRow("Label4") << "Label4" << QPoint(264, 16) << "Treble" << 11 << kLabelHeight;
    QTest::addRow("Label7 under the gain slider")
        << "Label7" << QPoint(328, 176) << "+11.25 dB +7.5 dB   +3.75 dB   0 dB" << 11
        << kLabelHeight;
    const struct
    {
        const char *name;
        int left, top;
        const char *caption;
        // Despite its name this is the character height and goes into the charHeight column. The
        // label height of these rows is kStaticTextHeight throughout, for 7 pixel and 11 pixel
        // text alike.
        int height;
    } scale[] = {
        {"StaticText1", 56, 48, "0 dB", 11},     {"StaticText17", 48, 64, "-10 dB", 11},
        {"StaticText18", 48, 80, "-20 dB", 11},  {"StaticText19", 48, 96, "-30 dB", 11},
        {"StaticText20", 48, 112, "-40 dB", 11}, {"StaticText21", 48, 128, "-50 dB", 11},
        {"StaticText22", 48, 144, "-60 dB", 11}, {"StaticText2", 48, 160, "-70 dB", 11},
        {"StaticText3", 216, 40, "+14 dB", 11},  {"StaticText7", 216, 64, "+12 dB", 7},
        {"StaticText6", 216, 88, "  +4 dB", 7},  {"StaticText5", 224, 112, " 0 dB", 11},
        {"StaticText8", 216, 136, "  -4 dB", 7}, {"StaticText9", 216, 160, "-12 dB", 7},
        {"StaticText4", 216, 185, "-14 dB", 11}, {"StaticText10", 288, 40, "+14 dB", 11},
        {"StaticText14", 288, 64, "+12 dB", 7},  {"StaticText13", 288, 88, "  +4 dB", 7},
        {"StaticText12", 296, 112, " 0 dB", 11}, {"StaticText15", 288, 136, "  -4 dB", 7},
        {"StaticText16", 288, 160, "-12 dB", 7}, {"StaticText11", 288, 185, "-14 dB", 11},
    };
    for (const auto &s : scale) {
        // Captions repeat between the two tone scales, "+14 dB" for instance, so the object name
        // is put in front to keep the row names distinct.
        QTest::addRow("%s \"%s\"", s.name, s.caption)
            << s.name << QPoint(s.left, s.top) << s.caption << s.height << kStaticTextHeight;
    }
}

void TestWindow::captions()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, caption);
    QFETCH(int, charHeight);
    QFETCH(int, height);
    QVERIFY(m_panel->start());
    // The "Label" rows are looked up as TStaticText too, so both groups of captions must be of
    // this class to be found.
    auto *label = m_panel->form()->findChild<TStaticText *>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), place);
    QCOMPARE(label->font().pixelSize(), charHeight);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    // As wide as its text: the whole caption shows, and nothing more is
    // covered.
    QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(caption));
    QCOMPARE(label->height(), height);
    QVERIFY(label->height() >= label->fontMetrics().height());
    // The lowest captions start at 185 and are 17 high, so they end at 202, inside the 210 of the
    // central area. A caption moved further down or to the right would be cut off and fail here.
    QVERIFY(m_panel->form()->centralWidget()->rect().contains(label->geometry()));
}

void TestWindow::statusBarPanels()
{
    QVERIFY(m_panel->start());
    TStatusBar *bar = m_panel->statusBar();
    QCOMPARE(bar->panelCount(), 5);
    QCOMPARE(bar->panelTexts(), QStringList({"Status:", "Volume:", "Bass: ", "Treble", QString()}));
    QCOMPARE(bar->panelGeometry(0), QRect(0, 0, 100, 17));
    QCOMPARE(bar->panelGeometry(1), QRect(100, 0, 80, 17));
    QCOMPARE(bar->panelGeometry(2), QRect(180, 0, 100, 17));
    QCOMPARE(bar->panelGeometry(3), QRect(280, 0, 100, 17));
    // The first four panels take 100 + 80 + 100 + 100 = 380 pixels, and the last one gets what is
    // left, 198 at the design width.
    QCOMPARE(bar->panelGeometry(4), QRect(380, 0, 578 - 380, 17));
    // The widest text each panel is given shows whole.
    const QStringList widest = {"Disconnected", "Volume: -63dB", "Bass: -14dB", "Treble: -14dB"};
    // The list has four entries, so this covers panels 0 to 3; panel 4 starts with no text. The
    // room for text is what the frame leaves, less the label's indent.
    for (int i = 0; i < widest.size(); ++i) {
        auto *panel = bar->findChild<QLabel *>(QStringLiteral("panel%1").arg(i));
        QVERIFY(panel);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        const int room = panel->contentsRect().width() - panel->indent();
        QVERIFY2(panel->fontMetrics().horizontalAdvance(widest.at(i)) <= room,
                 qPrintable(widest.at(i) + " is clipped"));
    }
}

void TestWindow::maximisedKeepsPlacesAndStretchesTheStatusBar()
{
    QVERIFY(m_panel->start());
    TForm1 *form = m_panel->form();
    // The form normally has equal minimum and maximum sizes, which would hold it at 578 pixels.
    // The width check shows that this limit gives way when maximised, and the last check of the
    // test that it is back after showNormal().
    form->showMaximized();
    const QSize screen = form->screen()->availableGeometry().size();
    // A change of window state can arrive after the call returns, so the width is polled. The
    // exact checks below rely on the layout having settled by then.
    QTRY_VERIFY(form->width() > 578);
    QTRY_COMPARE(m_panel->statusBar()->width(), form->width());
    // QRect::bottom() and right() name the last pixel inside, not the one after it: a bar 578 wide
    // from 0 has its right edge at 577. Hence the - 1 here and in the next check.
    QCOMPARE(m_panel->statusBar()->geometry().bottom(), form->height() - 1);
    QCOMPARE(m_panel->statusBar()->panelGeometry(4).right(), form->width() - 1);
    // Only the last panel takes up the extra width. Its left edge stays at 380 while its right
    // edge follows the window.
    QCOMPARE(m_panel->statusBar()->panelGeometry(4).left(), 380);
    QCOMPARE(m_panel->trackBar(4)->geometry(), QRect(192, 40, 25, 153));
    QVERIFY(form->width() <= screen.width());
    form->showNormal();
    QTRY_COMPARE(form->width(), 578);
    QCOMPARE(form->minimumSize(), form->maximumSize());
}

void TestWindow::menu()
{
    QVERIFY(m_panel->start());
    auto *bar = m_panel->form()->findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
    auto *ff1 = m_panel->form()->findChild<QMenu *>(QStringLiteral("ff1"));
    QVERIFY(bar && ff1);
    QCOMPARE(bar->actions().size(), 3);
    QCOMPARE(bar->actions().constFirst(), ff1->menuAction());
    QCOMPARE(caption(ff1->menuAction()), QStringLiteral("Configuration"));
    // caption() gives the text without its ampersand, so the access letter has to be looked for in
    // the raw title.
    QVERIFY(ff1->title().contains(QLatin1Char('&')));
    // The presets beside it, then the remote, each on an access letter of its own.
    auto *presets = m_panel->form()->findChild<QMenu *>(QStringLiteral("Presets1"));
    QVERIFY(presets);
    QCOMPARE(bar->actions().at(1), presets->menuAction());
    QCOMPARE(caption(presets->menuAction()), QStringLiteral("Presets"));
    auto *remote = m_panel->form()->findChild<QMenu *>(QStringLiteral("Remote1"));
    QVERIFY(remote);
    QCOMPARE(bar->actions().at(2), remote->menuAction());
    QCOMPARE(caption(remote->menuAction()), QStringLiteral("Remote"));
    // A set drops duplicates, so it has as many entries as there are menus only if no two share a
    // letter. Letters are put in upper case first, because Alt+r and Alt+R are the same key.
    QSet<QChar> menuKeys;
    for (const QAction *menu : bar->actions()) {
        const qsizetype amp = menu->text().indexOf(QLatin1Char('&'));
        QVERIFY2(amp >= 0, qPrintable(menu->text() + " has no access letter"));
        menuKeys.insert(menu->text().at(amp + 1).toUpper());
    }
    QCOMPARE(menuKeys.size(), bar->actions().size());

    const QStringList names = {"COM11", "COM21", "com12", "About1", "Close1"};
    const QStringList captions = {"Connect", "COM1", "COM2", "About", "Close"};
    const QList<QKeySequence> shortcuts = {QKeySequence("Ctrl+C"), QKeySequence(), QKeySequence(),
                                           QKeySequence("Ctrl+A"), QKeySequence("Ctrl+X")};
    // names, captions and shortcuts are parallel lists, matched by index with the menu's actions.
    // The size is checked before the loop calls at(i), and a separator would count as an action
    // and fail it. The empty key sequences require COM1 and COM2 to have no shortcut.
    QCOMPARE(ff1->actions().size(), names.size());
    QSet<QChar> keys;
    for (int i = 0; i < names.size(); ++i) {
        QAction *item = ff1->actions().at(i);
        QCOMPARE(item->objectName(), names.at(i));
        QCOMPARE(caption(item), captions.at(i));
        QCOMPARE(item->shortcut(), shortcuts.at(i));
        const int amp = static_cast<int>(item->text().indexOf(QLatin1Char('&')));
        QVERIFY2(amp >= 0, qPrintable(item->text() + " has no access letter"));
        keys.insert(item->text().at(amp + 1).toUpper());
    }
    QCOMPARE(keys.size(), names.size());  // all distinct

    // The connection start state.
    QVERIFY(m_panel->menuItem("COM11")->isChecked());
    // While Connect is checked, the port cannot be changed: both port items are disabled until the
    // user disconnects.
    QVERIFY(!m_panel->menuItem("COM21")->isEnabled());
    QVERIFY(!m_panel->menuItem("com12")->isEnabled());
    QCOMPARE(m_panel->panel(0), QStringLiteral("Status:"));
}

void TestWindow::tabOrder()
{
    QVERIFY(m_panel->start());
    // Volume has the focus at the start, so the list begins with the control after it and ends
    // with Volume again. That last step shows that the Tab order closes into a ring. Loudness
    // comes before the gain slider, so the order does not follow the numbers in the names.
    QCOMPARE(QApplication::focusWidget(), m_panel->trackBar(1));
    const QList<QWidget *> expected = {
        m_panel->trackBar(2),    m_panel->trackBar(3), m_panel->trackBar(4), m_panel->trackBar(5),
        m_panel->radioButton(1), m_panel->loudness(),  m_panel->trackBar(6), m_panel->trackBar(1)};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Only the checked input button is a Tab stop.
    QTest::mouseClick(m_panel->radioButton(3), Qt::LeftButton);
    m_panel->sent();
    // Goes back to the stop just before the inputs. In the round above, Tab led from here to input
    // 1; with input 3 checked by the click, it has to lead there instead.
    m_panel->trackBar(5)->setFocus();
    QTest::keyClick(m_panel->trackBar(5), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_panel->radioButton(3));
}

void TestWindow::aboutBox_data()
{
    QTest::addColumn<int>("key");
    QTest::addRow("Enter presses OK") << int(Qt::Key_Return);
    QTest::addRow("Esc presses OK") << int(Qt::Key_Escape);
}

void TestWindow::aboutBox()
{
    QFETCH(int, key);
    QVERIFY(m_panel->start());
    m_panel->boxes().setHolding(true);
    bool closedByKey = false;
    int creditHeight = 0;
    int lineHeight = 0;
    // Queued before the key press, because the About box runs inside that keyClick(), which
    // returns once the box is closed. The checks therefore run from the box's own event loop and
    // hand their results out through the captured variables.
    QTimer::singleShot(0, m_panel->form(), [&] {
        QMessageBox *box = nullptr;
        // However this ends, the box does not stay open.
        const auto closeBox = qScopeGuard([&] {
            // A failing check leaves the lambda early, and a box still open would keep the
            // keyClick() below from returning. The pointer is null if no box was found.
            if (box && box->isVisible())
                box->reject();
        });
        QTRY_COMPARE(m_panel->boxes().count(), 1);
        box = m_panel->boxes().openBox();
        QVERIFY(box);
        // The credit as laid out in the box: one line, not wrapped.
        auto *credit = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(credit);
        creditHeight = credit->height();
        lineHeight = credit->fontMetrics().lineSpacing();
        QTest::keyClick(box, Qt::Key(key));
        // Noted before the scope guard runs. The guard closes the box as well, so a later look
        // could not tell whether the key had done it.
        closedByKey = !box->isVisible();
    });
    QTest::keyClick(m_panel->form(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(closedByKey);
    // Allows for a label slightly taller than its text: with a line spacing of 13, heights up to
    // 25 pass and 26, two full lines, fails. Both values stay 0 if the lambda stopped early, which
    // the first condition catches.
    QVERIFY2(
        lineHeight > 0 && creditHeight < 2 * lineHeight,
        qPrintable(
            QStringLiteral("credit %1 px high, lines %2 px").arg(creditHeight).arg(lineHeight)));
    const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(boxes.at(0).icon, QMessageBox::Question);
    QCOMPARE(boxes.at(0).buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(!boxes.at(0).text.isEmpty());
    QVERIFY(!boxes.at(0).text.contains(QLatin1Char('\n')));
}

void TestWindow::startupFailure_data()
{
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<QString>("secondLine");
    QTest::addRow("port 2 missing") << false << "Invalid port number (COM2).";
    QTest::addRow("port 2 held by another program") << true << "Can't open device COM2.";
}

void TestWindow::startupFailure()
{
    QFETCH(bool, portHeld);
    QFETCH(QString, secondLine);
    // Settings that would send bytes if the window were built after all.
    m_panel->writeSettings("20\r\n5\r\n5\r\n3\r\n12\r\n2\r\n0\r\n1\r\n0\r\n1");
    // Declared outside the if, so that a held port stays held until the test ends and not just for
    // the branch that takes it.
    PortHolder holder;
    if (portHeld)
        QVERIFY2(holder.hold(m_panel->peer().devicePath()), qPrintable(holder.problem()));
    else
        qputenv("SONVARO_COM2", "/dev/sonvaro-no-such-port");

    // Called directly and not through runProgram(), because a failed start shows no window for a
    // callback to work on.
    QCOMPARE(runPanel(*qApp), 1);
    QVERIFY(!shownPanel());
    const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
    QCOMPARE(boxes.size(), 1);  // and no "File not found": no settings were read
    QCOMPARE(boxes.at(0).title, QStringLiteral("Application Error"));
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QVERIFY(boxes.at(0).applicationModal);
    const QStringList lines = boxes.at(0).text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    // The address differs from run to run, so the line is matched by a pattern. The module is
    // tst_window because the program runs inside this test's own process.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Exception LinkError in module tst_window at 0x[0-9a-f]+\\.$"))
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), secondLine);
    // The settings written above differ from the design positions, so any attempt to apply them
    // would show up here as bytes.
    QCOMPARE(hexBytes(m_panel->sent()), QString());
}

void TestWindow::closeCommandEndsWithoutSaving()
{
    bool saw = false;
    const int status = runProgram([&](TForm1 *form) {
        TTrackBar *volume = form->findChild<TTrackBar *>(QStringLiteral("TrackBar1"));
        volume->setFocus();
        QTest::keyClick(volume, Qt::Key_End);
        // End moves the slider to its maximum, 63 or hex 3f, and the peer must get that byte
        // twice. Reading it before the close command shows that the change had reached the port
        // while the program still ran.
        saw = m_panel->peer().readAtLeast(2) == QByteArray("\x3f\x3f");
        QTest::keyClick(form, Qt::Key_X, Qt::ControlModifier);
    });
    QCOMPARE(status, 0);
    QVERIFY(saw);
    QVERIFY(!shownPanel());
    // Volume stood at 63 when the program ended, so a file still equal to the design settings
    // proves that the Close command wrote nothing.
    QCOMPARE(m_panel->settingsFile(), PanelFixture::designSettings());
    // The port was released on the way out.
    TAfComPort next(nullptr, PortDevices::fromEnvironment());
    // A port that another holder has open cannot be opened, as startupFailure() shows, so a
    // successful open here means that the program let go of it.
    next.open();
    QVERIFY(next.isOpen());
}

void TestWindow::closingTheWindowSavesAndEnds()
{
    const int status = runProgram([&](TForm1 *form) {
        form->findChild<TTrackBar *>(QStringLiteral("TrackBar5"))->setPosition(3);
        // Closes the window itself, as its title bar button would. Unlike the Close command in the
        // test before, this way has to save.
        form->close();
    });
    QCOMPARE(status, 0);
    QVERIFY(!shownPanel());
    // The first six lines are the sliders in order. Their design positions are 0, 0, 0, 8, 8 and
    // 0, and the fifth, Treble, now reads 3. Lines are separated by CR LF, with none after the
    // last.
    QCOMPARE(m_panel->settingsFile(), QByteArray("0\r\n0\r\n0\r\n8\r\n3\r\n0\r\n1\r\n0\r\n0\r\n0"));
    TAfComPort next(nullptr, PortDevices::fromEnvironment());
    next.open();
    QVERIFY(next.isOpen());
}

// Creates the QApplication that qApp refers to. The tests that run the whole program pass this
// same object to runPanel() one after another.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
