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
    void countDownNoteOffs(PlinkrowMidi::BlockEventList& events, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i)
            countDownOneSample(i, events);
    }

    void walkPlayingBlock(const BlockTiming& timing, PlinkrowMidi::BlockEventList& events) override
    {
        for (int i = 0; i < timing.numSamples; ++i)
        {
            countDownOneSample(i, events);
            evaluateSample(i, timing, events);
        }
    }

private:
    void countDownOneSample(int sample, PlinkrowMidi::BlockEventList& events)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            auto& track = tracks[(size_t)t];
            if (!track.noteActive.load())
                continue;
            const int before = track.samplesUntilNoteOff.load();
            track.samplesUntilNoteOff.store(before - 1);
            if (before <= 1)
                endNoteAfterCountdown(t, sample, events);
        }
    }
};
} // namespace plinkrow::test
