#pragma once

#include "model/ParameterTable.h"

#include <juce_core/juce_core.h>

/** The text under a knob: the parameter's caption, its value rounded to a whole number and
    its unit. Message thread. */
namespace KnobCaptions
{
/** "SWING 50%", "GATE 25ms": the spelling of the refresh on every tick. */
inline juce::String caption(const PlinkrowParameters::ContinuousParameter& parameter, double value)
{
    return juce::String(parameter.caption) + " " + juce::String(juce::roundToInt(value)) +
           parameter.unit;
}

/** "GATE 25 ms": the gate knob's own spelling, written at construction, by its handler and
    when the refresh tick sees the gate move; the refresh that follows writes caption()'s. */
inline juce::String spacedCaption(const PlinkrowParameters::ContinuousParameter& parameter,
                                  double value)
{
    return juce::String(parameter.caption) + " " + juce::String(juce::roundToInt(value)) + " " +
           parameter.unit;
}
} // namespace KnobCaptions
