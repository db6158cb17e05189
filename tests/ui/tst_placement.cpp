// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Where the window opens: at its designed place when the whole window fits
// the screen's available area there, else moved the least distance that
// makes it fit. ctest runs this on three screens (see CMakeLists.txt); each
// run says through SONVARO_EXPECT_PLACE whether the design place fits it.

#include "tests/ui/panel_fixture.h"

#include "ui/Unit1.h"
#include "ui/window_placement.h"

#include <QScreen>
#include <QTest>

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void fittedPlace_data();
    void fittedPlace();
    void windowOnThisScreen();
};

void TestPlacement::fittedPlace_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    const QRect desktop(0, 0, 1920, 1080);
    QTest::addRow("fits: stays") << QRect(261, 156, 582, 260) << desktop << QPoint(261, 156);
    // 1338 + 582 = 1920 and 820 + 260 = 1080: a frame that ends exactly at the edges still fits.
    QTest::addRow("touches the right and bottom edges: stays")
        << QRect(1338, 820, 582, 260) << desktop << QPoint(1338, 820);
    // 800 - 582 = 218 is the rightmost x that fits; y already fits and is left alone.
    QTest::addRow("over the right edge: moves left just enough")
        << QRect(261, 156, 582, 260) << QRect(0, 0, 800, 600) << QPoint(218, 156);
    // Here only y gives way: 400 - 260 = 140.
    QTest::addRow("over the bottom edge: moves up just enough")
        << QRect(261, 156, 582, 260) << QRect(0, 0, 1024, 400) << QPoint(261, 140);
    QTest::addRow("under a top panel: moves down below it")
        << QRect(261, 10, 582, 260) << QRect(0, 32, 1920, 1048) << QPoint(261, 32);
    // Lining up the right and bottom edges would give 500 - 582 = -82 and 200 - 260 = -60, off the
    // area. The top-left corner takes precedence, so the result is 0,0.
    QTest::addRow("larger than the area: top-left corner at the area's")
        << QRect(261, 156, 582, 260) << QRect(0, 0, 500, 200) << QPoint(0, 0);
    // The area ends at 1920 + 1920 = 3840, so x becomes 3840 - 582 = 3258. The area's own origin
    // has to be counted in.
    QTest::addRow("second screen to the right: fitted inside it")
        << QRect(3600, 156, 582, 260) << QRect(1920, 0, 1920, 1080) << QPoint(3258, 156);
    QTest::addRow("left of the area: moves right onto it")
        << QRect(1800, 156, 582, 260) << QRect(1920, 0, 1920, 1080) << QPoint(1920, 156);
}

void TestPlacement::fittedPlace()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(::fittedPlace(frame, available), expected);
}

void TestPlacement::windowOnThisScreen()
{
    const QByteArray expectation = qgetenv("SONVARO_EXPECT_PLACE");
    if (expectation.isEmpty())
        QSKIP("ctest runs this with SONVARO_EXPECT_PLACE=design or moved and a screen to match");

    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    QVERIFY(panel.start());
    TForm1 *form = panel.form();
    const QPoint design(261, 156);
    const QRect available = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    // Uses the size of the frame, not of the form inside it, because title bar and borders must
    // fit as well.
    const bool designFits = available.contains(QRect(design, frame.size()));
    // Checks the screen against what the run was told to expect. Without this, a run on the wrong
    // screen would quietly take the other branch below and pass.
    QCOMPARE(designFits ? QByteArray("design") : QByteArray("moved"), expectation);

    if (designFits) {
        // For a window, pos() includes the frame, so it compares directly with the design place.
        QCOMPARE(form->pos(), design);
    } else {
        // The whole frame must lie inside; the edge check further down then rules out a move that
        // went too far.
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the available %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(available.width())
                                .arg(available.height())));
        // The least move: an edge of the frame meets the edge it overshot.
        QVERIFY(frame.right() == available.right() || frame.bottom() == available.bottom());
    }
    QCOMPARE(panel.boxes().texts(), QString());
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
