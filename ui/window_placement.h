// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window whose frame would be `frame` goes so that it fits in
// `available`: where it is when it fits, else moved the least distance that
// makes it fit; a window larger than the area keeps its top-left corner in
// it, since that is where its title bar and menu are.
QPoint fittedPlace(const QRect &frame, const QRect &available);

// Puts the window at its designed place, or as near as fits the available
// area of the screen there; again when it is first shown, once the window
// system has told the size of its frame.
void placeWindow(QWidget *window, const QPoint &designed);
