#pragma once

#include "BlockEventList.h"
#include "model/SequencerFacts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** Raw channel-10 note messages, written straight into a MidiBuffer without building a
    MidiMessage. Safe on the audio thread: nothing here allocates beyond the buffer's growth. */
namespace PlinkrowMidi
{
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kNoteOffStatus = 0x80;
constexpr uint8_t kNoteOnChannel10 = kNoteOnStatus | (PlinkrowModel::kDrumChannel - 1);
constexpr uint8_t kNoteOffChannel10 = kNoteOffStatus | (PlinkrowModel::kDrumChannel - 1);
constexpr int kPreviewVelocity = 100;
constexpr int kMaxVelocity = PlinkrowModel::kMaxMidiDataValue;

inline void addNoteOn(juce::MidiBuffer& midi, int note, int velocity, int sample)
{
    const uint8_t bytes[3]{kNoteOnChannel10, (uint8_t)(note & 0x7f), (uint8_t)(velocity & 0x7f)};
    midi.addEvent(bytes, 3, sample);
}

inline void addNoteOff(juce::MidiBuffer& midi, int note, int sample)
{
    const uint8_t bytes[3]{kNoteOffChannel10, (uint8_t)(note & 0x7f), 0};
    midi.addEvent(bytes, 3, sample);
}

/** Audio thread: the same messages into a block's event list. */
inline void addNoteOn(BlockEventList& events, int note, int velocity, int sample) noexcept
{
    events.add(sample, kNoteOnChannel10, (uint8_t)(note & 0x7f), (uint8_t)(velocity & 0x7f));
}

inline void addNoteOff(BlockEventList& events, int note, int sample) noexcept
{
    events.add(sample, kNoteOffChannel10, (uint8_t)(note & 0x7f), 0);
}
} // namespace PlinkrowMidi
