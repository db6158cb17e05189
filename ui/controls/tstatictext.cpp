// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/tstatictext.h"

#include "ui/panel_font.h"

#include <QEvent>

TStaticText::TStaticText(QWidget *parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMargin(0);
    setIndent(0);
}

void TStaticText::setPixelSize(int pixels)
{
    m_pixelSize = pixels;
    if (pixels > 0)
        setFont(panelFont(pixels));
}

bool TStaticText::event(QEvent *event)
{
    const bool handled = QLabel::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show: fitWidth(); break;
    default: break;
    }
    return handled;
}

void TStaticText::fitWidth()
{
    // Without m_fitted, an empty text in the default font could pass for already fitted.
    if (m_fitted && text() == m_fittedText && font() == m_fittedFont)
        return;
    m_fitted = true;
    m_fittedText = text();
    m_fittedFont = font();
    // Spaces lead some captions on purpose, to line them up with their tick.
    const int width = fontMetrics().horizontalAdvance(text());
    if (width != this->width())
        resize(width, height());
}
