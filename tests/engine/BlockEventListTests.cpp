#include "engine/BlockEventList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The block's event list must leave the host's buffer byte for byte as MidiBuffer::addEvent
// would, whatever the order of the events, the events already in the buffer and the list's
// room.
namespace
{
using PlinkrowMidi::BlockEventList;

std::vector<uint8_t> bytesOf(const juce::MidiBuffer& midi)
{
    return {midi.data.begin(), midi.data.end()};
}

TEST(BlockEventList, AppendingWritesTheBuffersOwnStoredForm)
{
    std::vector<juce::MidiMessage> messages{
        juce::MidiMessage::noteOn(10, 36, (juce::uint8)100),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::programChange(3, 7),
        juce::MidiMessage::controllerEvent(16, 127, 127),
    };
    std::vector<uint8_t> sysex(300);
    for (size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = (uint8_t)(i & 0x7f);
    messages.push_back(juce::MidiMessage::createSysExMessage(sysex.data(), (int)sysex.size()));

    juce::MidiBuffer added;
    juce::MidiBuffer appended;
    const std::vector<int> samples{0, 0, 17, 4095, 1 << 30};
    for (size_t i = 0; i < messages.size(); ++i)
    {
        added.addEvent(messages[i], samples[i]);
        PlinkrowMidi::appendEvent(appended, messages[i].getRawData(), messages[i].getRawDataSize(),
                                  samples[i]);
    }
    EXPECT_EQ(bytesOf(appended), bytesOf(added));
}

struct RoomCase
{
    const char* name;
    size_t capacity;
};

class BlockEventListMerge : public ::testing::TestWithParam<RoomCase>
{
};

// Random rounds: the host's buffer starts with some events, the list receives events mostly in
// time order with jumps back and runs of equal times, as a stopped block's countdown writes
// them. Too little room makes the list merge early; no room at all falls back to addEvent.
TEST_P(BlockEventListMerge, LeavesTheBufferAsAddEventWould)
{
    constexpr int kRounds = 200;
    constexpr int kBlockLength = 64;
    std::mt19937 random(1234);
    auto below = [&random](int limit)
    { return std::uniform_int_distribution<int>(0, limit - 1)(random); };

    BlockEventList list;
    list.reserve(GetParam().capacity);
    juce::MidiBuffer scratch;

    for (int round = 0; round < kRounds; ++round)
    {
        juce::MidiBuffer expected;
        juce::MidiBuffer actual;
        const int hostEvents = below(4) == 0 ? 0 : below(12);
        for (int i = 0; i < hostEvents; ++i)
        {
            const auto message = below(3) == 0
                                     ? juce::MidiMessage::midiClock()
                                     : juce::MidiMessage::controllerEvent(1, i, round % 128);
            const int sample = below(kBlockLength);
            expected.addEvent(message, sample);
            actual.addEvent(message, sample);
        }

        list.startBlock(actual, scratch);
        int sample = 0;
        const int ownEvents = below(40);
        for (int i = 0; i < ownEvents; ++i)
        {
            sample = below(5) == 0 ? below(kBlockLength)
                                   : juce::jmin(kBlockLength - 1, sample + below(3));
            const uint8_t bytes[3]{(uint8_t)(0x89 + (i % 2) * 0x10), (uint8_t)(i & 0x7f),
                                   (uint8_t)(i % 2 * 100)};
            expected.addEvent(bytes, 3, sample);
            list.add(sample, bytes[0], bytes[1], bytes[2]);
        }
        list.finishBlock();

        ASSERT_EQ(bytesOf(actual), bytesOf(expected)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Room, BlockEventListMerge,
                         ::testing::Values(RoomCase{"NeverReserved", 0}, RoomCase{"OneEvent", 1},
                                           RoomCase{"FiveEvents", 5}, RoomCase{"WholeBlock", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
