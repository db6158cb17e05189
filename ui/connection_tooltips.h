// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

class QAction;
class TAfComPort;
class TStatusBar;

// Where the panel is connected, as tooltips beside the design's texts:
// status panel 0 names the device and the line ("/dev/ttyUSB0, 38400 8N1"),
// the COM1 and COM2 items their devices. While the panel waits for its
// device with another one at the path, panel 0 also says which one is there.
void showConnectionToolTips(TStatusBar *bar, QAction *com1, QAction *com2, const TAfComPort &link);

// A tooltip over one panel of the bar; empty removes it.
void setPanelToolTip(TStatusBar *bar, int index, const QString &text);
QString panelToolTip(const TStatusBar *bar, int index);
