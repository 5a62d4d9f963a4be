#pragma once

#include "model/SequencerFacts.h"

#include <cstdint>

/** What an incoming note or controller can do. The numeric values are stored in the binding
    table and in saved state, so they never change. */
enum class MidiAction : int
{
    None = 0,
    SelectPattern = 1,
    SelectTrack = 2,
    ToggleStep = 3,
    ToggleAccent = 4,
    ToggleMute = 5,
    ToggleSolo = 6,
    ToggleSwing = 7,
    ToggleRandom = 8,
    SwingAmount = 9,
    RandomAmount = 10,
    GateTime = 11,
    NormalVelocity = 12,
    AccentVelocity = 13
};

constexpr int kFirstMidiAction = (int)MidiAction::SelectPattern;
constexpr int kLastMidiAction = (int)MidiAction::AccentVelocity;

/** Knob actions take the incoming value each time; the others fire on a rising edge. */
constexpr bool isContinuousMidiAction(MidiAction action) noexcept
{
    return (int)action >= (int)MidiAction::SwingAmount && (int)action <= kLastMidiAction;
}

/** One slot of the binding table, packed into a 64-bit word (0 = empty slot): the message
    key in bits 0-13 (see PlinkrowModel::MidiKey: bit 0 valid, bit 1 controller, bits 2-6
    channel 1-16, bits 7-13 note or controller number), bits 14-21 action, bits 22-29 target. */
namespace MidiBinding
{
constexpr int kActionShift = PlinkrowModel::MidiKey::kBits;
constexpr int kActionBits = 8;
constexpr int kTargetShift = kActionShift + kActionBits;

constexpr uint64_t make(bool isCC, int channel, int number, MidiAction action, int target) noexcept
{
    return (uint64_t)PlinkrowModel::MidiKey::pack(isCC, channel, number) |
           ((uint64_t)((int)action & 0xff) << kActionShift) |
           ((uint64_t)(target & 0xff) << kTargetShift);
}

constexpr bool isValid(uint64_t word) noexcept
{
    return PlinkrowModel::MidiKey::isUsed(word);
}
using PlinkrowModel::MidiKey::channel;
using PlinkrowModel::MidiKey::isCC;
using PlinkrowModel::MidiKey::number;
constexpr MidiAction action(uint64_t word) noexcept
{
    return (MidiAction)((word >> kActionShift) & 0xff);
}
constexpr int target(uint64_t word) noexcept
{
    return (int)((word >> kTargetShift) & 0xff);
}

/** True when the slot is used and listens to this message. */
constexpr bool matchesMessage(uint64_t word, bool isCCMessage, int channelOfMessage,
                              int numberOfMessage) noexcept
{
    return isValid(word) && isCC(word) == isCCMessage && channel(word) == channelOfMessage &&
           number(word) == numberOfMessage;
}

/** True when the slot is used and drives this action and target. */
constexpr bool drives(uint64_t word, MidiAction actionOfSlot, int targetOfSlot) noexcept
{
    return isValid(word) && action(word) == actionOfSlot && target(word) == targetOfSlot;
}
} // namespace MidiBinding

/** The two learn mailboxes. A request is bit 0 pending, bits 1-8 action, bits 9-16 target;
    a captured message is the message key (PlinkrowModel::MidiKey). */
namespace MidiLearn
{
constexpr uint32_t makeRequest(MidiAction action, int target) noexcept
{
    return 1u + (uint32_t)((int)action & 0xff) * 2u + (uint32_t)(target & 0xff) * 512u;
}

constexpr uint32_t makeCapture(bool isCC, int channel, int number) noexcept
{
    return PlinkrowModel::MidiKey::pack(isCC, channel, number);
}

constexpr MidiAction requestedAction(uint32_t request) noexcept
{
    return (MidiAction)((request >> 1) & 0xff);
}
constexpr int requestedTarget(uint32_t request) noexcept
{
    return (int)((request >> 9) & 0xff);
}
constexpr bool capturedIsCC(uint32_t capture) noexcept
{
    return PlinkrowModel::MidiKey::isCC(capture);
}
constexpr int capturedChannel(uint32_t capture) noexcept
{
    return PlinkrowModel::MidiKey::channel(capture);
}
constexpr int capturedNumber(uint32_t capture) noexcept
{
    return PlinkrowModel::MidiKey::number(capture);
}
} // namespace MidiLearn
