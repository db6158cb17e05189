// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The sliders' ticks as the user sees them: one at every position, on the
// side the design gives, and clearly set off from what is behind them on a
// light palette and on a dark one (screenshots of the real window's Bass
// slider).

#include "tests/ui/panel_fixture.h"

#include "ui/controls/ttrackbar.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// WCAG's relative luminance and contrast ratio; 3:1 is its least contrast
// for the parts of a graphic that carry meaning.
double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kVisibleContrast = 3.0;

// A dark theme as desktop tools make one (qt6ct's "darker" is close).
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xe6, 0xe6, 0xe6);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Light, window.lighter(150));
        p.setColor(group, QPalette::Midlight, window.lighter(125));
        p.setColor(group, QPalette::Mid, window.darker(120));
        p.setColor(group, QPalette::Dark, window.darker(150));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

// Runs of rows in column x that stand out from the background by a visible
// contrast: one per tick.
int tickRuns(const QImage &image, int x, QRgb background, double *weakest)
{
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        const double c = contrast(image.pixel(x, y), background);
        const bool tick = c >= kVisibleContrast;
        if (tick && !inRun) {
            ++runs;
            *weakest = std::min(*weakest, c);
        }
        inRun = tick;
    }
    return runs;
}

}  // namespace

class TestTicks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ticksStandOut_data();
    void ticksStandOut();

private:
    std::unique_ptr<PanelFixture> m_panel;
    QPalette m_previousPalette;
};

void TestTicks::init()
{
    m_previousPalette = QApplication::palette();
}

void TestTicks::cleanup()
{
    m_panel.reset();
    QApplication::setPalette(m_previousPalette);
}

void TestTicks::ticksStandOut_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light palette") << false;
    QTest::addRow("dark palette") << true;
}

void TestTicks::ticksStandOut()
{
    QFETCH(bool, dark);
    if (dark)
        QApplication::setPalette(darkPalette());
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    QVERIFY(m_panel->start());

    TTrackBar *bass = m_panel->trackBar(4);
    const QImage shot = bass->grab().toImage();
    QVERIFY(!shot.isNull());
    // The slider's own background, beside the groove on the side without
    // ticks.
    const QRgb background = shot.pixel(1, shot.height() / 2);
    QCOMPARE(QColor(background), bass->palette().color(QPalette::Window));

    // Every one of the 16 positions has its tick on the right, and none is
    // drawn on the left.
    double weakest = 100;
    const int right = tickRuns(shot, shot.width() - 2, background, &weakest);
    QVERIFY2(right == bass->maximum() - bass->minimum() + 1,
             qPrintable(QStringLiteral("%1 ticks stand out on the right").arg(right)));
    double unused = 100;
    QCOMPARE(tickRuns(shot, 1, background, &unused), 0);
    qInfo("weakest tick contrast %.1f:1", weakest);
}

QTEST_MAIN(TestTicks)
#include "tst_ticks.moc"
