// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/ttrackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace {

// How far the ticks' colour goes from the window colour toward the text
// colour: enough for a clear contrast on light and dark palettes alike,
// while staying lighter than the text on a light one.
constexpr float kTickShade = 0.55f;

QColor mixed(const QColor &from, const QColor &to, float share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

}  // namespace

TTrackBar::TTrackBar(QWidget *parent)
    : QSlider(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        // Drag updates, clicks on the channel and jumps to the pointer; key
        // steps report themselves, also when one comes in mid-drag.
        if (m_mouseMoving && !m_keyStepping)
            emit changed();
    });
}

bool TTrackBar::event(QEvent *event)
{
    // The minimum sits at the top, where QSlider would put the maximum.
    if (event->type() == QEvent::Polish)
        setInvertedAppearance(orientation() == Qt::Vertical);
    return QSlider::event(event);
}

void TTrackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    // Beneath the groove and the handle, where a style draws its own.
    drawTicks(painter, option);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

// One tick at every tickInterval positions, centred on where the handle's
// middle stands at that position, on the side tickPosition names.
void TTrackBar::drawTicks(QPainter &painter, const QStyleOptionSlider &option) const
{
    if (tickPosition() == NoTicks)
        return;
    const bool vertical = orientation() == Qt::Vertical;
    const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
    const int length =
        qMax(2, style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, &option, this));
    const int span = (vertical ? height() : width()) - handle;
    const int interval = qMax(1, tickInterval() > 0 ? tickInterval() : singleStep());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.save();
    painter.setPen(QPen(mixed(palette().color(group, QPalette::Window),
                              palette().color(group, QPalette::WindowText), kTickShade),
                        1));
    const QRect r = rect();
    const bool before = tickPosition() & TicksAbove;  // above, or left of a vertical one
    const bool after = tickPosition() & TicksBelow;   // below, or right of a vertical one
    for (int v = minimum();; v += interval) {
        const int at = qMin(v, maximum());
        const int pos =
            QStyle::sliderPositionFromValue(minimum(), maximum(), at, span, option.upsideDown)
            + handle / 2;
        if (vertical) {
            if (before)
                painter.drawLine(r.left(), pos, r.left() + length - 1, pos);
            if (after)
                painter.drawLine(r.right() - length + 1, pos, r.right(), pos);
        } else {
            if (before)
                painter.drawLine(pos, r.top(), pos, r.top() + length - 1);
            if (after)
                painter.drawLine(pos, r.bottom() - length + 1, pos, r.bottom());
        }
        if (at == maximum())
            break;
    }
    painter.restore();
}

void TTrackBar::setPosition(int position)
{
    const int clamped = qBound(minimum(), position, maximum());
    if (clamped == value())
        return;
    setValue(clamped);
    emit changed();
}

bool TTrackBar::isMovementKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

int TTrackBar::targetFor(int key) const
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left: return value() - singleStep();
    case Qt::Key_Down:
    case Qt::Key_Right: return value() + singleStep();
    case Qt::Key_PageUp: return value() - pageStep();
    case Qt::Key_PageDown: return value() + pageStep();
    case Qt::Key_Home: return minimum();
    case Qt::Key_End: return maximum();
    default: return value();
    }
}

void TTrackBar::keyPressEvent(QKeyEvent *event)
{
    if (!isMovementKey(event->key())) {
        QSlider::keyPressEvent(event);
        return;
    }
    m_keyStepping = true;
    setValue(qBound(minimum(), targetFor(event->key()), maximum()));
    m_keyStepping = false;
    emit changed();
    event->accept();
}

void TTrackBar::keyReleaseEvent(QKeyEvent *event)
{
    if (!isMovementKey(event->key())) {
        QSlider::keyReleaseEvent(event);
        return;
    }
    // X11 auto-repeat sends a release before every repeated press; only the
    // real release ends the movement.
    if (!event->isAutoRepeat())
        emit changed();
    event->accept();
}

void TTrackBar::mousePressEvent(QMouseEvent *event)
{
    // Whichever button QSlider acts on (the left one steps or drags, the
    // middle one jumps to the pointer) starts a movement; buttons it ignores,
    // or a second button during a drag, do not end one.
    // Set before QSlider acts, since a click moves the slider at once.
    const bool wasMoving = m_mouseMoving;
    m_mouseMoving = true;
    QSlider::mousePressEvent(event);
    if (!event->isAccepted())
        m_mouseMoving = wasMoving;
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (m_mouseMoving && event->buttons() == Qt::NoButton) {
        m_mouseMoving = false;
        emit changed();
    }
}

void TTrackBar::wheelEvent(QWheelEvent *event)
{
    // Turning the wheel away moves toward the minimum, which on the vertical
    // sliders is drawn at the top: the thumb follows the wheel.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta == 0 || event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    // Fine-grained wheels and touchpads send parts of a notch.
    m_wheelDelta += delta;
    const int steps = m_wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    m_wheelDelta -= steps * QWheelEvent::DefaultDeltasPerStep;
    event->accept();
    if (steps == 0)
        return;
    setValue(qBound(minimum(), value() - steps * singleStep(), maximum()));
    // A notch is a whole movement, as a key press is: the step, then its end.
    emit changed();
    emit changed();
}
