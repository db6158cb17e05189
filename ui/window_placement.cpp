// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Fits one axis: 300 pixels from 1800 in an area from 0 to 1920 overshoot by 180, so they start at
// 1620.
int fitted(int start, int length, int areaStart, int areaLength)
{
    const int overshoot = start + length - (areaStart + areaLength);
    if (overshoot > 0)
        start -= overshoot;
    // Checked after the shift so that the near edge wins: 2000 pixels in that area would start at
    // -80 and are put at 0.
    return start < areaStart ? areaStart : start;
}

void moveToFit(QWidget *window, const QPoint &designed)
{
    // The designed point may lie on no screen; the primary one then serves, and with no screen the
    // window is not moved.
    QScreen *screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame(designed, window->frameGeometry().size());
    window->move(fittedPlace(frame, screen->availableGeometry()));
}

// Waits as the window's child for its Show event, fits the window once more, then removes itself.
class FirstShow : public QObject
{
public:
    FirstShow(QWidget *window, const QPoint &designed)
        : QObject(window)
        , m_designed(designed)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            moveToFit(static_cast<QWidget *>(watched), m_designed);
            // Deferred, because the object is still inside its own event filter.
            deleteLater();
        }
        // Nothing is held back: the window still gets its events.
        return false;
    }

private:
    QPoint m_designed;
};

}  // namespace

QPoint fittedPlace(const QRect &frame, const QRect &available)
{
    return QPoint(fitted(frame.x(), frame.width(), available.x(), available.width()),
                  fitted(frame.y(), frame.height(), available.y(), available.height()));
}

void placeWindow(QWidget *window, const QPoint &designed)
{
    moveToFit(window, designed);
    new FirstShow(window, designed);
}
