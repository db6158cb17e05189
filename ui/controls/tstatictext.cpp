#include "tstatictext.h"

#include <QEvent>

TStaticText::TStaticText(QWidget *parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMargin(0);
    setIndent(0);
}

bool TStaticText::event(QEvent *event)
{
    const bool handled = QLabel::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show:
        fitWidth();
        break;
    default:
        break;
    }
    return handled;
}

void TStaticText::fitWidth()
{
    // Spaces lead some captions on purpose, to line them up with their tick.
    const int width = fontMetrics().horizontalAdvance(text());
    if (width != this->width())
        resize(width, height());
}
