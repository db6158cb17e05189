// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/controls.h"

#include "protocol/command.h"

#include <cmath>
#include <cstdio>

namespace {

// Gain steps follow the caption under the gain slider: 3.75 dB apart, from
// +11.25 dB at the left to 0 dB at the right.
constexpr double kGainLevelStep = 3.75;

// The rows must stay in the order of ControlId, because controlInfo uses the enum value as the
// index. The three input buttons share the word "input". Bass and treble rest at 8, the first
// position of the cut half, which reads 0 dB.
const ControlTable kTable = {{
    {ControlId::Volume, "TrackBar1", "Volume", "volume", ControlKind::Slider, 0, kVolumeSteps - 1,
     0},
    {ControlId::Left, "TrackBar2", "Left attenuation", "left", ControlKind::Slider, 0,
     kAttenuationSteps - 1, 0},
    {ControlId::Right, "TrackBar3", "Right attenuation", "right", ControlKind::Slider, 0,
     kAttenuationSteps - 1, 0},
    {ControlId::Bass, "TrackBar4", "Bass", "bass", ControlKind::Slider, 0, kToneSteps - 1, 8},
    {ControlId::Treble, "TrackBar5", "Treble", "treble", ControlKind::Slider, 0, kToneSteps - 1, 8},
    {ControlId::Gain, "TrackBar6", "Input gain", "gain", ControlKind::Slider, 0, kGainSteps - 1, 0},
    {ControlId::Input1, "RadioButton1", "1 Channel", "input", ControlKind::InputButton, 0, 1, 1},
    {ControlId::Input2, "RadioButton2", "2 Channel", "input", ControlKind::InputButton, 0, 1, 0},
    {ControlId::Input3, "RadioButton3", "3 Channel", "input", ControlKind::InputButton, 0, 1, 0},
    {ControlId::Loudness, "CheckBox1", "Loudness", "loudness", ControlKind::CheckBox, 0, 1, 0},
}};

int clampPosition(const ControlInfo &row, int position)
{
    return position < row.minimum ? row.minimum : position > row.maximum ? row.maximum : position;
}

std::string formatLevel(double level)
{
    // Negative zero also compares equal to 0, so it is replaced by plain 0.0 and can't print as
    // "-0 dB".
    char text[32];
    // %g drops the trailing zeros of 7.50 and 11.250 and writes whole
    // levels without a point.
    std::snprintf(text, sizeof text, level > 0 ? "+%g dB" : "%g dB", level == 0 ? 0.0 : level);
    return text;
}

}  // namespace

const ControlTable &controlTable()
{
    return kTable;
}

const ControlInfo &controlInfo(ControlId id)
{
    // No bounds check: id must be one of the enum's values.
    return kTable[static_cast<std::size_t>(id)];
}

const ControlInfo *findControlByFormName(std::string_view formName)
{
    for (const ControlInfo &row : kTable) {
        if (formName == row.formName)
            return &row;
    }
    return nullptr;
}

const ControlInfo *findControlByWord(std::string_view word)
{
    // The first match wins, so "input" gives the row of Input1, whichever button is checked.
    for (const ControlInfo &row : kTable) {
        if (word == row.word)
            return &row;
    }
    return nullptr;
}

double controlLevel(ControlId id, int position)
{
    // A position outside the range reads as the nearer end of the scale: volume 70 gives -63.
    const int p = clampPosition(controlInfo(id), position);
    switch (id) {
    case ControlId::Volume: return -p;
    case ControlId::Bass:
    case ControlId::Treble: return toneLevel(p);
    // Position 0 is the highest gain: (4 - 1 - 0) * 3.75 = 11.25, and position 3 gives 0.
    case ControlId::Gain: return (kGainSteps - 1 - p) * kGainLevelStep;
    default: return p;
    }
}

double controlLevelStep(ControlId id)
{
    switch (id) {
    case ControlId::Bass:
    // Neighbouring tone positions are 2 dB apart, except 7 and 8, which both read 0 dB.
    case ControlId::Treble: return 2;
    case ControlId::Gain: return kGainLevelStep;
    default: return 1;
    }
}

double controlMinimumLevel(ControlId id)
{
    const ControlInfo &row = controlInfo(id);
    // The lowest position is not the lowest level on each scale: volume, tone and gain fall as the
    // position rises, while left and right climb. Both ends are therefore computed and compared.
    const double a = controlLevel(id, row.minimum);
    const double b = controlLevel(id, row.maximum);
    return a < b ? a : b;
}

double controlMaximumLevel(ControlId id)
{
    const ControlInfo &row = controlInfo(id);
    const double a = controlLevel(id, row.minimum);
    const double b = controlLevel(id, row.maximum);
    return a > b ? a : b;
}

int controlPositionForLevel(ControlId id, double level)
{
    const ControlInfo &row = controlInfo(id);
    int best = row.minimum;
    // A negative distance means that no position has been tried yet, so the first one is taken
    // whatever its distance.
    double bestDistance = -1;
    for (int p = row.minimum; p <= row.maximum; ++p) {
        const double distance = std::fabs(controlLevel(id, p) - level);
        // On equal distance the earlier position stays, unless the later one is the design
        // position. For bass at 0 dB, position 7 is found first with distance 0, then 8 ties and
        // replaces it. At +3 dB, positions 5 and 6 tie and 5 stays.
        const bool designTie = distance == bestDistance && p == row.designPosition;
        if (bestDistance < 0 || distance < bestDistance || designTie) {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

bool controlHasLevel(ControlId id, double level)
{
    // Exact comparison works because the levels are whole numbers or multiples of 3.75, which a
    // double holds exactly: gain has 7.5 but not 7.4.
    return std::isfinite(level) && controlLevel(id, controlPositionForLevel(id, level)) == level;
}

std::string controlLevelText(ControlId id, int position)
{
    const int p = clampPosition(controlInfo(id), position);
    switch (id) {
    case ControlId::Left:
    case ControlId::Right:
        // The panel gives no dB for these; the step is what the user can rely on.
        return "step " + std::to_string(p) + " of " + std::to_string(controlInfo(id).maximum);
    case ControlId::Volume:
    case ControlId::Bass:
    case ControlId::Treble:
    case ControlId::Gain: return formatLevel(controlLevel(id, p));
    // The input buttons and loudness have no unit, so they read as plain 0 or 1.
    default: return std::to_string(p);
    }
}
