#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <vector>

/** Writing MIDI into a juce::MidiBuffer at linear cost.

    MidiBuffer::addEvent scans the buffer from its start for every event it adds, so a block of
    n events costs n * n / 2 steps. These helpers append at the end instead, which is right
    whenever the event is not earlier than the buffer's last one. */
namespace PlinkrowMidi
{
/** Any thread. Appends one event at the end of `midi`, in the buffer's stored form (the time
    as int32, the length as uint16, then the bytes; a test pins it against addEvent). The caller
    guarantees that no event in `midi` is later than `sample`. Allocates only when the buffer
    has no room left. */
inline void appendEvent(juce::MidiBuffer& midi, const uint8_t* bytes, int numBytes, int sample)
{
    const auto time = (int32_t)sample;
    const auto length = (uint16_t)numBytes;
    uint8_t header[sizeof(time) + sizeof(length)];
    std::memcpy(header, &time, sizeof(time));
    std::memcpy(header + sizeof(time), &length, sizeof(length));
    const uint8_t* const headerBytes = header;
    midi.data.addArray(headerBytes, (int)sizeof(header));
    midi.data.addArray(bytes, numBytes);
}

/** Any thread. Makes `destination` hold exactly what `source` holds; allocates only when the
    destination has no room. */
inline void copyEvents(const juce::MidiBuffer& source, juce::MidiBuffer& destination)
{
    destination.data.clearQuick();
    destination.data.addArray(source.data.begin(), source.data.size());
}

/** The note messages one block writes, held in time order until the block ends and then
    merged into the host's buffer in one linear pass.

    Adding an event has the same effect as MidiBuffer::addEvent (it goes after every event of
    the same time or earlier, those already in the host's buffer included) at constant cost
    when events come in time order, as the step walk writes them.

    Threads: reserve() wherever the processor is prepared, while no block runs (it allocates);
    everything else on the audio thread, allocation-free once reserved. */
class BlockEventList
{
public:
    /** One three-byte channel message at a sample of the block. */
    struct Event
    {
        int32_t sample = 0;
        uint8_t bytes[3]{};
    };

    /** Preparing thread. Room for this many events before the list has to empty itself into
        the host's buffer early. */
    void reserve(size_t capacity) { events.reserve(capacity); }

    size_t capacity() const noexcept { return events.capacity(); }

    /** Audio thread. Starts a block whose events end in `target`; `scratch` is working room
        for the merge. Both stay in use until finishBlock(). */
    void startBlock(juce::MidiBuffer& target, juce::MidiBuffer& scratch) noexcept
    {
        events.clear();
        targetBuffer = &target;
        scratchBuffer = &scratch;
    }

    /** Audio thread. Adds one event as MidiBuffer::addEvent would. When the list is full its
        events are merged into the host's buffer first, which keeps the result the same. */
    void add(int sample, uint8_t status, uint8_t data1, uint8_t data2) noexcept
    {
        jassert(targetBuffer != nullptr);
        if (events.size() == events.capacity())
            mergeIntoTarget();

        Event event;
        event.sample = (int32_t)sample;
        event.bytes[0] = status;
        event.bytes[1] = data1;
        event.bytes[2] = data2;
        if (events.size() == events.capacity())
        {
            // Never reserved: the framework's own insertion, slow but right.
            targetBuffer->addEvent(event.bytes, (int)sizeof(event.bytes), sample);
            return;
        }
        insertInOrder(event);
    }

    /** Audio thread. Merges what the block wrote into the host's buffer. */
    void finishBlock() noexcept
    {
        mergeIntoTarget();
        targetBuffer = nullptr;
        scratchBuffer = nullptr;
    }

private:
    // Behind every event of the same time or earlier; only out-of-order events walk back.
    void insertInOrder(const Event& event) noexcept
    {
        events.push_back(event);
        auto slot = events.size() - 1;
        while (slot > 0 && events[slot - 1].sample > event.sample)
        {
            events[slot] = events[slot - 1];
            --slot;
        }
        events[slot] = event;
    }

    // The host's buffer is in time order and so is the list: one merge, the buffer's events
    // first among equal times, as addEvent would have placed the list's events behind them.
    void mergeIntoTarget() noexcept
    {
        if (events.empty() || targetBuffer == nullptr)
            return;

        auto& midi = *targetBuffer;
        auto next = events.cbegin();
        if (!midi.isEmpty())
        {
            copyEvents(midi, *scratchBuffer);
            midi.data.clearQuick();
            for (const auto held : *scratchBuffer)
            {
                for (; next != events.cend() && next->sample < held.samplePosition; ++next)
                    appendEvent(midi, next->bytes, (int)sizeof(next->bytes), next->sample);
                appendEvent(midi, held.data, held.numBytes, held.samplePosition);
            }
        }
        for (; next != events.cend(); ++next)
            appendEvent(midi, next->bytes, (int)sizeof(next->bytes), next->sample);
        events.clear();
    }

    std::vector<Event> events;
    juce::MidiBuffer* targetBuffer = nullptr;
    juce::MidiBuffer* scratchBuffer = nullptr;
};
} // namespace PlinkrowMidi
