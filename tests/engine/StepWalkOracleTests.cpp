/*
 * Plays the same seeded random session through the real processor and a per-sample reference
 * processor, then requires identical captured events and identical end state. Each playSession
 * builds its own SessionScript from the seed, so both runs draw the same numbers in the same
 * order. setUpModel randomises the model first, then 400 rounds alternate actBetweenBlocks with
 * runBlock. Because every choice comes from one shared sequence, one extra or missing draw on
 * either path would make the two sessions diverge. Once the events match, the step counters and
 * each track's random state and pending note-off count must match too.
 */
#include "support/BlockRunner.h"
#include "support/PerSampleProcessor.h"

#include <gtest/gtest.h>

#include <random>

// The computed walk against the plain walk of every sample, over many random sessions:
// patterns, divisions, lengths, swing, randomness, quantisation, previews, pattern requests,
// jumps, stops and block sizes all vary. Every event must match to the byte and the sample.
namespace
{
using namespace plinkrow::test;

// Holds the single generator for a session; every helper draws from it, so the same seed
// reproduces the whole script.
struct SessionScript
{
    explicit SessionScript(uint32_t seed) : rng(seed) {}

    // Both bounds are inclusive, so uniform(0, 4) yields one of five values.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // The real distribution covers lo up to but not including hi.
    double uniformReal(double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    // True with probability p, so chance(0.2) is true for about one draw in five.
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // Each call advances this state, which makes the order of calls part of the session.
    std::mt19937 rng;
};

void setUpModel(PlinkrowAudioProcessor& p, SessionScript& script)
{
    for (int pat = 0; pat < PlinkrowAudioProcessor::numPatterns; ++pat)
    {
        auto& pattern = p.patterns[(size_t)pat];
        // Division is drawn from 0 to 4 for every pattern.
        pattern.division.store(script.uniform(0, 4));
        for (int t = 0; t < PlinkrowAudioProcessor::numTracks; ++t)
        {
            // About one track in five gets an empty mask, so silent tracks are covered. The rest
            // get a random 16-bit value.
            pattern.steps[(size_t)t].store(
                script.chance(0.2) ? 0u : (uint32_t)script.uniform(0, 0xffff));
            pattern.accents[(size_t)t].store((uint32_t)script.uniform(0, 0xffff));
            // Half the tracks keep length 16 and the rest draw 1 to 16, so short loops run against
            // full ones.
            pattern.length[(size_t)t].store(script.chance(0.5) ? 16 : script.uniform(1, 16));
        }
    }
    for (int t = 0; t < PlinkrowAudioProcessor::numTracks; ++t)
    {
        // Each track gets a distinct note three semitones apart, for example track 2 gets 36.
        p.tracks[(size_t)t].midiNote.store(30 + t * 3);
        p.tracks[(size_t)t].muted.store(script.chance(0.1));
        p.tracks[(size_t)t].solo.store(script.chance(0.05));
        *p.trackSwingEnabled[(size_t)t] = script.chance(0.7);
        *p.trackRandomEnabled[(size_t)t] = script.chance(0.7);
    }
    *p.globalSwing = (float)script.uniform(500, 750) / 10.0f;
    *p.globalRandom = script.chance(0.4) ? 0.0f : (float)script.uniform(0, 1000) / 10.0f;
    *p.gateMs = (float)script.uniform(1, 500);
    *p.normalVelocity = script.uniform(0, 127);
    *p.accentVelocity = script.uniform(0, 127);
    // Quantisation is drawn from 0 to 2.
    p.patternChangeQuantisation.store(script.uniform(0, 2));
}

/** Something the host or the user does between two blocks. */
void actBetweenBlocks(BlockRunner& runner, SessionScript& script)
{
    auto& p = runner.processor;
    // Each event below has its own small chance per block, so most blocks run with nothing
    // changed.
    if (script.chance(0.05))
        p.previewTrack.store(script.uniform(0, 7));
    if (script.chance(0.04))
        p.queuedPattern.store(script.uniform(0, 15));
    // A jump target may be negative, down to -2, which exercises positions before zero.
    if (script.chance(0.01))
        runner.jumpTo(script.uniformReal(-2.0, 64.0));
    // Toggles the transport: a running one stops, a stopped one restarts at a random position with
    // the current tempo.
    if (script.chance(0.01))
        runner.playHead.playing
            ? runner.stopTransport()
            : runner.startTransport(script.uniformReal(0.0, 32.0), *runner.playHead.bpm);
    if (script.chance(0.01))
        *p.globalSwing = (float)script.uniform(500, 750) / 10.0f;
    // Changes the division of the pattern that is playing right now, in the middle of the walk.
    if (script.chance(0.01))
        p.patterns[(size_t)p.playingPattern.load()].division.store(script.uniform(0, 4));
}

std::vector<CapturedEvent> playSession(PlinkrowAudioProcessor& p, uint32_t seed)
{
    SessionScript script(seed);
    // One of three sample rates is picked per session.
    const double rates[] = {44100.0, 48000.0, 96000.0};
    // The 2048 here equals the largest block size drawn below.
    BlockRunner runner(p, rates[script.uniform(0, 2)], 2048);
    setUpModel(p, script);
    runner.startTransport(script.uniformReal(-1.0, 16.0), script.uniformReal(40.0, 240.0));

    // Half the sessions use one fixed block size throughout. Zero marks the other half, which draw
    // a new size each block.
    const int fixedBlock = script.chance(0.5) ? script.uniform(1, 2048) : 0;
    for (int block = 0; block < 400; ++block)
    {
        actBetweenBlocks(runner, script);
        runner.runBlock(fixedBlock > 0 ? fixedBlock : script.uniform(1, 2048));
    }
    return runner.events;
}

TEST(StepWalkOracle, ComputedWalkMatchesThePerSampleWalk)
{
    // Sixty seeds give sixty different sessions. A failing ASSERT_EQ ends the test at that
    // session.
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        PlinkrowAudioProcessor computed;
        PerSampleProcessor reference;
        // The two processors are separate and each playSession seeds its own script, so running
        // the reference first does not affect the computed run.
        const auto expected = playSession(reference, seed);
        const auto actual = playSession(computed, seed);
        ASSERT_EQ(actual, expected) << "session " << seed;
        EXPECT_EQ(computed.currentStep.load(), reference.currentStep.load()) << "session " << seed;
        for (int t = 0; t < PlinkrowAudioProcessor::numTracks; ++t)
        {
            EXPECT_EQ(computed.trackStep[(size_t)t].load(), reference.trackStep[(size_t)t].load());
            EXPECT_EQ(computed.tracks[(size_t)t].rngState.load(),
                      reference.tracks[(size_t)t].rngState.load());
            EXPECT_EQ(computed.tracks[(size_t)t].samplesUntilNoteOff.load(),
                      reference.tracks[(size_t)t].samplesUntilNoteOff.load());
        }
    }
}
} // namespace
