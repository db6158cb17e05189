// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// What the window paints: the banner is the picture the program carries, a
// slider step repaints its own status panel and nothing else of the bar, and
// a report that leaves the text alone repaints nothing of it.

#include "tests/ui/panel_fixture.h"

#include "ui/Unit1.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QTest>

#include <map>

namespace {

// Collects what each watched widget is asked to paint.
class PaintCounter : public QObject
{
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    int count(const QObject *widget) const
    {
        const auto found = m_counts.find(widget);
        return found == m_counts.end() ? 0 : found->second;
    }
    QRegion region(const QObject *widget) const
    {
        const auto found = m_regions.find(widget);
        return found == m_regions.end() ? QRegion() : found->second;
    }
    void reset()
    {
        m_counts.clear();
        m_regions.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_counts[watched];
            m_regions[watched] += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }

private:
    std::map<const QObject *, int> m_counts;
    std::map<const QObject *, QRegion> m_regions;
};

}  // namespace

class TestRepaint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bannerShowsTheCarriedPicture();
    void sliderStepRepaintsOnlyItsPanel_data();
    void sliderStepRepaintsOnlyItsPanel();

private:
    std::unique_ptr<PanelFixture> m_panel;
};

void TestRepaint::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    m_panel->writeSettings(PanelFixture::designSettings());
    QVERIFY2(m_panel->start(), qPrintable(m_panel->problem()));
}

void TestRepaint::cleanup()
{
    m_panel.reset();
}

void TestRepaint::bannerShowsTheCarriedPicture()
{
    const QImage picture(QStringLiteral(":/sonvaro/banner.png"));
    QVERIFY2(!picture.isNull(), "the banner resource is not linked in");
    QCOMPARE(picture.size(), QSize(145, 33));
    auto *banner = m_panel->form()->findChild<QWidget *>(QStringLiteral("Image1"));
    QVERIFY(banner);
    QCOMPARE(banner->grab().toImage().convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
}

void TestRepaint::sliderStepRepaintsOnlyItsPanel_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("panel");
    QTest::addRow("volume step repaints panel 1") << 1 << 1;
    QTest::addRow("bass step repaints panel 2") << 4 << 2;
    QTest::addRow("treble step repaints panel 3") << 5 << 3;
}

void TestRepaint::sliderStepRepaintsOnlyItsPanel()
{
    QFETCH(int, slider);
    QFETCH(int, panel);
    TTrackBar *bar = m_panel->trackBar(slider);
    TStatusBar *status = m_panel->statusBar();
    bar->setFocus();
    QTRY_VERIFY(bar->hasFocus());
    // Whatever showing and focusing scheduled is painted before counting.
    QTest::qWait(50);

    PaintCounter paints;
    paints.watch(status);
    QList<QLabel *> panels;
    for (int i = 0; i < status->panelCount(); ++i) {
        panels.append(status->findChild<QLabel *>(QStringLiteral("panel%1").arg(i)));
        QVERIFY(panels.last());
        paints.watch(panels.last());
    }

    QTest::keyPress(bar, Qt::Key_Down);
    QTRY_VERIFY(paints.count(panels.at(panel)) > 0);
    QTest::qWait(50);
    // The panels are not opaque, so the bar paints its background behind
    // the changed one, and only there.
    QCOMPARE(paints.region(status).subtracted(panels.at(panel)->geometry()), QRegion());
    for (int i = 0; i < panels.size(); ++i) {
        if (i != panel)
            QCOMPARE(paints.count(panels.at(i)), 0);
    }

    // The release reports the same position again: the text stays, so
    // nothing of the bar is painted.
    paints.reset();
    QTest::keyRelease(bar, Qt::Key_Down);
    QTest::qWait(50);
    QCOMPARE(paints.count(status), 0);
    for (QLabel *label : panels)
        QCOMPARE(paints.count(label), 0);
    QCOMPARE(m_panel->sent(100).size(), 2);
}

QTEST_MAIN(TestRepaint)
#include "tst_repaint.moc"
