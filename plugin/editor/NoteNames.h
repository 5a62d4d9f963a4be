#pragma once

#include <juce_core/juce_core.h>

/** Note names with sharps and the octave number (note div 12) - 1: 60 is C4, 36 is C2 and
    0 is C-1. */
inline juce::String noteNameOf(int note)
{
    static const char* const names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
    const int pitchClass = ((note % 12) + 12) % 12;
    const int octave = (note - pitchClass) / 12 - 1;
    return juce::String(names[pitchClass]) + juce::String(octave);
}
