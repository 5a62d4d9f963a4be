#pragma once

#include "ShortMidiMessage.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <cstdint>
#include <functional>

/** Sends the MIDI of the framework's device path at the time each event's sample is heard,
    instead of all of a block's events at once when the block is computed: the audio thread
    queues each event with its due time, and a thread of its own sends it when that time has
    come. Short messages only (up to three bytes); longer ones are dropped.

    start and stop run on the message thread (start before the device's callbacks begin, stop
    after they have ended); schedule runs on the audio thread and neither allocates nor locks.
    The sending thread polls every millisecond, which bounds the timing error. */
class TimedMidiOutput : private juce::Thread
{
public:
    static constexpr int kCapacity = 4096;

    TimedMidiOutput();
    ~TimedMidiOutput() override;

    using Sink = std::function<void(const juce::MidiMessage&)>;

    /** Message thread. Starts sending to `output` (not owned; must outlive stop). */
    void start(juce::MidiOutput& output);
    /** Message thread. Starts sending through `sink`, called on the sending thread. */
    void start(Sink sink);
    /** Message thread. Stops the sending thread and sends whatever is still queued at once. */
    void stop();

    /** Any thread. How long `samples` last at this rate, in milliseconds. */
    static double millisecondsOf(double samples, double sampleRate) noexcept;

    /** Audio thread. Queues the block's MIDI: the event at sample s is due at
        blockDueMs + s / sampleRate seconds on Time::getMillisecondCounterHiRes's clock.
        Returns false when something did not fit in the queue. */
    bool schedule(const juce::MidiBuffer& midi, double blockDueMs, double sampleRate) noexcept;

private:
    struct Event
    {
        double dueMs = 0.0;
        ShortMidiMessage message;
    };

    void run() override;
    /** Sends the queued events due by nowMs (all of them when nowMs is infinite). */
    void sendDue(double nowMs);

    juce::AbstractFifo fifo{kCapacity};
    std::array<Event, kCapacity> events{};
    Sink send;

    JUCE_DECLARE_NON_COPYABLE(TimedMidiOutput)
};
