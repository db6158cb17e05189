// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// Status bar texts for the three sliders the bar echoes. The double space
// after "Bass:" / "Treble:" on the boost half is how the panel has always
// aligned the unsigned levels with the negative ones.
std::string volumeStatus(int position);
std::string bassStatus(int position);
std::string trebleStatus(int position);
