// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/device_report.h"

#include <cstdio>

std::string receiveByte(DeviceState &state, CommandByte byte)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));

    const Command command = decodeCommand(byte);
    const bool known = state.apply(command);
    const std::string meaning = known ? describeCommand(command) : "unknown command, ignored";
    return std::string(hex) + " " + meaning + " | " + describeState(state);
}
