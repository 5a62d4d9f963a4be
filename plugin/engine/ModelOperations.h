#pragma once

#include "SequencerModel.h"

#include <array>
#include <atomic>
#include <cstdint>

/** Small edits of the model that the window and the MIDI remote control share, so that each
    rule has one home. None of them allocates, locks or logs; each says the threads that call
    it. Index checks are the callers' business where they already made them; these functions
    still do nothing with a track, step or pattern outside the model. */
namespace ModelOperations
{
using Patterns = std::array<Pattern, PlinkrowModel::kNumPatterns>;
using Tracks = std::array<TrackState, PlinkrowModel::kNumTracks>;

/** Which of a track's two masks an edit goes to. */
enum class StepLayer
{
    Steps,
    Accents
};

//==============================================================================
// Step and accent bits

/** Any thread. Sets (`on`) or clears one step's bit in a track's step or accent mask. */
void setStepBit(Pattern& pattern, StepLayer layer, int track, int step, bool on) noexcept;

/** Any thread (the remote control calls it on the audio thread). Flips one step's bit and
    returns its new state; false when the track or step is outside the model. */
bool toggleStepBit(Pattern& pattern, StepLayer layer, int track, int step) noexcept;

//==============================================================================
// Whole patterns

/** Any thread. True when no track of the pattern has a step; accents alone do not count. */
bool isEmpty(const Pattern& pattern) noexcept;

/** A plain copy of one pattern: the window's pattern clipboard. */
struct PatternRecord
{
    std::array<uint32_t, PlinkrowModel::kNumTracks> steps{};
    std::array<uint32_t, PlinkrowModel::kNumTracks> accents{};
    std::array<int32_t, PlinkrowModel::kNumTracks> length{};
    int32_t division = PlinkrowModel::kDefaultDivision;
};

/** Message thread. A plain copy of a pattern's masks, lengths and division. */
PatternRecord recordOf(const Pattern& pattern) noexcept;

/** Message thread. Writes a record into a pattern: masks cut to the sixteen steps, lengths
    clamped to 1-16, the division as it is. */
void copyFromRecord(const PatternRecord& record, Pattern& target) noexcept;

/** Message thread. Copies a pattern into the nearest empty pattern after it, wrapping past
    the last one. Returns the pattern written, or -1 when no other pattern is empty. */
int duplicateIntoNextEmpty(Patterns& patterns, int source) noexcept;

/** Message thread. Empty masks, every length 16, division 1/16. */
void clear(Pattern& pattern) noexcept;

//==============================================================================
// Mute and solo

/** Any thread (the remote control calls them on the audio thread). Flip one track's flag. */
void toggleMute(Tracks& tracks, int track) noexcept;
void toggleSolo(Tracks& tracks, int track) noexcept;

/** Message thread. Mutes this track alone; when it was muted, inverts that choice: every other
    track is muted and this one sounds alone. */
void exclusiveMute(Tracks& tracks, int track) noexcept;

/** Message thread. Solos this track alone; soloing a soloed track again clears every solo. */
void exclusiveSolo(Tracks& tracks, int track) noexcept;
} // namespace ModelOperations
