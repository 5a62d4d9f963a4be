#include "support/AllocationCounter.h"
#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace plinkrow::test;

// Steady playback on the audio thread must not touch the heap: every track on every step,
// swing, randomness, previews, pattern changes, jumps, stops, learning, and blocks full of
// incoming MIDI that bindings and fixed mappings act on, once the host's buffers have room.
TEST(AudioThread, ProcessBlockNeverAllocatesInSteadyPlayback)
{
    if (!ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "sanitizer builds bring their own allocator";

    PlinkrowAudioProcessor p;
    for (auto& pattern : p.patterns)
        for (auto& steps : pattern.steps)
            steps.store(0xffff);
    *p.globalSwing = 75.0f;
    *p.globalRandom = 50.0f;
    *p.gateMs = 5.0f;
    p.patternChangeQuantisation.store(0);

    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    ScriptedPlayHead head;
    head.playing = true;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    p.insertMidiBinding(MidiBinding::make(true, 1, 1, MidiAction::SwingAmount, 0));
    p.insertMidiBinding(MidiBinding::make(true, 1, 2, MidiAction::ToggleMute, 3));
    p.insertMidiBinding(MidiBinding::make(false, 2, 60, MidiAction::SelectTrack, 4));
    p.insertMidiBinding(MidiBinding::make(false, 2, 61, MidiAction::NormalVelocity, 0));
    p.enablePreviewDuringPlayback.store(true);

    // Bound and unbound controllers and notes, fixed pattern and track notes, a clock.
    juce::MidiBuffer incoming;
    for (int i = 0; i < 64; ++i)
    {
        const int sample = i * 8;
        incoming.addEvent(juce::MidiMessage::controllerEvent(1 + i % 16, i, i), sample);
        incoming.addEvent(juce::MidiMessage::controllerEvent(1, 1 + i % 2, (i * 37) % 128), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(2, 60 + i % 2, (juce::uint8)(1 + i)), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(16, 12 + i % 16, (juce::uint8)100), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(10, 36 + i % 8, (juce::uint8)100), sample);
        incoming.addEvent(juce::MidiMessage::midiClock(), sample);
    }

    const double ppqPerBlock = 120.0 / (rate * 60.0) * blockSize;
    auto runBlocks = [&](int count)
    {
        for (int block = 0; block < count; ++block)
        {
            head.ppq = *head.ppq + ppqPerBlock;
            if (block % 97 == 0)
                head.ppq = 0.0; // loop back
            head.playing = (block % 211) != 0;
            if (block % 13 == 0)
                p.previewTrack.store(block % 8);
            if (block % 29 == 0)
                p.queuedPattern.store(block % 16);
            if (block % 31 == 0)
                p.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleSolo, 1));

            midi.clear();
            midi.addEvents(incoming, 0, -1, 0);
            p.processBlock(audio, midi);
        }
    };

    runBlocks(50);
    ScopedAllocationCount allocations;
    runBlocks(3000);
    EXPECT_EQ(allocations.count(), 0u);
}
} // namespace
