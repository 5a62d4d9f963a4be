#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** Carries short MIDI messages (up to three bytes) from the MIDI input thread to the audio
    thread without locks or allocation. Longer messages (system exclusive) are dropped: nothing
    in the sequencer reacts to them. One writer thread and one reader thread. */
class MidiInputQueue
{
public:
    static constexpr int kCapacity = 1024;

    /** MIDI input thread. Returns false when the message is not short or the queue is full. */
    bool push(const juce::MidiMessage& message) noexcept
    {
        const int size = message.getRawDataSize();
        if (size < 1 || size > kMaxBytes)
            return false;
        const auto scope = fifo.write(1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        auto& slot = slots[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        slot.size = (uint8_t)size;
        std::copy_n(message.getRawData(), size, slot.bytes.begin());
        return true;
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
    static constexpr int kMaxBytes = 3;

    struct Slot
    {
        std::array<uint8_t, kMaxBytes> bytes{};
        uint8_t size = 0;
    };

    juce::AbstractFifo fifo{kCapacity};
    std::array<Slot, kCapacity> slots{};
};
