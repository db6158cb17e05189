// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/decode.h"

#include <string>

// Applies one received byte to the state and returns the log line for it:
//   0x68 bass 14 dB | volume -0 dB, left 0, ..., treble 14 dB
// The hex comes first so a log can be grepped for exact bytes.
std::string receiveByte(DeviceState &state, CommandByte byte);
