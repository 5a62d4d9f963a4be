#pragma once

#include "engine/PluginProcessor.h"

namespace plinkrow::test
{
/** The processor with its walk replaced by the plainest possible form: every sample of the
    block, in order, counts down each sounding note by one and then evaluates the step grid.
    It is the reference the computed walk must match event for event. */
class PerSampleProcessor : public PlinkrowAudioProcessor
{
protected:
    void countDownNoteOffs(juce::MidiBuffer& midi, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            countDownOneSample(i, midi);
    }

    void walkPlayingBlock(const BlockTiming& timing, juce::MidiBuffer& midi) override
    {
        for (int i = 0; i < timing.numSamples; ++i)
        {
            countDownOneSample(i, midi);
            evaluateSample(i, timing, midi);
        }
    }

private:
    void countDownOneSample(int sample, juce::MidiBuffer& midi)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            auto& track = tracks[(size_t)t];
            if (!track.noteActive.load())
                continue;
            const int before = track.samplesUntilNoteOff.load();
            track.samplesUntilNoteOff.store(before - 1);
            if (before <= 1)
                endNoteAfterCountdown(t, sample, midi);
        }
    }
};
} // namespace plinkrow::test
