#pragma once

#include "ShortMidiMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

/** Carries short MIDI messages (ShortMidiMessage) from the MIDI input thread to the audio
    thread without locks or allocation; longer ones are dropped. One writer thread and one
    reader thread. */
class MidiInputQueue
{
public:
    static constexpr int kCapacity = 1024;

    /** MIDI input thread. Returns false when the message is not short or the queue is full.
        `arrivalMs` is when it came, on Time::getMillisecondCounterHiRes's clock. */
    bool push(const juce::MidiMessage& message, double arrivalMs = 0.0) noexcept
    {
        const int size = message.getRawDataSize();
        if (!ShortMidiMessage::fits(size))
            return false;
        const auto scope = fifo.write(1);
        const int index = indexOfSingleItem(scope);
        if (index < 0)
            return false;
        slots[(size_t)index].assign(message.getRawData(), size);
        arrivals[(size_t)index] = arrivalMs;
        return true;
    }

    /** Audio thread. Moves every waiting message into a block of numSamples samples, each at
        the place its arrival had in the window of time the block stands for (windowStartMs,
        lasting windowMs): the messages keep their spacing, a block later, which a MIDI clock
        needs. Earlier arrivals go to the block's start, later ones to its end. Allocates
        nothing while `midi` has room. */
    void popAllSpreadInto(juce::MidiBuffer& midi, double windowStartMs, double windowMs,
                          int numSamples) noexcept
    {
        const auto scope = fifo.read(fifo.getNumReady());
        scope.forEach(
            [&](int index)
            {
                const auto& slot = slots[(size_t)index];
                const double place =
                    windowMs > 0.0 ? (arrivals[(size_t)index] - windowStartMs) / windowMs : 0.0;
                const int position = juce::jlimit(0, juce::jmax(0, numSamples - 1),
                                                  (int)std::floor(place * numSamples));
                midi.addEvent(slot.bytes.data(), slot.size, position);
            });
    }

    /** Audio thread. Moves every waiting message into `midi` at samplePosition. Allocates
        nothing while `midi` has room. */
    void popAllInto(juce::MidiBuffer& midi, int samplePosition) noexcept
    {
        const auto scope = fifo.read(fifo.getNumReady());
        scope.forEach(
            [&](int index)
            {
                const auto& slot = slots[(size_t)index];
                midi.addEvent(slot.bytes.data(), slot.size, samplePosition);
            });
    }

    /** Audio thread, or while nothing writes. Forgets every waiting message. */
    void clear() noexcept { fifo.read(fifo.getNumReady()); }

private:
    juce::AbstractFifo fifo{kCapacity};
    std::array<ShortMidiMessage, kCapacity> slots{};
    std::array<double, kCapacity> arrivals{};
};
