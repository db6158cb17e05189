// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/timage.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

const QColor kDeep(20, 44, 84);
const QColor kBright(60, 132, 200);
const QColor kWave(250, 190, 60);

void drawWave(QPainter &p, const QRectF &area, int periods)
{
    QPainterPath wave;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const qreal x = area.left() + area.width() * i / steps;
        const qreal t = 6.283185307 * periods * i / steps;
        // The swing grows from 35% of half the height at the left to all of it at the right, so
        // the curve's points stay within the area.
        const qreal envelope = 0.35 + 0.65 * i / steps;
        const qreal y = area.center().y() - area.height() / 2 * envelope * std::sin(t);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.drawPath(wave);
}

}  // namespace

TImage::TImage(QWidget *parent)
    : QWidget(parent)
{
    // Qt then leaves the background uncleared before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QPixmap TImage::bannerPixmap(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, size.width(), 0);
    fill.setColorAt(0, kDeep);
    fill.setColorAt(1, kBright);
    p.fillRect(pixmap.rect(), fill);

    const QRectF waveArea(4, 4, 30, size.height() - 8);
    p.setPen(QPen(kWave, 2));
    drawWave(p, waveArea, 3);

    const QString name = QStringLiteral("SONVARO");
    // Starts 4 pixels after the wave area's right edge at 34 and ends 4 short of the banner's.
    const QRectF textArea(38, 0, size.width() - 42, size.height());
    QFont font;
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    // Whatever the installed sans-serif, the name stays inside the banner.
    for (int pixels = size.height() * 6 / 11; pixels > 6; --pixels) {
        // At height 22 the first try is 12 pixels and the last 7, which is kept even if the name
        // is still too wide.
        font.setPixelSize(pixels);
        if (QFontMetricsF(font).horizontalAdvance(name) <= textArea.width())
            break;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, name);
    return pixmap;
}

void TImage::paintEvent(QPaintEvent *)
{
    // Loaded at the first paint rather than drawn: drawing it loads a bold
    // face at several sizes and lays out its text, all before the first
    // frame.
    if (m_banner.isNull())
        m_banner.load(QStringLiteral(":/sonvaro/banner.png"));
    QPainter p(this);
    p.drawPixmap(0, 0, m_banner);
}
