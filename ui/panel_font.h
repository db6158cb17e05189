// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QFont>

// The window's text face at the given pixel height. Set on widgets as a
// QFont rather than through a style sheet: a sheet is polished into every
// widget one by one and pushes its font into each of them again.
QFont panelFont(int pixelSize);
