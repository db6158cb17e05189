// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/command.h"

namespace {

// Packs slider positions and input settings into command bytes by masking each payload to its
// field and adding it to the base of its function. The tone encoders first look the position up in
// kToneScale, which toneCodeLevel searches the other way, from code to level.
struct ToneStep
{
    int code;
    int level;  // dB
};

// Slider position 0 (top) to 15 (bottom).
constexpr ToneStep kToneScale[kToneSteps] = {
    {8, 14}, {9, 12}, {10, 10}, {11, 8}, {12, 6}, {13, 4},  {14, 2},  {15, 0},
    {7, 0},  {6, -2}, {5, -4},  {4, -6}, {3, -8}, {2, -10}, {1, -12}, {0, -14},
};

const ToneStep &toneStep(int position)
{
    // Clamped, not wrapped: -3 reads as position 0 and 20 as position 15.
    return kToneScale[position < 0 ? 0 : position >= kToneSteps ? kToneSteps - 1 : position];
}

}  // namespace

CommandByte encodeVolume(int position)
{
    // Masking wraps, so position must be 0 to 63; 64 would go out as 0 dB.
    return static_cast<CommandByte>(kVolumeBase + (position & kVolumeMask));
}

CommandByte encodeLeft(int position)
{
    return static_cast<CommandByte>(kLeftBase + (position & kAttenuationMask));
}

CommandByte encodeRight(int position)
{
    return static_cast<CommandByte>(kRightBase + (position & kAttenuationMask));
}

int toneCode(int position)
{
    return toneStep(position).code;
}

int toneLevel(int position)
{
    return toneStep(position).level;
}

int toneCodeLevel(int code)
{
    // Each code from 0 to 15 stands in the table once, so a masked code finds its row.
    for (const ToneStep &step : kToneScale) {
        if (step.code == (code & kToneMask))
            return step.level;
    }
    return 0;
}

CommandByte encodeBass(int position)
{
    return static_cast<CommandByte>(kBassBase + (toneCode(position) & kToneMask));
}

CommandByte encodeTreble(int position)
{
    return static_cast<CommandByte>(kTrebleBase + (toneCode(position) & kToneMask));
}

CommandByte encodeInput(int inputIndex, bool loudness, int gainStep)
{
    // Input index 1, loudness off and gain step 2 give 0x40 + 1 + 4 + 16 = 0x55.
    return static_cast<CommandByte>(kInputBase + (inputIndex & kInputIndexMask)
                                    + (loudness ? 0 : kLoudnessOffBit)
                                    + ((gainStep & kGainMask) << kGainShift));
}
