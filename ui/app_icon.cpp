// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/app_icon.h"

#include "app_info.h"

namespace {

// In the order the window publishes them (_NET_WM_ICON): a window manager
// that takes the first icon it finds shows the 64-pixel one.
constexpr int kIconSizes[] = {SONVARO_ICON_SIZES};

}  // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/icons/" SONVARO_APP_ID "-%1.png").arg(size));
    return icon;
}
