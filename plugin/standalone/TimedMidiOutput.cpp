/*
 * Queues each block's short MIDI events with a due time on the audio thread, and a polling thread
 * sends every event once the high-resolution clock passes that time. Because start stops first,
 * only one sink is live at a time. stop joins the thread before it flushes, so the queue is never
 * read from two threads at once.
 */
#include "TimedMidiOutput.h"

#include <limits>

namespace
{
constexpr int kPollMs = 1;
constexpr int kStopTimeoutMs = 1000;
constexpr double kMillisecondsPerSecond = 1000.0;
} // namespace

TimedMidiOutput::TimedMidiOutput() : juce::Thread("Plinkrow MIDI output") {}

TimedMidiOutput::~TimedMidiOutput()
{
    stop();
}

void TimedMidiOutput::start(juce::MidiOutput& output)
{
    start([&output](const juce::MidiMessage& message) { output.sendMessageNow(message); });
}

void TimedMidiOutput::start(Sink sink)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stop();
    send = std::move(sink);
    // Falls back to the highest ordinary priority when a realtime thread cannot be started.
    if (!startRealtimeThread(juce::Thread::RealtimeOptions{}))
        startThread(juce::Thread::Priority::highest);
}

void TimedMidiOutput::stop()
{
    stopThread(kStopTimeoutMs);
    // An infinite time makes every queued event due, so the flush empties the queue.
    if (send)
        sendDue(std::numeric_limits<double>::infinity());
    send = nullptr;
}

double TimedMidiOutput::millisecondsOf(double samples, double sampleRate) noexcept
{
    return samples * kMillisecondsPerSecond / sampleRate;
}

bool TimedMidiOutput::schedule(const juce::MidiBuffer& midi, double blockDueMs,
                               double sampleRate) noexcept
{
    bool allQueued = true;
    for (const auto metadata : midi)
    {
        if (!ShortMidiMessage::fits(metadata.numBytes))
            continue;
        const auto scope = fifo.write(1);
        const int index = indexOfSingleItem(scope);
        // A full queue drops the rest of the block, not only this event.
        if (index < 0)
        {
            allQueued = false;
            break;
        }
        auto& event = events[(size_t)index];
        // For example, sample 441 at 44100 Hz is due 10 ms after blockDueMs.
        event.dueMs = blockDueMs + millisecondsOf(metadata.samplePosition, sampleRate);
        event.message.assign(metadata.data, metadata.numBytes);
    }
    return allQueued;
}

void TimedMidiOutput::run()
{
    while (!threadShouldExit())
    {
        sendDue(juce::Time::getMillisecondCounterHiRes());
        juce::Thread::sleep(kPollMs);
    }
}

// Events are queued in the order they are due: blocks come one after another and a block's
// events are in sample order.
void TimedMidiOutput::sendDue(double nowMs)
{
    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(1, start1, size1, start2, size2);
        if (size1 + size2 < 1)
            return;
        const auto& event = events[(size_t)(size1 > 0 ? start1 : start2)];
        // Since events are queued in due order, one that is not yet due means none behind it is
        // due either.
        if (event.dueMs > nowMs)
            return;
        send(juce::MidiMessage(event.message.bytes.data(), event.message.size));
        fifo.finishedRead(1);
    }
}
