#include "MidiClockSender.h"

#include "MidiClockBytes.h"

#include <cmath>

namespace
{
using namespace MidiClockBytes;
// A start this close to the top is a start from the top.
constexpr double kTopTolerancePpq = 1.0e-9;
// A sample this little short of a clock's position (in samples) is on it: without it, the
// rounding of the position arithmetic would send some clocks that fall exactly on a sample one
// sample late.
constexpr double kOnClockSamples = 1.0e-6;
// Clock counts stay far inside int64 whatever position a source reports.
constexpr double kLargestClock = 1.0e15;
// A position this much past or short of where playing would go on is a jump.
constexpr double kJumpPpq = 1.0 / (double)kClocksPerQuarterNote + 1.0e-9;

void addByte(juce::MidiBuffer& midi, uint8_t byte, int at)
{
    midi.addEvent(&byte, 1, at);
}
} // namespace

void MidiClockSender::reset() noexcept
{
    running = false;
    nextClock = 0;
    expectedPpq = 0.0;
}

void MidiClockSender::stop(int at, juce::MidiBuffer& midi) noexcept
{
    addByte(midi, kStop, at);
    running = false;
}

void MidiClockSender::start(double ppq, int at, juce::MidiBuffer& midi) noexcept
{
    running = true;
    if (std::abs(ppq) <= kTopTolerancePpq)
    {
        addByte(midi, kStart, at);
        nextClock = 0;
        return;
    }
    // The receiver goes on at its next clock from the pointer: the first sixteenth not yet
    // passed.
    const double sixteenths = std::ceil(juce::jmax(0.0, ppq) * kSixteenthsPerQuarterNote - 1.0e-9);
    const int pointer = (int)juce::jmin((double)kLargestSongPosition, sixteenths);
    const uint8_t message[kSongPositionSize]{kSongPosition, (uint8_t)(pointer & kDataMask),
                                             (uint8_t)((pointer >> kDataBits) & kDataMask)};
    midi.addEvent(message, kSongPositionSize, at);
    addByte(midi, kContinue, at);
    // Past the pointer's range the receiver cannot be told the place; the clocks still go on
    // from where playing is.
    nextClock = (int64_t)juce::jlimit(0.0, kLargestClock, sixteenths) * kClocksPerSixteenth;
}

void MidiClockSender::addMessages(const SyncSegment& segment, double sampleRate,
                                  juce::MidiBuffer& midi) noexcept
{
    if (segment.length <= 0)
        return;
    if (!segment.playing || !std::isfinite(segment.ppq) || !(segment.bpm > 0.0) ||
        !(sampleRate > 0.0))
    {
        if (running)
            stop(segment.start, midi);
        return;
    }

    if (running && std::abs(segment.ppq - expectedPpq) > kJumpPpq)
        stop(segment.start, midi);
    if (!running)
        start(segment.ppq, segment.start, midi);

    const double perSample = segment.ppqPerSample(sampleRate);
    // At most one clock a sample, however the position moves.
    for (int earliest = 0; earliest < segment.length;)
    {
        const double clockPpq =
            (double)nextClock / kClocksPerQuarterNote - kOnClockSamples * perSample;
        // The first sample whose position is at or past the clock's, as the steps count it.
        double first = std::ceil((clockPpq - segment.ppq) / perSample);
        if (!std::isfinite(first) || first >= segment.length)
            break;
        auto offset = (int)juce::jmax((double)earliest, first);
        while (offset > earliest && segment.ppqAt(offset - 1, sampleRate) >= clockPpq)
            --offset;
        while (offset < segment.length && segment.ppqAt(offset, sampleRate) < clockPpq)
            ++offset;
        if (offset >= segment.length)
            break;
        addByte(midi, kTimingClock, segment.start + offset);
        ++nextClock;
        earliest = offset + 1;
    }
    expectedPpq = segment.ppqAt(segment.length, sampleRate);
}
