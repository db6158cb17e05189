// A status panel paints exactly what a plain QLabel set up the same way
// paints, when it draws a text as QLabel does and when it copies the text's
// stored picture: every text the sliders and the link can give, on
// the screen (the backing store), not through grab().

#include "controls/tstatuspanel.h"
#include "panel_font.h"
#include "status_text.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

void setUpLikeAPanel(QLabel *label, int width)
{
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(1);
    QFont font = panelFont(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    label->setFont(font);
    label->setFixedSize(width, 17);
}

QStringList textsOf(const std::function<std::string(int)> &status, int last)
{
    QStringList texts;
    for (int position = 0; position <= last; ++position)
        texts.append(QString::fromStdString(status(position)));
    return texts;
}

} // namespace

class TestStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void paintsAsAPlainLabel_data();
    void paintsAsAPlainLabel();

private:
    QImage onScreen(QWidget *window, QWidget *child) const;
};

QImage TestStatusPanel::onScreen(QWidget *window, QWidget *child) const
{
    // The whole window, then the child's part of it in device pixels, which
    // is what a scaled screen holds.
    const QImage all = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    const qreal ratio = all.width() / qreal(window->width());
    const QRect area = child->geometry();
    return all
        .copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect())
        .convertToFormat(QImage::Format_RGB32);
}

void TestStatusPanel::paintsAsAPlainLabel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("texts");
    QTest::addRow("volume") << 80 << textsOf(volumeStatus, 63);
    QTest::addRow("bass") << 100 << textsOf(bassStatus, 15);
    QTest::addRow("treble") << 100 << textsOf(trebleStatus, 15);
    QTest::addRow("connection and the first texts")
        << 100 << QStringList {"Connected", "Disconnected", "Status:", "Volume:", "Bass: ", "Treble", ""};
    QTest::addRow("a text wider than its panel") << 80 << QStringList {"Volume: -63dB and more"};
}

void TestStatusPanel::paintsAsAPlainLabel()
{
    QFETCH(int, width);
    QFETCH(QStringList, texts);
    QWidget window;
    window.setFixedSize(width, 40);
    auto *panel = new TStatusPanel(&window);
    auto *plain = new QLabel(&window);
    setUpLikeAPanel(panel, width);
    setUpLikeAPanel(plain, width);
    plain->move(0, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A text gets its picture when it is shown a second time, and is
    // painted from it from the third time on.
    for (const char *round : {"first showing", "second showing", "from its picture"}) {
        for (const QString &text : texts) {
            panel->setText(text);
            plain->setText(text);
            window.repaint();
            // The picture is made after the frame.
            QCoreApplication::processEvents();
            QCOMPARE(panel->text(), text);
            const QImage got = onScreen(&window, panel);
            const QImage want = onScreen(&window, plain);
            QVERIFY2(!want.isNull() && got.size() == want.size(), qPrintable(text));
            QVERIFY2(got == want, qPrintable(QStringLiteral("%1, %2").arg(text, QLatin1String(round))));
        }
    }
}

QTEST_MAIN(TestStatusPanel)
#include "tst_status_panel.moc"
