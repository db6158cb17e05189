#include "ttrackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

TTrackBar::TTrackBar(QWidget *parent)
    : QSlider(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        // Drag updates and clicks on the channel; key steps report themselves.
        if (m_mouseMoving)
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
    case Qt::Key_End:
        return true;
    default:
        return false;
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
    setValue(qBound(minimum(), targetFor(event->key()), maximum()));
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
    m_mouseMoving = event->button() == Qt::LeftButton;
    QSlider::mousePressEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (m_mouseMoving && event->button() == Qt::LeftButton) {
        m_mouseMoving = false;
        emit changed();
    }
}

void TTrackBar::wheelEvent(QWheelEvent *event)
{
    const int before = value();
    QSlider::wheelEvent(event);
    if (value() != before) {
        emit changed();
        emit changed();  // a wheel notch is a whole movement: step and end
    }
}
