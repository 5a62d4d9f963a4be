#pragma once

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

/** One slot of the binding table, packed into a 64-bit word (0 = empty slot):
    bit 0 valid, bit 1 controller (else note), bits 2-6 channel 1-16, bits 7-13 note or
    controller number, bits 14-21 action, bits 22-29 target. */
namespace MidiBinding
{
constexpr uint64_t make(bool isCC, int channel, int number, MidiAction action, int target) noexcept
{
    return 1u | ((uint64_t)(isCC ? 1 : 0) << 1) | ((uint64_t)(channel & 0x1f) << 2) |
           ((uint64_t)(number & 0x7f) << 7) | ((uint64_t)((int)action & 0xff) << 14) |
           ((uint64_t)(target & 0xff) << 22);
}

constexpr bool isValid(uint64_t word) noexcept
{
    return (word & 1u) != 0;
}
constexpr bool isCC(uint64_t word) noexcept
{
    return ((word >> 1) & 1u) != 0;
}
constexpr int channel(uint64_t word) noexcept
{
    return (int)((word >> 2) & 0x1f);
}
constexpr int number(uint64_t word) noexcept
{
    return (int)((word >> 7) & 0x7f);
}
constexpr MidiAction action(uint64_t word) noexcept
{
    return (MidiAction)((word >> 14) & 0xff);
}
constexpr int target(uint64_t word) noexcept
{
    return (int)((word >> 22) & 0xff);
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
    a captured message is bit 0 valid, bit 1 controller, bits 2-6 channel, bits 7-13 number. */
namespace MidiLearn
{
constexpr uint32_t makeRequest(MidiAction action, int target) noexcept
{
    return 1u + (uint32_t)((int)action & 0xff) * 2u + (uint32_t)(target & 0xff) * 512u;
}

constexpr uint32_t makeCapture(bool isCC, int channel, int number) noexcept
{
    return 1u + (isCC ? 2u : 0u) + (uint32_t)(channel & 0x1f) * 4u +
           (uint32_t)(number & 0x7f) * 128u;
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
    return ((capture >> 1) & 1u) != 0;
}
constexpr int capturedChannel(uint32_t capture) noexcept
{
    return (int)((capture >> 2) & 0x1f);
}
constexpr int capturedNumber(uint32_t capture) noexcept
{
    return (int)((capture >> 7) & 0x7f);
}
} // namespace MidiLearn
