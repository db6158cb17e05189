// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Catches every message box that becomes modal while it lives, records what
// it said and presses its button, so a box never blocks a test.
class ModalBoxes : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        bool applicationModal = false;
    };

    explicit ModalBoxes(QObject *parent = nullptr);

    int count() const { return static_cast<int>(m_boxes.size()); }
    const Box &at(int index) const { return m_boxes.at(index); }
    QList<Box> takeAll();
    QString texts() const;  // for failure messages

    // While true, boxes are recorded but left open (to look at one that is
    // still up); the test then answers it the way a user would. A held box
    // that the test has not answered within kHeldBoxLimitMs is closed anyway
    // and reported by texts(), so a test that lost track of it fails
    // instead of waiting forever.
    void setHolding(bool holding) { m_holding = holding; }
    QMessageBox *openBox() const;
    int overdue() const { return m_overdue; }

    static constexpr int kHeldBoxLimitMs = 10000;

private:
    void poll();
    void answer(QMessageBox *box);

    QTimer m_timer;
    QElapsedTimer m_heldFor;
    QList<Box> m_boxes;
    QMessageBox *m_lastSeen = nullptr;
    bool m_holding = false;
    int m_overdue = 0;
};
