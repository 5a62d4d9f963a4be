/*
 * Converts one JACK transport reading per cycle into a SyncSegment of position, tempo and playing
 * state. A stopped cycle or a roll that does not continue from the last cycle takes its position
 * from positionOf, which prefers the master's bar/beat/tick unless the frame places the transport
 * within one tick of it. A roll that continues runs on from an anchor of frame, position and
 * tempo, re-anchored at the current position when the tempo changes. Readings with implausible
 * sample rates, positions or bar/beat/tick fields fall back to defaults.
 */
#include "JackTransportFollower.h"

#include "model/SequencerFacts.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
constexpr double kSecondsPerMinute = 60.0;
constexpr double kQuarterNotesPerWholeNote = 4.0;
// Room for rounding when comparing a frame's position with a bar/beat/tick.
constexpr double kTickSlack = 1.0e-6;
// Positions beyond this many quarter notes (some fifteen years at 120 bpm) are garbage from the
// transport, not a place in a song; sample rates outside this range likewise.
constexpr double kLargestPosition = 1.0e9;
constexpr double kLowestSampleRate = 1000.0;
constexpr double kHighestSampleRate = 1.0e7;
constexpr double kFallbackSampleRate = 48000.0;

double saneSampleRate(double rate) noexcept
{
    return std::isfinite(rate) && rate >= kLowestSampleRate && rate <= kHighestSampleRate
               ? rate
               : kFallbackSampleRate;
}

bool isSanePosition(double ppq) noexcept
{
    return std::isfinite(ppq) && std::abs(ppq) <= kLargestPosition;
}

bool isUsable(double value) noexcept
{
    return std::isfinite(value) && value > 0.0;
}

bool hasUsableBbt(const JackTransportReading& reading) noexcept
{
    return reading.hasBbt && reading.bar >= 1 && reading.beat >= 1 &&
           isUsable(reading.ticksPerBeat) && isUsable(reading.beatsPerBar) &&
           isUsable(reading.beatType) && std::isfinite(reading.tick) && reading.tick >= 0.0;
}
} // namespace

void JackTransportFollower::reset() noexcept
{
    wasRolling = false;
}

double JackTransportFollower::positionOf(const JackTransportReading& reading, double bpm,
                                         bool ownTimeline) noexcept
{
    const double rate = saneSampleRate(reading.sampleRate);
    // Example: frame 96000 at 48000 Hz and 120 bpm gives 96000 * 120 / (48000 * 60) = 4.0 quarter
    // notes.
    double fromFrame = (double)reading.frame * (bpm / (rate * kSecondsPerMinute));
    if (!isSanePosition(fromFrame))
        fromFrame = 0.0;
    if (ownTimeline || !hasUsableBbt(reading))
        return fromFrame;

    // A beat type of 8 makes each beat half a quarter note.
    const double quarterNotesPerBeat = kQuarterNotesPerWholeNote / reading.beatType;
    // Example in 4/4: bar 2, beat 3, tick 960 of 1920 gives 4 + 2 + 0.5 = 6.5 beats, so 6.5
    // quarter notes.
    const double beats = ((double)reading.bar - 1.0) * reading.beatsPerBar +
                         ((double)reading.beat - 1.0) + reading.tick / reading.ticksPerBeat;
    const double fromBbt = beats * quarterNotesPerBeat;
    const double tickLength = quarterNotesPerBeat / reading.ticksPerBeat;
    // Within one tick the frame's position is taken, since the master's ticks may be rounded down.
    if (!isSanePosition(fromBbt) || std::abs(fromFrame - fromBbt) <= tickLength + kTickSlack)
        return fromFrame;
    return fromBbt;
}

void JackTransportFollower::anchorAt(uint32_t frame, double ppq, double bpm) noexcept
{
    anchorFrame = frame;
    anchorPpq = ppq;
    anchorBpm = bpm;
}

double JackTransportFollower::ppqAtFrame(uint32_t frame) const noexcept
{
    // Unsigned difference: frames wrap around after 2^32.
    const auto since = (int64_t)(int32_t)(frame - anchorFrame);
    return anchorPpq + (double)since * (anchorBpm / (sampleRate * kSecondsPerMinute));
}

SyncSegment JackTransportFollower::follow(const JackTransportReading& reading, double ownTempo,
                                          bool ownTimeline) noexcept
{
    // The master's tempo counts only when it also gives bar/beat/tick and the tempo is positive;
    // otherwise the own tempo is used, or 120 bpm when that is unusable.
    const bool masterTempo = !ownTimeline && reading.hasBbt && isUsable(reading.bpm);
    // However fast a master claims to go, the position moves on at the fastest tempo the
    // sequencer plays, as the processor would.
    const double bpm =
        juce::jmin(PlinkrowModel::kMaxTempoBpm,
                   masterTempo ? reading.bpm : (isUsable(ownTempo) ? ownTempo : 120.0));
    sampleRate = saneSampleRate(reading.sampleRate);

    SyncSegment segment;
    segment.length = reading.numFrames;
    segment.bpm = bpm;
    if (!reading.rolling)
    {
        wasRolling = false;
        segment.playing = false;
        segment.ppq = positionOf(reading, bpm, ownTimeline);
        return segment;
    }

    // A frame other than the one expected after the last cycle is treated as a locate.
    const bool continues = wasRolling && reading.frame == expectedFrame;
    if (!continues)
        anchorAt(reading.frame, positionOf(reading, bpm, ownTimeline), bpm);
    else if (bpm != anchorBpm)
        anchorAt(reading.frame, ppqAtFrame(reading.frame), bpm);

    wasRolling = true;
    // Unsigned arithmetic, so the expected frame wraps with JACK's frame counter.
    expectedFrame = reading.frame + (uint32_t)reading.numFrames;
    segment.playing = true;
    // On the anchor frame the stored position is returned exactly, without a rounding step.
    segment.ppq = reading.frame == anchorFrame ? anchorPpq : ppqAtFrame(reading.frame);
    return segment;
}
