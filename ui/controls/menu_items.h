// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

class QAction;
class QMenu;
class QMenuBar;

// Menu items whose check mark is the program's state: a click on the item
// runs its handler but does not flip the mark by itself; only
// setCheckMark() changes it.
void lockCheckMark(QAction *item);
void setCheckMark(QAction *item, bool checked);

// Captions carry an access letter chosen automatically: the first letter of
// the caption not yet taken by a sibling. caption() is the text without it.
void assignAccessKeys(QMenuBar *bar);
void setCaption(QAction *item, const QString &caption);
QString caption(const QAction *item);
