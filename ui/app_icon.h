// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QIcon>

// The program's icon: the PNG sizes rendered at build time from the same SVG
// that is installed for the desktop, so the window and the menu show one
// picture without the program needing SVG support.
QIcon appIcon();
