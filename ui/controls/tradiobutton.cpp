// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/tradiobutton.h"

#include <QKeyEvent>

// Checking one button here unchecks its siblings. Clicks, arrow keys and the program's
// setChecked() all end in toggled, where onToggled() updates the focus policy, unchecks the others
// that group() finds and emits checkedOn(). No list of members is stored: each call looks them up
// among the parent's direct children.
TRadioButton::TRadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    setAutoExclusive(false);
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractButton::toggled, this, &TRadioButton::onToggled);
}

QList<TRadioButton *> TRadioButton::group() const
{
    if (!parentWidget())
        return {const_cast<TRadioButton *>(this)};
    return parentWidget()->findChildren<TRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
}

void TRadioButton::nextCheckState()
{
    // Clicking the checked button leaves it checked.
    if (!isChecked())
        setChecked(true);
}

bool TRadioButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void TRadioButton::onToggled(bool checked)
{
    setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    if (!checked)
        return;
    // Each button unchecked here runs its own onToggled(false), which returns above, so nothing
    // loops and checkedOn() comes once the others are off.
    for (TRadioButton *other : group()) {
        if (other != this)
            other->setChecked(false);
    }
    emit checkedOn();
}

void TRadioButton::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Down:
    case Qt::Key_Right: step = 1; break;
    default: QRadioButton::keyPressEvent(event); return;
    }
    const QList<TRadioButton *> buttons = group();
    const int count = static_cast<int>(buttons.size());
    const int here = static_cast<int>(buttons.indexOf(this));
    for (int i = 1; i < count; ++i) {
        // Wraps at both ends: from index 0 of 3 with step -1, -1 % 3 is -1, and adding 3 gives 2,
        // the last button.
        TRadioButton *next = buttons.at(((here + step * i) % count + count) % count);
        if (next->isEnabled() && next->isVisible()) {
            next->setFocus(Qt::OtherFocusReason);
            next->setChecked(true);
            break;
        }
    }
    event->accept();
}
