// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QRadioButton>

// A radio button of a group made of its TRadioButton siblings. Unlike Qt's
// auto-exclusive buttons the program may uncheck the checked one, leaving
// none checked. Only the checked button is a Tab stop, so with none checked
// Tab passes the group by; the arrow keys move to and check a neighbour.
// A click anywhere in the designed box acts, not only on the mark and the
// caption that Qt paints.
class TRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit TRadioButton(QWidget *parent = nullptr);

signals:
    // The button became checked, by the user or by the program.
    void checkedOn();

protected:
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onToggled(bool checked);
    QList<TRadioButton *> group() const;
};
