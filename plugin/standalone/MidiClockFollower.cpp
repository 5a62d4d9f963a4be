/*
 * Turns the clock messages of each block into segments of song position and tempo. follow cuts the
 * block at every clock message. addSpan first writes the segments of the stretch before the
 * message from the state as it stood, and only then does apply change that state, so each message
 * takes effect on its own sample. takeClock advances the roll's clock count and feeds the gap
 * since the previous clock to noteInterval, whose ring of the last 24 intervals gives getTempo its
 * mean. blockStart counts samples since prepare, so clock times and the silence limit carry across
 * blocks; output is set by follow for its own call.
 */
#include "MidiClockFollower.h"

#include "MidiClockBytes.h"

#include <cmath>

namespace
{
using namespace MidiClockBytes;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kSilentBeats = 2.0;
constexpr double kSilentSecondsWithoutTempo = 2.0;
// An interval longer than this (a clock slower than 2.5 bpm) starts the estimate again.
constexpr double kLongestIntervalSeconds = 1.0;
// How far short of the next clock's position the position holds while that clock is late,
// and the tempo it creeps at meanwhile (the processor needs a moving transport to play).
constexpr double kHoldShortPpq = 1.0e-6;
constexpr double kHoldBpm = 1.0e-9;
} // namespace

bool MidiClockFollower::isClockMessage(const uint8_t* data, int size) noexcept
{
    // A song position pointer counts only with exactly its three bytes, so apply reads data[1] and
    // data[2] only when they exist.
    if (size < 1)
        return false;
    switch (data[0])
    {
    case kTimingClock:
    case kStart:
    case kContinue:
    case kStop:
        return true;
    case kSongPosition:
        return size == kSongPositionSize;
    default:
        return false;
    }
}

void MidiClockFollower::prepare(double newSampleRate) noexcept
{
    *this = MidiClockFollower{};
    if (std::isfinite(newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

double MidiClockFollower::getTempo() const noexcept
{
    if (numIntervals == 0 || intervalSum <= 0)
        return 0.0;
    const double meanInterval = (double)intervalSum / numIntervals;
    // This is clocks per minute divided by 24: a mean of 1000 samples at 48000 Hz gives 60 * 48000
    // / (24 * 1000) = 120 bpm.
    return kSecondsPerMinute * sampleRate / (kClocksPerQuarterNote * meanInterval);
}

double MidiClockFollower::extrapolationBpm() const noexcept
{
    const double tempo = getTempo();
    return tempo > 0.0 ? tempo : fallback;
}

int64_t MidiClockFollower::silenceLimit() const noexcept
{
    const double tempo = getTempo();
    // The limit is two beats at the estimated tempo: 1 s at 120 bpm, which at 48000 Hz is 48000
    // samples.
    const double seconds =
        tempo > 0.0 ? kSilentBeats * kSecondsPerMinute / tempo : kSilentSecondsWithoutTempo;
    return (int64_t)std::ceil(seconds * sampleRate);
}

int MidiClockFollower::follow(const juce::MidiBuffer& midi, int numSamples, double fallbackBpm,
                              Segments& segments) noexcept
{
    output = &segments;
    numSegments = 0;
    // An unusable fallback becomes 120 bpm, so the position always has a positive tempo to move
    // at.
    fallback = std::isfinite(fallbackBpm) && fallbackBpm > 0.0 ? fallbackBpm : 120.0;
    if (numSamples <= 0)
        return 0;

    int cursor = 0;
    int messages = 0;
    for (const auto metadata : midi)
    {
        if (!isClockMessage(metadata.data, metadata.numBytes))
            continue;
        // Clock messages beyond kMaxMessagesPerBlock in one block are not read; the final addSpan
        // then fills the rest of the block.
        if (++messages > kMaxMessagesPerBlock)
            break;
        // Clamping to the cursor keeps segments in order even if a message lies earlier than the
        // one before, and a message past the block's end lands on its last sample.
        const int at = juce::jlimit(cursor, numSamples - 1, metadata.samplePosition);
        addSpan(cursor, at);
        cursor = at;
        apply(metadata.data, metadata.numBytes, blockStart + at);
    }
    addSpan(cursor, numSamples);
    blockStart += numSamples;
    return numSegments;
}

void MidiClockFollower::apply(const uint8_t* data, int size, int64_t time) noexcept
{
    switch (data[0])
    {
    case kTimingClock:
        takeClock(time);
        break;
    case kStart:
        running = false;
        armed = true;
        lost = false;
        nextClock = 0;
        // A source may pause its clock while stopped: the pause is no interval.
        hasLastClock = false;
        break;
    case kContinue:
        if (!running)
            armed = true;
        lost = false;
        hasLastClock = false;
        break;
    case kStop:
        running = false;
        armed = false;
        break;
    case kSongPosition:
        if (size == kSongPositionSize)
        {
            // The pointer is 14 bits, low byte first: bytes 0x10 and 0x01 give 16 + 128 = 144
            // sixteenths, so the next clock is 864, at 36 quarter notes.
            const int sixteenths = (data[1] & kDataMask) | ((data[2] & kDataMask) << kDataBits);
            nextClock = (int64_t)sixteenths * kClocksPerSixteenth;
            // A pointer while playing moves the song: playback starts again from there at the
            // next clock.
            if (running)
            {
                running = false;
                armed = true;
            }
        }
        break;
    default:
        break;
    }
}

void MidiClockFollower::takeClock(int64_t time) noexcept
{
    // The first clock after Start, Continue or prepare has no previous clock, so it gives no
    // interval.
    if (hasLastClock)
        noteInterval(time - lastClockTime);
    hasLastClock = true;
    lastClockTime = time;

    if (armed)
    {
        armed = false;
        running = true;
    }
    // While stopped, clocks still measure tempo, but nextClock stays where Start, Continue or a
    // pointer put it.
    if (running)
    {
        lastClockOfRoll = nextClock;
        ++nextClock;
    }
}

void MidiClockFollower::noteInterval(int64_t interval) noexcept
{
    if (interval <= 0)
        return;
    // After the ring is emptied, getTempo returns 0 until a later interval short enough is noted.
    if ((double)interval > kLongestIntervalSeconds * sampleRate)
    {
        numIntervals = 0;
        nextInterval = 0;
        intervalSum = 0;
        return;
    }
    // Once 24 intervals are held, the oldest one, at nextInterval, leaves the sum as the new one
    // takes its slot.
    if (numIntervals == kIntervalsKept)
        intervalSum -= intervals[(size_t)nextInterval];
    else
        ++numIntervals;
    intervals[(size_t)nextInterval] = interval;
    intervalSum += interval;
    nextInterval = (nextInterval + 1) % kIntervalsKept;
}

void MidiClockFollower::addSpan(int from, int to) noexcept
{
    if (to <= from)
        return;
    if (!running)
    {
        // While stopped, the segment holds the position that playback will resume from.
        add(from, to, false, (double)nextClock / kClocksPerQuarterNote, extrapolationBpm());
        return;
    }
    // A clock silent for too long ends the roll where the silence passed the limit.
    const int64_t silentFrom = lastClockTime + silenceLimit();
    // silentFrom is in samples since prepare; clamping it to the span means a limit passed before
    // from ends the roll at from.
    if (silentFrom < blockStart + to)
    {
        const int end = (int)juce::jlimit<int64_t>(from, to, silentFrom - blockStart);
        addRunningSpan(from, end);
        running = false;
        lost = true;
        add(end, to, false, (double)nextClock / kClocksPerQuarterNote, extrapolationBpm());
        return;
    }
    addRunningSpan(from, to);
}

void MidiClockFollower::addRunningSpan(int from, int to) noexcept
{
    if (to <= from)
        return;
    const double bpm = extrapolationBpm();
    const double perSample = bpm / (sampleRate * kSecondsPerMinute);
    const double clockPpq = (double)lastClockOfRoll / kClocksPerQuarterNote;
    const double nextClockPpq = (double)(lastClockOfRoll + 1) / kClocksPerQuarterNote;
    const double holdPpq = nextClockPpq - kHoldShortPpq;
    const int64_t sinceClock = blockStart + from - lastClockTime;
    // On the clock's own sample the position is exactly the clock's, with no rounding.
    const double startPpq = sinceClock == 0 ? clockPpq : clockPpq + (double)sinceClock * perSample;

    if (startPpq >= holdPpq)
    {
        add(from, to, true, holdPpq, kHoldBpm);
        return;
    }
    // The samples before the position would reach the next clock's.
    auto moving = (int64_t)std::ceil((holdPpq - startPpq) / perSample);
    // ceil may count one sample too many; this drops any sample whose position would be at or past
    // holdPpq.
    while (moving > 1 && startPpq + (double)(moving - 1) * perSample >= holdPpq)
        --moving;
    // At least one sample moves, so a span that starts just short of the hold still advances.
    const int end = (int)juce::jlimit<int64_t>(from + 1, to, from + moving);
    add(from, end, true, startPpq, bpm);
    if (end < to)
        add(end, to, true, holdPpq, kHoldBpm);
}

void MidiClockFollower::add(int from, int to, bool playing, double ppq, double bpm) noexcept
{
    // Segments beyond kMaxSegments are dropped.
    if (to <= from || numSegments >= kMaxSegments)
        return;
    auto& segment = (*output)[(size_t)numSegments++];
    segment.start = from;
    segment.length = to - from;
    segment.playing = playing;
    segment.ppq = ppq;
    segment.bpm = bpm;
}
