#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/** A MIDI message of up to three bytes at a sample position counted from the start of a
    render. */
struct TimedMidiEvent
{
    int64_t sample = 0;
    std::array<uint8_t, 3> bytes{};
    int size = 0;
};

/** Standard MIDI Files of what Plinkrow plays: format 1, a tempo track (tempo and 4/4) and one
    track named "Plinkrow" with the events at the ticks nearest their sample positions. Knows
    nothing of the engine: it is handed the events. Any thread but the audio thread. */
namespace MidiFileExport
{
constexpr int kDefaultTicksPerQuarterNote = 960;
constexpr int kMaxTicksPerQuarterNote = 0x7fff;
inline const char* const kTrackName = "Plinkrow";

/** The tick nearest a sample at a tempo and rate. */
int64_t tickOfSample(int64_t sample, double sampleRate, double bpm, int ticksPerQuarterNote);

/** The file of a render: events at their samples, played at `bpm` and `sampleRate`. */
juce::MidiFile build(const std::vector<TimedMidiEvent>& events, double sampleRate, double bpm,
                     int ticksPerQuarterNote);

/** Writes the file to `target` through a temporary file beside it that is renamed at the end,
    so that a failure never leaves a half-written file. Says in plain words what failed. */
juce::Result write(const juce::MidiFile& file, const juce::File& target);
} // namespace MidiFileExport
