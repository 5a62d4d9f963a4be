#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace plinkrow::test;

// The audio thread plays blocks full of bound MIDI while this thread edits the model the way
// the editor does. Nothing may crash or hang here; built with -DPLINKROW_SANITIZER=thread the
// same test lets ThreadSanitizer check that every shared value is shared safely.
TEST(Concurrency, EditorEditsWhileTheAudioThreadPlays)
{
    PlinkrowAudioProcessor p;
    constexpr int blockSize = 256;
    constexpr double rate = 48000.0;
    ScriptedPlayHead head;
    head.playing = true;
    head.bpm = 180.0;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);
    p.insertMidiBinding(MidiBinding::make(true, 1, 1, MidiAction::ToggleStep, 3));
    p.insertMidiBinding(MidiBinding::make(true, 1, 2, MidiAction::GateTime, 0));

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            double ppq = 0.0;
            for (int block = 0; running.load(); ++block)
            {
                midi.clear();
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1 + block % 2, block % 128), 0);
                midi.addEvent(juce::MidiMessage::noteOn(10, 36 + block % 8, (juce::uint8)90), 9);
                midi.addEvent(juce::MidiMessage::controllerEvent(4, 4, block % 128), 17);
                head.ppq = ppq;
                p.processBlock(buffer, midi);
                ppq += 180.0 / (rate * 60.0) * blockSize;
            }
        });

    for (int i = 0; i < 3000; ++i)
    {
        const int t = i % PlinkrowAudioProcessor::numTracks;
        auto& pattern = p.patterns[(size_t)(i % 2)];
        pattern.steps[(size_t)t].fetch_or(1u << (i % 16));
        pattern.accents[(size_t)t].fetch_and(~(1u << (i % 16)));
        pattern.length[(size_t)t].store(1 + i % 16);
        pattern.division.store(i % 5);
        p.tracks[(size_t)t].muted.store(i % 7 == 0);
        p.tracks[(size_t)t].solo.store(i % 11 == 0);
        p.setTrackNote(t, 30 + i % 40);
        p.previewTrack.store(t);
        if (i % 3 == 0)
        {
            p.selectedPattern.store(i % 2);
            p.queuedPattern.store(i % 2);
        }
        if (i % 5 == 0)
        {
            p.learnedMessage.store(0);
            p.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleMute, t));
        }
        p.completeMidiLearn();
        *p.globalSwing = 50.0f + (float)(i % 25);
        p.patternChangeQuantisation.store(i % 3);
        (void)p.trackStep[(size_t)t].load();
        (void)p.currentStep.load();
        if (i % 500 == 0)
            std::this_thread::yield();
    }

    running.store(false);
    audio.join();
    SUCCEED();
}

// A host may restore a saved state while the audio thread plays; every word is written whole,
// so the audio thread sees each one before or after the change and nothing tears or crashes.
TEST(Concurrency, StateLoadsWhileTheAudioThreadPlays)
{
    PlinkrowAudioProcessor source;
    for (auto& pattern : source.patterns)
        for (auto& steps : pattern.steps)
            steps.store(0x5a5a);
    source.insertMidiBinding(MidiBinding::make(true, 1, 1, MidiAction::ToggleMute, 0));
    juce::MemoryBlock state;
    source.getStateInformation(state);

    PlinkrowAudioProcessor p;
    ScriptedPlayHead head;
    head.playing = true;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(44100.0, 128);
    p.prepareToPlay(44100.0, 128);

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 128);
            juce::MidiBuffer midi;
            double ppq = 0.0;
            while (running.load())
            {
                midi.clear();
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 127), 3);
                head.ppq = ppq;
                p.processBlock(buffer, midi);
                ppq += 0.05;
            }
        });

    for (int i = 0; i < 300; ++i)
        p.setStateInformation(state.getData(), (int)state.getSize());
    running.store(false);
    audio.join();

    EXPECT_EQ(p.patterns[9].steps[3].load(), 0x5a5au);
}
} // namespace
