// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/status_text.h"

#include "protocol/command.h"

namespace {

std::string toneStatus(const char *name, int position)
{
    // The gap follows the position, not the level: both 7 and 8 read 0 dB, but 7 gets two spaces
    // and 8 gets one.
    const char *gap = position <= 7 ? "  " : " ";
    return std::string(name) + ":" + gap + std::to_string(toneLevel(position)) + "dB";
}

}  // namespace

std::string volumeStatus(int position)
{
    return "Volume: -" + std::to_string(position) + "dB";
}

std::string bassStatus(int position)
{
    return toneStatus("Bass", position);
}

std::string trebleStatus(int position)
{
    return toneStatus("Treble", position);
}
