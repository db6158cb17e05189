// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The ten controls whose positions the panel sends to the device and keeps
// in the settings file, in the file's order. This table is the one place
// that says which form control is which, its range, its design position and
// how a position reads in the unit the window shows beside it (dB for
// volume, bass, treble and gain; steps for left and right).
enum class ControlId { Volume, Left, Right, Bass, Treble, Gain, Input1, Input2, Input3, Loudness };

enum class ControlKind { Slider, InputButton, CheckBox };

struct ControlInfo
{
    ControlId id;
    const char *formName;  // the form's object name: "TrackBar1"
    const char *name;      // what a screen reader calls it: "Volume"
    const char *word;      // one lower-case word for scripts: "volume"
    ControlKind kind;
    int minimum;  // positions; 0 and 1 for the buttons
    int maximum;
    int designPosition;  // 1 for the checked button, else 0
};

constexpr int kControlCount = 10;
using ControlTable = std::array<ControlInfo, kControlCount>;

const ControlTable &controlTable();
const ControlInfo &controlInfo(ControlId id);
// nullptr when no control has that name.
const ControlInfo *findControlByFormName(std::string_view formName);
const ControlInfo *findControlByWord(std::string_view word);

// A slider's position in the unit of its scale, and back. Volume reads
// 0 to -63 dB, bass and treble +14 to -14 dB (both middle positions read
// 0 dB), gain +11.25 to 0 dB, left and right their step.
double controlLevel(ControlId id, int position);
// The smallest difference between two levels of the scale: 1 dB, 2 dB,
// 3.75 dB or one step.
double controlLevelStep(ControlId id);
// The lowest and highest level the scale reaches.
double controlMinimumLevel(ControlId id);
double controlMaximumLevel(ControlId id);
// The position whose level is nearest to `level`, clamped to the scale.
// A level two positions share goes to the design position of the pair
// (0 dB on bass and treble is position 8).
int controlPositionForLevel(ControlId id, double level);
// True when some position reads exactly `level`.
bool controlHasLevel(ControlId id, double level);
// The level as the window writes it: "-20 dB", "0 dB", "+8 dB", "+7.5 dB";
// left and right as "step 5 of 31".
std::string controlLevelText(ControlId id, int position);
