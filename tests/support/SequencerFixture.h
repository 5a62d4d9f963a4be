#pragma once

#include "BlockRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace plinkrow::test
{
/** A processor with empty patterns and a distinct note per track (36 + track), ready to be
    played by a BlockRunner. */
template <typename ProcessorType = PlinkrowAudioProcessor>
class SequencerFixture : public ::testing::Test
{
protected:
    SequencerFixture()
    {
        for (auto& pattern : processor.patterns)
            pattern.reset();
        for (int t = 0; t < PlinkrowAudioProcessor::numTracks; ++t)
            processor.tracks[(size_t)t].midiNote.store(noteOf(t));
    }

    static int noteOf(int track) { return 36 + track; }

    void setSteps(int pattern, int track, std::initializer_list<int> steps)
    {
        processor.patterns[(size_t)pattern].steps[(size_t)track].store(maskOf(steps));
    }

    void setAccents(int pattern, int track, std::initializer_list<int> steps)
    {
        processor.patterns[(size_t)pattern].accents[(size_t)track].store(maskOf(steps));
    }

    static uint32_t maskOf(std::initializer_list<int> steps)
    {
        uint32_t mask = 0;
        for (int s : steps)
            mask |= 1u << s;
        return mask;
    }

    ProcessorType processor;
};

/** First sample whose song position reaches `ppq` when playing from 0 at this tempo. The
    tests pick tempos and rates that keep boundaries off whole samples. */
inline int64_t firstSampleAt(double ppq, double bpm, double sampleRate)
{
    return (int64_t)std::ceil(ppq * sampleRate * 60.0 / bpm);
}
} // namespace plinkrow::test
