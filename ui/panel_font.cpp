// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/panel_font.h"

#include <QFontInfo>
#include <QStringList>

QFont panelFont(int pixelSize)
{
    // "sans-serif" is an alias, not a family: every face asked for under it
    // would be looked up through fontconfig's fallback again. The family it
    // stands for is looked up once and named from then on.
    static const QString family = [] {
        QFont generic;
        generic.setFamilies(QStringList{QStringLiteral("sans-serif")});
        generic.setPixelSize(11);
        return QFontInfo(generic).family();
    }();
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}
