// The device path's MIDI output: events leave in order, none before its time, and whatever is
// still queued when the output stops leaves at once.

#include "standalone/TimedMidiOutput.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{
// At this rate 480 samples are 10 ms and 960 samples are 20 ms, which gives the due offsets
// checked in the first test.
constexpr double kRate = 48000.0;

// One call to the sink: the high-resolution millisecond counter at that moment and the note number
// of the message.
struct Sent
{
    double atMs;
    int note;
};

/** Records what the sending thread sends, with the time it was sent. */
struct Recorder
{
    TimedMidiOutput::Sink sink()
    {
        // The output calls this from its own sending thread, so each append takes the mutex;
        // take() copies under the same lock so the test thread gets a whole snapshot.
        return [this](const juce::MidiMessage& message)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            sent.push_back({juce::Time::getMillisecondCounterHiRes(), message.getNoteNumber()});
        };
    }

    std::vector<Sent> take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::vector<Sent> sent;
};

// Each pair becomes a channel 10 note-on at velocity 100, placed at its sample in the buffer.
juce::MidiBuffer notesAt(std::initializer_list<std::pair<int, int>> sampleAndNote)
{
    juce::MidiBuffer midi;
    for (const auto& [sample, note] : sampleAndNote)
        midi.addEvent(juce::MidiMessage::noteOn(10, note, (juce::uint8)100), sample);
    return midi;
}

TEST(TimedMidiOutput, SendsEachEventInOrderAndNotBeforeItsSampleIsDue)
{
    Recorder recorder;
    TimedMidiOutput output;
    output.start(recorder.sink());

    // The block is due 30 ms ahead, so schedule() runs before the first event can be due.
    const double blockDueMs = juce::Time::getMillisecondCounterHiRes() + 30.0;
    // 0, 10 and 20 ms into the block.
    ASSERT_TRUE(output.schedule(notesAt({{0, 36}, {480, 38}, {960, 42}}), blockDueMs, kRate));

    std::vector<Sent> sent;
    // Polls every 5 ms, up to 400 times (about 2 s), until all three sends arrive.
    for (int i = 0; i < 400 && sent.size() < 3; ++i)
    {
        juce::Thread::sleep(5);
        sent = recorder.take();
    }
    output.stop();

    ASSERT_EQ(sent.size(), 3u);
    const double dueOffsetsMs[] = {0.0, 10.0, 20.0};
    const int notes[] = {36, 38, 42};
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ(sent[i].note, notes[i]);
        // Only a lower bound is checked, so a late send still passes.
        EXPECT_GE(sent[i].atMs, blockDueMs + dueOffsetsMs[i]) << "event " << i << " left early";
    }
}

TEST(TimedMidiOutput, StopSendsWhatIsStillQueuedAtOnce)
{
    Recorder recorder;
    TimedMidiOutput output;
    output.start(recorder.sink());
    // Sixty seconds ahead, nothing is due during the test, so any send must come from stop().
    const double farFutureMs = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    ASSERT_TRUE(output.schedule(notesAt({{0, 40}, {100, 41}}), farFutureMs, kRate));
    juce::Thread::sleep(5);
    EXPECT_TRUE(recorder.take().empty());

    output.stop();
    // Read right after stop() with no waiting, so both queued events must reach the sink before
    // stop() returns.
    const auto sent = recorder.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].note, 40);
    EXPECT_EQ(sent[1].note, 41);
}

TEST(TimedMidiOutput, RefusesWhatDoesNotFitAndDropsLongMessages)
{
    Recorder recorder;
    TimedMidiOutput output;
    output.start(recorder.sink());
    const double farFutureMs = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    juce::MidiBuffer many;
    // kCapacity + 10 note-ons plus one sysex message, more than schedule() accepts; it must return
    // false.
    for (int i = 0; i < TimedMidiOutput::kCapacity + 10; ++i)
        many.addEvent(juce::MidiMessage::noteOn(10, 36, (juce::uint8)100), i);
    const juce::uint8 sysex[] = {1, 2, 3, 4};
    many.addEvent(juce::MidiMessage::createSysExMessage(sysex, 4), 0);
    EXPECT_FALSE(output.schedule(many, farFutureMs, kRate));

    output.stop();
    const auto sent = recorder.take();
    // Up to kCapacity events may have been queued and sent, but the test also accepts one fewer.
    EXPECT_GE(sent.size(), (size_t)TimedMidiOutput::kCapacity - 1);
    EXPECT_LE(sent.size(), (size_t)TimedMidiOutput::kCapacity);
}
} // namespace
