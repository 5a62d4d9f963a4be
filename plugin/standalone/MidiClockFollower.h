#pragma once

#include "MidiClockBytes.h"
#include "SyncSegment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Follows incoming MIDI clock: Start (0xFA) plays from position 0 at the next clock, Continue
    (0xFB) from the song position at the next clock, Stop (0xFC) stops at once, Song Position
    Pointer (0xF2, in sixteenths) sets the song position, and each Timing Clock (0xF8) is 1/24 of
    a quarter note.

    A block is cut into segments at every clock: a clock's segment starts exactly at the clock's
    song position, so a step that falls on a clock sounds on the clock's sample. Between clocks
    the position runs on at the tempo estimated from the last beat of clock intervals, but never
    reaches the next clock's position before that clock has come: the position then holds just
    short of it. A clock silent for two beats (or for two seconds before any tempo is known)
    stops the transport and counts as lost until the next Start or Continue.

    Audio thread only, after prepare; allocates nothing. */
class MidiClockFollower
{
public:
    static constexpr int kClocksPerQuarterNote = MidiClockBytes::kClocksPerQuarterNote;
    static constexpr int kMaxMessagesPerBlock = 256;
    static constexpr int kMaxSegments = 4 * kMaxMessagesPerBlock + 4;
    using Segments = std::array<SyncSegment, kMaxSegments>;

    /** Whether a message is one the clock consumes (clock, start, continue, stop, song
        position pointer). */
    static bool isClockMessage(const uint8_t* data, int size) noexcept;

    /** Forgets everything; the sample rate of the blocks to come. */
    void prepare(double sampleRate) noexcept;

    /** Reads the block's clock messages from `midi` (other messages are left to the caller)
        and writes the block's segments, which cover it from sample 0 to numSamples in order.
        `fallbackBpm` moves the position on between clocks until the clock gives a tempo.
        Returns the number of segments. */
    int follow(const juce::MidiBuffer& midi, int numSamples, double fallbackBpm,
               Segments& segments) noexcept;

    /** The tempo estimated from the clock intervals of the last beat; 0 before two clocks. */
    double getTempo() const noexcept;
    bool isPlaying() const noexcept { return running; }
    /** True from a clock that stayed silent for two beats while playing until the next Start
        or Continue. */
    bool hasLostClock() const noexcept { return lost; }

private:
    void apply(const uint8_t* data, int size, int64_t time) noexcept;
    void takeClock(int64_t time) noexcept;
    void noteInterval(int64_t interval) noexcept;
    /** Adds the segments of [from, to) in block samples, ending a silent clock's roll. */
    void addSpan(int from, int to) noexcept;
    void addRunningSpan(int from, int to) noexcept;
    void add(int from, int to, bool playing, double ppq, double bpm) noexcept;
    int64_t silenceLimit() const noexcept;
    double extrapolationBpm() const noexcept;

    static constexpr int kIntervalsKept = kClocksPerQuarterNote;

    double sampleRate = 48000.0;
    double fallback = 120.0;
    int64_t blockStart = 0;
    bool running = false;
    bool armed = false;
    bool lost = false;
    int64_t nextClock = 0;
    int64_t lastClockOfRoll = 0;
    int64_t lastClockTime = 0;
    bool hasLastClock = false;
    std::array<int64_t, kIntervalsKept> intervals{};
    int numIntervals = 0;
    int nextInterval = 0;
    int64_t intervalSum = 0;

    Segments* output = nullptr;
    int numSegments = 0;
};
