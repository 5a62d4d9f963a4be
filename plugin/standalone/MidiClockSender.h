#pragma once

#include "SyncSegment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** Writes MIDI clock for what the transport plays, so that hardware follows Plinkrow: Start
    (0xFA) when playing starts at the top, Song Position Pointer (0xF2) and Continue (0xFB) when it
    starts anywhere else or jumps while playing, Stop (0xFC) when it stops, and a Timing Clock
    (0xF8) on the first sample at or past each 1/24 of a quarter note (a position within a
    millionth of a sample of it counts as on it). A clock position is never sent twice; a position
   moved by more than one clock is a jump. Nothing is sent while stopped.

    Audio thread only; allocates nothing while the buffer has room. */
class MidiClockSender
{
public:
    /** Forgets what was sent: the next playing segment starts anew. */
    void reset() noexcept;

    /** Adds the clock messages of a segment the processor has just played to `midi`, at the
        segment's samples (segment.start is the offset in `midi`). */
    void addMessages(const SyncSegment& segment, double sampleRate,
                     juce::MidiBuffer& midi) noexcept;

    /** Whether the receiver was told to play (a Start or Continue and no Stop since). */
    bool isRunning() const noexcept { return running; }

private:
    void start(double ppq, int at, juce::MidiBuffer& midi) noexcept;
    void stop(int at, juce::MidiBuffer& midi) noexcept;

    bool running = false;
    int64_t nextClock = 0;
    double expectedPpq = 0.0;
};
