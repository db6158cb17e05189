// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstdint>

// One-byte commands of the audio processor. The top bits select the
// function, the rest carry its payload; every byte is sent on its own.
using CommandByte = std::uint8_t;

constexpr int kVolumeSteps = 64;       // 0 = 0 dB ... 63 = -63 dB
constexpr int kAttenuationSteps = 32;  // left and right
constexpr int kToneSteps = 16;         // bass and treble slider positions
constexpr int kGainSteps = 4;          // 0 = +11.25 dB ... 3 = 0 dB
constexpr int kInputCount = 3;

constexpr CommandByte kVolumeBase = 0x00;
constexpr CommandByte kLeftBase = 0x80;
constexpr CommandByte kRightBase = 0xA0;
constexpr CommandByte kInputBase = 0x40;
constexpr CommandByte kBassBase = 0x60;
constexpr CommandByte kTrebleBase = 0x70;

// Which bits select the function, per family, and the payload fields.
constexpr CommandByte kVolumeFamily = 0xC0;
constexpr CommandByte kAttenuationFamily = 0xE0;  // left, right and input
constexpr CommandByte kToneFamily = 0xF0;
constexpr CommandByte kVolumeMask = 0x3F;
constexpr CommandByte kAttenuationMask = 0x1F;
constexpr CommandByte kToneMask = 0x0F;
constexpr CommandByte kInputIndexMask = 0x03;
constexpr CommandByte kLoudnessOffBit = 0x04;
constexpr int kGainShift = 3;
constexpr CommandByte kGainMask = 0x03;  // after the shift

CommandByte encodeVolume(int position);
CommandByte encodeLeft(int position);
CommandByte encodeRight(int position);

// The tone sliders run from +14 dB at the top to -14 dB at the bottom, but
// the chip's 4-bit code is not monotonic: the boost half counts 8..15 and the
// cut half counts 7..0, so both middle positions read 0 dB yet differ on the
// wire.
int toneCode(int position);
int toneLevel(int position);  // in dB, as shown in the status bar
// The level of a tone code as received; the same table read backwards.
int toneCodeLevel(int code);
CommandByte encodeBass(int position);
CommandByte encodeTreble(int position);

// inputIndex 0..2; the chip's bit is "loudness off", hence the inversion.
CommandByte encodeInput(int inputIndex, bool loudness, int gainStep);
