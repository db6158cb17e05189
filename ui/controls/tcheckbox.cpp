// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/tcheckbox.h"

TCheckBox::TCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
}

bool TCheckBox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}
