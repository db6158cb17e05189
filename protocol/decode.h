// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/command.h"

#include <string>

// What one command byte sets on the device. The inverse of command.h, used
// by the simulated device to show what the panel asked for.
struct Command
{
    enum class Kind { Volume, Left, Right, Input, Bass, Treble, Unknown };

    Kind kind = Kind::Unknown;
    int value = 0;          // volume/attenuation step, or the 4-bit tone code
    int inputIndex = 0;     // Input only, 0..2
    bool loudness = false;  // Input only
    int gainStep = 0;       // Input only, 0..3
};

Command decodeCommand(CommandByte byte);

// The device's settings as the commands received so far leave them. Starts
// at the chip's power-on values, which are not known to the panel.
struct DeviceState
{
    int volume = 0;
    int left = 0;
    int right = 0;
    int inputIndex = 0;
    int gainStep = 0;
    bool loudness = false;
    int bassCode = 15;
    int trebleCode = 15;

    // Returns false (and changes nothing) for a byte that is no command.
    bool apply(const Command &command);
};

// The caption under the gain slider for a step: "+11.25 dB" ... "0 dB".
const char *gainCaption(int gainStep);

std::string describeCommand(const Command &command);
std::string describeState(const DeviceState &state);
