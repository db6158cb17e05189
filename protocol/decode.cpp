// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/decode.h"

// Turns a command byte back into its fields, keeps the settings that result, and puts both into
// words. decodeCommand leaves the kind Unknown for a byte it can't place, and DeviceState::apply
// refuses that kind. Tone values stay raw 4-bit codes in Command and DeviceState; they become
// decibels only when described.
Command decodeCommand(CommandByte byte)
{
    Command c;
    // The function field is two, three or four bits wide, so each test needs its own mask. 0x6B
    // fails the volume test (0x40) and the input test (0x60), then matches bass with code 11.
    if ((byte & kVolumeFamily) == kVolumeBase) {
        c.kind = Command::Kind::Volume;
        c.value = byte & kVolumeMask;
    } else if ((byte & kAttenuationFamily) == kLeftBase) {
        c.kind = Command::Kind::Left;
        c.value = byte & kAttenuationMask;
    } else if ((byte & kAttenuationFamily) == kRightBase) {
        c.kind = Command::Kind::Right;
        c.value = byte & kAttenuationMask;
    } else if ((byte & kAttenuationFamily) == kInputBase) {
        // The kind is not set yet here, so a byte such as 0x43 comes back as Unknown.
        if ((byte & kInputIndexMask) == kInputIndexMask)
            return c;  // there is no fourth input
        c.kind = Command::Kind::Input;
        c.inputIndex = byte & kInputIndexMask;
        c.loudness = (byte & kLoudnessOffBit) == 0;
        // 0x55 shifted right by 3 is 10, and its low two bits give gain step 2; the mask drops the
        // function bits.
        c.gainStep = (byte >> kGainShift) & kGainMask;
    } else if ((byte & kToneFamily) == kBassBase) {
        c.kind = Command::Kind::Bass;
        c.value = byte & kToneMask;
    } else if ((byte & kToneFamily) == kTrebleBase) {
        c.kind = Command::Kind::Treble;
        c.value = byte & kToneMask;
    }
    // Bytes from 0xC0 up match no branch and keep the default kind, Unknown.
    return c;
}

bool DeviceState::apply(const Command &command)
{
    switch (command.kind) {
    case Command::Kind::Volume: volume = command.value; return true;
    case Command::Kind::Left: left = command.value; return true;
    case Command::Kind::Right: right = command.value; return true;
    case Command::Kind::Input:
        // One input byte carries all three settings, so they are replaced together.
        inputIndex = command.inputIndex;
        loudness = command.loudness;
        gainStep = command.gainStep;
        return true;
    case Command::Kind::Bass: bassCode = command.value; return true;
    case Command::Kind::Treble: trebleCode = command.value; return true;
    case Command::Kind::Unknown: break;
    }
    return false;
}

namespace {

const char *const kGainCaptions[kGainSteps] = {"+11.25 dB", "+7.5 dB", "+3.75 dB", "0 dB"};

}  // namespace

const char *gainCaption(int gainStep)
{
    // Only this lookup checks the range. describeCommand and describeState index the captions
    // directly and need a gainStep of 0 to 3, which decodeCommand's mask ensures.
    return gainStep >= 0 && gainStep < kGainSteps ? kGainCaptions[gainStep] : "";
}

std::string describeCommand(const Command &command)
{
    switch (command.kind) {
    case Command::Kind::Volume: return "volume -" + std::to_string(command.value) + " dB";
    case Command::Kind::Left: return "left attenuation step " + std::to_string(command.value);
    case Command::Kind::Right: return "right attenuation step " + std::to_string(command.value);
    case Command::Kind::Input:
        // Inputs count from 0 in the byte but from 1 in the text.
        return "input " + std::to_string(command.inputIndex + 1) + ", gain "
               + kGainCaptions[command.gainStep] + ", loudness "
               + (command.loudness ? "on" : "off");
    // The raw code is not a level: code 11 reads "bass 8 dB".
    case Command::Kind::Bass: return "bass " + std::to_string(toneCodeLevel(command.value)) + " dB";
    case Command::Kind::Treble:
        return "treble " + std::to_string(toneCodeLevel(command.value)) + " dB";
    case Command::Kind::Unknown: break;
    }
    return "unknown command";
}

std::string describeState(const DeviceState &s)
{
    return "volume -" + std::to_string(s.volume) + " dB, left " + std::to_string(s.left)
           + ", right " + std::to_string(s.right) + ", input " + std::to_string(s.inputIndex + 1)
           + ", gain " + kGainCaptions[s.gainStep] + ", loudness " + (s.loudness ? "on" : "off")
           + ", bass " + std::to_string(toneCodeLevel(s.bassCode)) + " dB, treble "
           + std::to_string(toneCodeLevel(s.trebleCode)) + " dB";
}
