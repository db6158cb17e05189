// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/menu_items.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSignalBlocker>

namespace {

// Dynamic property on the action that holds the mark the program wants, apart from the one QAction
// flips.
const char *const kMarkProperty = "checkMark";

// Drops each marker and keeps the character after it: "Sa&ve" gives "Save", "A && B" gives "A &
// B". A lone "&" at the end stays.
QString plain(const QString &text)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        result.append(text.at(i));
    }
    return result;
}

// Upper case, so that keys compare without regard to case; a null QChar if there is none. "&&" is
// skipped as a pair, being a literal ampersand.
QChar accessKey(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (text.at(i + 1) != QLatin1Char('&'))
                return text.at(i + 1).toUpper();
            ++i;
        }
    }
    return {};
}

// With S taken, "Save" becomes "S&ave". If every letter and digit is taken, the caption comes back
// without a key.
QString withAccessKey(const QString &caption, const QSet<QChar> &taken)
{
    for (int i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c.isLetterOrNumber() && !taken.contains(c.toUpper()))
            return caption.left(i) + QLatin1Char('&') + caption.mid(i);
    }
    return caption;
}

// The item's own key is left out, so a new caption may use it again.
QSet<QChar> keysTakenBesides(const QAction *item, const QList<QAction *> &siblings)
{
    QSet<QChar> taken;
    for (const QAction *other : siblings) {
        const QChar key = accessKey(other->text());
        if (other != item && !key.isNull())
            taken.insert(key);
    }
    return taken;
}

// Earlier items choose first: "Open", "Options" become "&Open", "O&ptions". Old markers are
// stripped before choosing, and each submenu starts with its own empty set.
void assignAccessKeys(const QList<QAction *> &items)
{
    QSet<QChar> taken;
    for (QAction *item : items) {
        if (item->isSeparator())
            continue;
        item->setText(withAccessKey(plain(item->text()), taken));
        const QChar key = accessKey(item->text());
        if (!key.isNull())
            taken.insert(key);
        if (item->menu())
            assignAccessKeys(item->menu()->actions());
    }
}

}  // namespace

void lockCheckMark(QAction *item)
{
    item->setProperty(kMarkProperty, item->isChecked());
    // QAction flips a checkable item before it emits triggered(); put the
    // mark back before anyone sees the flip.
    QObject::connect(item, &QAction::toggled, item, [item](bool checked) {
        const bool wanted = item->property(kMarkProperty).toBool();
        if (checked != wanted) {
            // Putting the mark back is a toggle too; the blocker keeps a second toggled() from
            // going out.
            const QSignalBlocker blocker(item);
            item->setChecked(wanted);
        }
    });
}

void setCheckMark(QAction *item, bool checked)
{
    // Must come before setChecked(): the handler from lockCheckMark() would otherwise find the old
    // value and undo the change.
    item->setProperty(kMarkProperty, checked);
    item->setChecked(checked);
}

void assignAccessKeys(QMenuBar *bar)
{
    assignAccessKeys(bar->actions());
}

// Only this item's key is chosen anew; its siblings keep theirs. An item in no menu has all
// letters free.
void setCaption(QAction *item, const QString &caption)
{
    QList<QAction *> siblings;
    for (QObject *owner : item->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(owner))
            siblings = menu->actions();
    }
    item->setText(withAccessKey(caption, keysTakenBesides(item, siblings)));
}

QString caption(const QAction *item)
{
    return plain(item->text());
}
