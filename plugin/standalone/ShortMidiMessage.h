#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

/** A MIDI message of up to three bytes, held by value: what the app's lock-free MIDI queues
    carry between threads. Longer messages (system exclusive) are not carried: nothing in the
    sequencer reacts to them. Copying one allocates nothing. */
struct ShortMidiMessage
{
    static constexpr int kMaxBytes = 3;

    static bool fits(int numBytes) noexcept { return numBytes >= 1 && numBytes <= kMaxBytes; }

    /** Stores the bytes of a message that fits. */
    void assign(const uint8_t* data, int numBytes) noexcept
    {
        size = (uint8_t)numBytes;
        std::copy_n(data, numBytes, bytes.begin());
    }

    std::array<uint8_t, kMaxBytes> bytes{};
    uint8_t size = 0;
};

/** The index of the one item a juce::AbstractFifo read or write of one item covers, or -1
    when the fifo had none (full for a write, empty for a read). */
template <typename FifoScope> int indexOfSingleItem(const FifoScope& scope) noexcept
{
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return -1;
    return scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
}
