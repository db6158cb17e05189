#include "protocol/controls.h"

#include "protocol/command.h"

#include <cmath>
#include <cstdio>

namespace {

// Gain steps follow the caption under the gain slider: 3.75 dB apart, from
// +11.25 dB at the left to 0 dB at the right.
constexpr double kGainLevelStep = 3.75;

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

int clampPosition(const ControlSpec &spec, int position)
{
    return position < spec.minimum   ? spec.minimum
           : position > spec.maximum ? spec.maximum
                                     : position;
}

std::string formatLevel(double level)
{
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

const ControlSpec &controlSpec(ControlId id)
{
    return kTable[static_cast<std::size_t>(id)];
}

const ControlSpec *findControlByFormName(std::string_view formName)
{
    for (const ControlSpec &spec : kTable) {
        if (formName == spec.formName)
            return &spec;
    }
    return nullptr;
}

const ControlSpec *findControlByWord(std::string_view word)
{
    for (const ControlSpec &spec : kTable) {
        if (word == spec.word)
            return &spec;
    }
    return nullptr;
}

double controlLevel(ControlId id, int position)
{
    const int p = clampPosition(controlSpec(id), position);
    switch (id) {
    case ControlId::Volume: return -p;
    case ControlId::Bass:
    case ControlId::Treble: return toneLevel(p);
    case ControlId::Gain: return (kGainSteps - 1 - p) * kGainLevelStep;
    default: return p;
    }
}

double controlLevelStep(ControlId id)
{
    switch (id) {
    case ControlId::Bass:
    case ControlId::Treble: return 2;
    case ControlId::Gain: return kGainLevelStep;
    default: return 1;
    }
}

double controlMinimumLevel(ControlId id)
{
    const ControlSpec &spec = controlSpec(id);
    const double a = controlLevel(id, spec.minimum);
    const double b = controlLevel(id, spec.maximum);
    return a < b ? a : b;
}

double controlMaximumLevel(ControlId id)
{
    const ControlSpec &spec = controlSpec(id);
    const double a = controlLevel(id, spec.minimum);
    const double b = controlLevel(id, spec.maximum);
    return a > b ? a : b;
}

int controlPositionForLevel(ControlId id, double level)
{
    const ControlSpec &spec = controlSpec(id);
    int best = spec.minimum;
    double bestDistance = -1;
    for (int p = spec.minimum; p <= spec.maximum; ++p) {
        const double distance = std::fabs(controlLevel(id, p) - level);
        const bool designTie = distance == bestDistance && p == spec.designPosition;
        if (bestDistance < 0 || distance < bestDistance || designTie) {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

bool controlHasLevel(ControlId id, double level)
{
    return std::isfinite(level) && controlLevel(id, controlPositionForLevel(id, level)) == level;
}

std::string controlLevelText(ControlId id, int position)
{
    const int p = clampPosition(controlSpec(id), position);
    switch (id) {
    case ControlId::Left:
    case ControlId::Right:
        // The panel gives no dB for these; the step is what the user can rely on.
        return "step " + std::to_string(p) + " of " + std::to_string(controlSpec(id).maximum);
    case ControlId::Volume:
    case ControlId::Bass:
    case ControlId::Treble:
    case ControlId::Gain: return formatLevel(controlLevel(id, p));
    default: return std::to_string(p);
    }
}
