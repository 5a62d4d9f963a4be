#include "support/AllocationCounter.h"
#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace plinkrow::test;

// Steady playback on the audio thread must not touch the heap: every track on every step,
// swing, randomness, previews, pattern changes, jumps, stops and incoming MIDI, once the
// host's buffers have their room.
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
    midi.ensureSize(32 * 1024);
    juce::MidiBuffer incoming;
    for (int i = 0; i < 64; ++i)
        incoming.addEvent(juce::MidiMessage::controllerEvent(1 + i % 16, i, i), i * 8);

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
