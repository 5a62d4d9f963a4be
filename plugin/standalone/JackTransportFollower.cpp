#include "JackTransportFollower.h"

#include <cmath>

namespace
{
constexpr double kSecondsPerMinute = 60.0;
constexpr double kQuarterNotesPerWholeNote = 4.0;
// Room for rounding when comparing a frame's position with a bar/beat/tick.
constexpr double kTickSlack = 1.0e-6;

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
    const double rate = isUsable(reading.sampleRate) ? reading.sampleRate : 48000.0;
    const double fromFrame = (double)reading.frame * (bpm / (rate * kSecondsPerMinute));
    if (ownTimeline || !hasUsableBbt(reading))
        return std::isfinite(fromFrame) ? fromFrame : 0.0;

    const double quarterNotesPerBeat = kQuarterNotesPerWholeNote / reading.beatType;
    const double beats = ((double)reading.bar - 1.0) * reading.beatsPerBar +
                         ((double)reading.beat - 1.0) + reading.tick / reading.ticksPerBeat;
    const double fromBbt = beats * quarterNotesPerBeat;
    const double tickLength = quarterNotesPerBeat / reading.ticksPerBeat;
    if (std::isfinite(fromFrame) && std::abs(fromFrame - fromBbt) <= tickLength + kTickSlack)
        return fromFrame;
    return std::isfinite(fromBbt) ? fromBbt : 0.0;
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
    const bool masterTempo = !ownTimeline && reading.hasBbt && isUsable(reading.bpm);
    const double bpm = masterTempo ? reading.bpm : (isUsable(ownTempo) ? ownTempo : 120.0);
    if (isUsable(reading.sampleRate))
        sampleRate = reading.sampleRate;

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

    const bool continues = wasRolling && reading.frame == expectedFrame;
    if (!continues)
        anchorAt(reading.frame, positionOf(reading, bpm, ownTimeline), bpm);
    else if (bpm != anchorBpm)
        anchorAt(reading.frame, ppqAtFrame(reading.frame), bpm);

    wasRolling = true;
    expectedFrame = reading.frame + (uint32_t)reading.numFrames;
    segment.playing = true;
    segment.ppq = reading.frame == anchorFrame ? anchorPpq : ppqAtFrame(reading.frame);
    return segment;
}
