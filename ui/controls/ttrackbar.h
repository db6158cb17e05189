// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QSlider>

class QPainter;
class QStyleOptionSlider;

// A slider that reports the way the panel's handlers expect: changed() on
// every step the user makes, whether or not the position moved, and once
// more when the movement ends (key or mouse released). A position set by the
// program is clamped and reports only when it really changes.
//
// Keys move it the same way on both orientations: Up/Left toward the
// minimum, Down/Right toward the maximum, PageUp/PageDown by a page,
// Home/End to the ends. Vertical sliders have their minimum at the top.
//
// Its ticks take their colour from the palette's text and window colours, so
// they show on a dark palette as on a light one; the styles' own ticks are a
// shade of the window colour and all but vanish on a dark one.
class TTrackBar : public QSlider
{
    Q_OBJECT

public:
    explicit TTrackBar(QWidget *parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static bool isMovementKey(int key);
    int targetFor(int key) const;
    void drawTicks(QPainter &painter, const QStyleOptionSlider &option) const;

    bool m_mouseMoving = false;
    bool m_keyStepping = false;
    int m_wheelDelta = 0;
};
