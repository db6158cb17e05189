// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/controls.h"

#include <array>

class QWidget;

// What a screen reader says about the panel's controls: each slider's name
// and its level in the unit of its scale, the input buttons as radio
// buttons, the hidden field as editable text, and the status panels with
// their texts. Names come from the control table rather than from the form,
// so the form stays the design alone.

// Must run before the first widget exists: the accessibility bridge keeps
// the interface it was first given for a widget, and widgets are asked for
// one as soon as they are built, so a factory installed later would never
// reach a screen reader. Installing twice does nothing.
void installAccessibility();

// Gives the window's sliders their names: the controls in ControlId order.
void setUpAccessibility(const std::array<QWidget *, kControlCount> &controls);
