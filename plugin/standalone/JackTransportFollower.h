#pragma once

#include "SyncSegment.h"

#include <cstdint>

/** What one JACK cycle's transport query said, in plain values (filled from jack_position_t on
    JACK's process thread; tests fill it by hand). */
struct JackTransportReading
{
    bool rolling = false;
    uint32_t frame = 0;
    int numFrames = 0;
    double sampleRate = 48000.0;
    /** Bar, beat and tick, and the tempo, when a timebase master gives them. */
    bool hasBbt = false;
    int32_t bar = 1;
    int32_t beat = 1;
    double tick = 0.0;
    double ticksPerBeat = 1920.0;
    double beatsPerBar = 4.0;
    double beatType = 4.0;
    double bpm = 0.0;
};

/** Turns the JACK transport into the processor's transport, one cycle at a time.

    The position of a new roll or a locate comes from the timebase master's bar, beat and tick
    when it gives them, else from the frame and the tempo. A master's bar/beat/tick count whole
    ticks (some round them down as they go), so when the frame at the master's tempo places the
    transport within one tick of the bar/beat/tick, the frame's exact position is taken: a master
    whose tempo never changed then puts every step on its exact frame. While the transport rolls
    on without a locate, the position runs on from there by the frames at the master's tempo; a
    tempo change goes on from where the position is. A frame that does not follow the last
    cycle's is a locate.

    Audio thread (JACK's process thread) only; allocates nothing. */
class JackTransportFollower
{
public:
    /** Forgets the last cycle: the next rolling cycle places the transport afresh. */
    void reset() noexcept;

    /** The transport for a cycle. `ownTempo` is the tempo when the reading carries none;
        `ownTimeline` (Plinkrow is the timebase master) ignores any bar/beat/tick and places a
        new roll at the frame on a timeline of the own tempo from frame 0. */
    SyncSegment follow(const JackTransportReading& reading, double ownTempo,
                       bool ownTimeline) noexcept;

    /** The song position at a frame on the timeline of the last rolling cycle (for the
        timebase master's bar/beat/tick); the tempo of that timeline. */
    double ppqAtFrame(uint32_t frame) const noexcept;
    double getTempo() const noexcept { return anchorBpm; }
    /** Whether the last cycle rolled. */
    bool isRolling() const noexcept { return wasRolling; }

    /** The position of a reading on its own: from its bar, beat and tick (or its frame within
        one tick of them), else from the frame at `bpm`. */
    static double positionOf(const JackTransportReading& reading, double bpm,
                             bool ownTimeline) noexcept;

private:
    void anchorAt(uint32_t frame, double ppq, double bpm) noexcept;

    bool wasRolling = false;
    uint32_t expectedFrame = 0;
    uint32_t anchorFrame = 0;
    double anchorPpq = 0.0;
    double anchorBpm = 120.0;
    double sampleRate = 48000.0;
};
