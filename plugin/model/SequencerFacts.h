#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** The sequencer's fixed facts: sizes, defaults, the fixed MIDI mappings and the key under
    which an incoming MIDI message is stored. Header-only and free of any framework, so that
    every folder may include it. */
namespace PlinkrowModel
{
constexpr int kNumTracks = 8;
constexpr int kNumSteps = 16;
constexpr int kNumPatterns = 16;
constexpr int kMaxMidiBindings = 128;
constexpr int kNumMidiNotes = 128;
constexpr int kNumMidiChannels = 16;
/** The highest value of a MIDI data byte: a velocity, a controller value, a note number. */
constexpr int kMaxMidiDataValue = 127;

/** The bits of a step or accent mask that stand for steps (bit n = step n). */
constexpr uint32_t kStepMask = (1u << kNumSteps) - 1u;
/** The bits of a per-track mask that stand for tracks (bit n = track n). */
constexpr uint32_t kAllTracksMask = (1u << kNumTracks) - 1u;

constexpr int kDefaultDivision = 2;
constexpr int kNumDivisions = 5;
constexpr int kDefaultTrackNote = 36;

/** Steps per quarter note for each division index: 1/8, 1/8T, 1/16, 1/16T, 1/32. */
constexpr std::array<int, kNumDivisions> divisionStepsPerBeat{2, 3, 4, 6, 8};

/** The fastest tempo the step grid follows: a host tempo above it plays at this one. Far above
    any music (a 1/32 step still lasts 360 samples at 48 kHz), and it keeps a block of 4096
    samples at 48 kHz to about 230 events whatever tempo a host reports. */
constexpr double kMaxTempoBpm = 1000.0;

/** Steps per quarter note of a division index; anything outside the table plays sixteenths. */
constexpr int stepsPerBeatForDivision(int division) noexcept
{
    return (division >= 0 && division < kNumDivisions) ? divisionStepsPerBeat[(size_t)division] : 4;
}

constexpr bool isValidTrack(int t) noexcept
{
    return t >= 0 && t < kNumTracks;
}
constexpr bool isValidStep(int s) noexcept
{
    return s >= 0 && s < kNumSteps;
}
constexpr bool isValidPattern(int p) noexcept
{
    return p >= 0 && p < kNumPatterns;
}

/** The tracks' names before the user or a MIDI map renames them. */
constexpr std::array<const char*, kNumTracks> kDefaultTrackNames{"Kick", "Snare", "CHH",   "OHH",
                                                                 "LTom", "MTom",  "Marac", "Clap"};

/** One note a track, counting up from the default note: 36 to 43. */
constexpr std::array<int, kNumTracks> chromaticTrackNotes() noexcept
{
    std::array<int, kNumTracks> notes{};
    for (int t = 0; t < kNumTracks; ++t)
        notes[(size_t)t] = kDefaultTrackNote + t;
    return notes;
}
constexpr std::array<int, kNumTracks> kChromaticTrackNotes = chromaticTrackNotes();

/** The channel (1-16) the sequencer plays on; a note on it that is some track's note selects
    that track. */
constexpr int kDrumChannel = 10;

/** Notes on this channel from the first pattern-select note up select patterns 1-16. */
constexpr int kPatternSelectChannel = 16;
constexpr int kFirstPatternSelectNote = 12;

/** The key of an incoming note or controller message, as the binding table and MIDI learn
    store it: bit 0 set (a used word), bit 1 controller (else note), bits 2-6 channel 1-16,
    bits 7-13 note or controller number. Wider words put their own fields from kBits up. */
namespace MidiKey
{
constexpr int kBits = 14;

constexpr uint32_t pack(bool isCC, int channel, int number) noexcept
{
    return 1u | (isCC ? 2u : 0u) | ((uint32_t)(channel & 0x1f) << 2) |
           ((uint32_t)(number & 0x7f) << 7);
}

constexpr bool isUsed(uint64_t word) noexcept
{
    return (word & 1u) != 0;
}
constexpr bool isCC(uint64_t word) noexcept
{
    return ((word >> 1) & 1u) != 0;
}
constexpr int channel(uint64_t word) noexcept
{
    return (int)((word >> 2) & 0x1f);
}
constexpr int number(uint64_t word) noexcept
{
    return (int)((word >> 7) & 0x7f);
}
} // namespace MidiKey
} // namespace PlinkrowModel
