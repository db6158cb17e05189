// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/modal_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

// Looks for an active modal message box every 10 ms, records a new one and then answers it unless
// boxes are being held. A timer can do this because a modal box runs an event loop of its own, in
// which the timer still fires.
ModalBoxes::ModalBoxes(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxes::poll);
    m_timer.start();
}

QMessageBox *ModalBoxes::openBox() const
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

void ModalBoxes::poll()
{
    QMessageBox *box = openBox();
    if (!box || !box->isVisible())
        return;
    // A held box is met again at every poll; comparing with the last one records it once and
    // starts its time limit once.
    if (box != m_lastSeen) {
        m_lastSeen = box;
        Box seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text().remove(QLatin1Char('&')));
        seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
        m_boxes.append(seen);
        m_heldFor.start();
    }
    if (m_holding && !m_heldFor.hasExpired(kHeldBoxLimitMs))
        return;
    if (m_holding) {
        ++m_overdue;
        qWarning("ModalBoxes: closing \"%s\", held for %d ms without an answer",
                 qPrintable(box->text()), kHeldBoxLimitMs);
    }
    answer(box);
}

void ModalBoxes::answer(QMessageBox *box)
{
    // Forgotten before the click, since a later box may be created at the same address and must
    // still count as new.
    m_lastSeen = nullptr;
    QAbstractButton *button = box->defaultButton();
    // Without a default button the first one is pressed; value(0) is null when there are none, and
    // the box is then rejected.
    if (!button)
        button = box->buttons().value(0);
    if (button)
        button->click();
    else
        box->reject();
}

QList<ModalBoxes::Box> ModalBoxes::takeAll()
{
    QList<Box> boxes;
    // Empties the record but leaves m_overdue, so texts() still reports a box that was held too
    // long.
    boxes.swap(m_boxes);
    return boxes;
}

QString ModalBoxes::texts() const
{
    QStringList all;
    for (const Box &box : m_boxes)
        all.append(box.title + QLatin1String(": ") + box.text);
    if (m_overdue > 0)
        all.append(QStringLiteral("%1 held box(es) left open by the test").arg(m_overdue));
    return all.join(QLatin1String(" | "));
}
