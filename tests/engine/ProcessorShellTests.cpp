/*
 * Exercises the processor as a host and its editor first see it, without running audio. It covers
 * a fresh instance's starter pattern and default atomics, the fixed per-track random seeds and
 * default pad names. It also checks the ordered parameter list, the identity, bus and program
 * answers, and the two setters that flag the MIDI map as modified. Each test builds its own
 * processor, so no state carries between tests, and step patterns are compared as bit masks with
 * one bit per step.
 */
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Processor = PlinkrowAudioProcessor;

// Sets one bit per listed step, so bits({4, 12}) is 0x10 | 0x1000 = 0x1010. A repeated step leaves
// the mask unchanged, and an empty list gives 0.
uint32_t bits(std::initializer_list<int> steps)
{
    uint32_t mask = 0;
    for (int s : steps)
        mask |= 1u << s;
    return mask;
}

TEST(ProcessorShell, FreshInstanceHoldsStarterGrooveAndDefaults)
{
    Processor p;
    // Only the first three tracks of pattern 0 carry the starter groove: every fourth step from 0
    // on track 0, steps 4 and 12 on track 1, and every even step on track 2.
    EXPECT_EQ(p.patterns[0].steps[0].load(), bits({0, 4, 8, 12}));
    EXPECT_EQ(p.patterns[0].steps[1].load(), bits({4, 12}));
    EXPECT_EQ(p.patterns[0].steps[2].load(), bits({0, 2, 4, 6, 8, 10, 12, 14}));

    for (int pat = 0; pat < Processor::numPatterns; ++pat)
    {
        EXPECT_EQ(p.patterns[(size_t)pat].division.load(), 2);
        for (int t = 0; t < Processor::numTracks; ++t)
        {
            EXPECT_EQ(p.patterns[(size_t)pat].length[(size_t)t].load(), 16);
            EXPECT_EQ(p.patterns[(size_t)pat].accents[(size_t)t].load(), 0u);
            // Skips exactly the three masks checked above. Every other track of every pattern must
            // start empty, while length, accents and division are checked for all of them.
            if (pat > 0 || t > 2)
            {
                EXPECT_EQ(p.patterns[(size_t)pat].steps[(size_t)t].load(), 0u);
            }
        }
    }

    EXPECT_FLOAT_EQ(p.globalSwing->get(), 50.0f);
    EXPECT_FLOAT_EQ(p.globalRandom->get(), 0.0f);
    EXPECT_FLOAT_EQ(p.gateMs->get(), 25.0f);
    EXPECT_EQ(p.normalVelocity->get(), 100);
    EXPECT_EQ(p.accentVelocity->get(), 127);
    for (int t = 0; t < Processor::numTracks; ++t)
    {
        EXPECT_TRUE(p.trackSwingEnabled[(size_t)t]->get());
        EXPECT_TRUE(p.trackRandomEnabled[(size_t)t]->get());
        // Position and note trackers all start at -1, which no valid step, track or note index can
        // equal.
        EXPECT_EQ(p.trackStep[(size_t)t].load(), -1);
        EXPECT_EQ(p.tracks[(size_t)t].lastStepIndex.load(), -1);
        EXPECT_EQ(p.tracks[(size_t)t].activeNote.load(), -1);
        EXPECT_FALSE(p.tracks[(size_t)t].muted.load());
        EXPECT_FALSE(p.tracks[(size_t)t].solo.load());
    }
    EXPECT_EQ(p.currentStep.load(), -1);
    EXPECT_EQ(p.previewTrack.load(), -1);
    EXPECT_EQ(p.queuedPattern.load(), -1);
    EXPECT_EQ(p.playingPattern.load(), 0);
    EXPECT_EQ(p.selectedPattern.load(), 0);
    EXPECT_EQ(p.selectedTrack.load(), 0);
    EXPECT_EQ(p.patternChangeQuantisation.load(), 2);
    EXPECT_EQ(p.learnRequest.load(), 0u);
    EXPECT_EQ(p.learnedMessage.load(), 0u);
    // Every binding slot starts at 0, the word the remote-control tests treat as an empty slot.
    for (const auto& binding : p.midiBindings)
        EXPECT_EQ(binding.load(), 0u);
}

TEST(ProcessorShell, RandomGeneratorsStartFromFixedSeeds)
{
    Processor p;
    // One fixed starting state per track, all different, so every fresh instance's random
    // variation begins from the same place.
    const uint32_t expected[] = {0x9E3779B9, 0x3C6EF372, 0xDAA66D2B, 0x78DDE6E4,
                                 0x1715609D, 0xB54CDA56, 0x5384540F, 0xF1BBCDC8};
    for (int t = 0; t < Processor::numTracks; ++t)
        EXPECT_EQ(p.tracks[(size_t)t].rngState.load(), expected[t]) << "track " << t;
}

TEST(ProcessorShell, DefaultPadNames)
{
    const juce::StringArray expected{"Kick", "Snare", "CHH",   "OHH",
                                     "LTom", "MTom",  "Marac", "Clap"};
    // The names are compared by track index, 0 to 7.
    for (int t = 0; t < Processor::numTracks; ++t)
        EXPECT_EQ(PlinkrowInstanceConfig::defaultPadNames[(size_t)t], expected[t]);
}

// One expected row per continuous parameter: its ID, display name, range, step interval, default
// in real units, and unit label.
struct ParameterCase
{
    const char* id;
    const char* name;
    float min, max, interval, defaultValue;
    const char* label;
};

TEST(ProcessorShell, HostSeesTwentyOneParametersInOrder)
{
    Processor p;
    const auto& params = p.getParameters();
    // 5 continuous parameters followed by a swing switch and a random switch for each of the 8
    // tracks: 5 + 2 × 8 = 21.
    ASSERT_EQ(params.size(), 21);

    const ParameterCase knobs[] = {
        {"globalSwing", "Global Swing", 50.0f, 75.0f, 0.1f, 50.0f, "%"},
        {"globalRandom", "Global Randomness", 0.0f, 100.0f, 0.1f, 0.0f, "%"},
        {"gateMs", "Gate Ms", 1.0f, 500.0f, 1.0f, 25.0f, "ms"},
        {"normalVelocity", "NORMAL", 0.0f, 127.0f, 1.0f, 100.0f, ""},
        {"accentVelocity", "ACCENT", 0.0f, 127.0f, 1.0f, 127.0f, ""},
    };
    for (int i = 0; i < 5; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        const auto& c = knobs[i];
        EXPECT_EQ(ranged->getParameterID(), c.id);
        EXPECT_EQ(ranged->getName(100), c.name);
        EXPECT_EQ(ranged->getLabel(), c.label);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, c.min) << c.id;
        EXPECT_FLOAT_EQ(range.end, c.max) << c.id;
        EXPECT_FLOAT_EQ(range.interval, c.interval) << c.id;
        EXPECT_FLOAT_EQ(range.skew, 1.0f) << c.id;
        // getDefaultValue is normalised to 0..1, so it is mapped back through the range before
        // comparing. For example, gate's default of 25 over 1..500 sits at 24/499 ≈ 0.048.
        EXPECT_FLOAT_EQ(range.convertFrom0to1(ranged->getDefaultValue()), c.defaultValue) << c.id;
    }

    for (int t = 0; t < 8; ++t)
    {
        const juce::String n(t + 1);
        // The switches interleave per track: track index t has its swing switch at 5 + 2t and its
        // random switch right after. So t = 2 uses slots 9 and 10, and its IDs and names say 3
        // because they count tracks from 1.
        auto* swing = dynamic_cast<juce::AudioParameterBool*>(params[5 + 2 * t]);
        auto* random = dynamic_cast<juce::AudioParameterBool*>(params[6 + 2 * t]);
        ASSERT_NE(swing, nullptr);
        ASSERT_NE(random, nullptr);
        EXPECT_EQ(swing->getParameterID(), "track" + n + "SwingEnabled");
        EXPECT_EQ(swing->getName(100), "Track " + n + " Swing Enabled");
        EXPECT_EQ(random->getParameterID(), "track" + n + "RandomEnabled");
        EXPECT_EQ(random->getName(100), "Track " + n + " Random Enabled");
        EXPECT_EQ(swing->getVersionHint(), 1);
        EXPECT_EQ(random->getVersionHint(), 1);
        EXPECT_EQ(params[5 + 2 * t]->getDefaultValue(), 1.0f);
        EXPECT_EQ(params[6 + 2 * t]->getDefaultValue(), 1.0f);
        // Comparing pointers checks that the processor's members are the very objects the host
        // sees.
        EXPECT_EQ(swing, p.trackSwingEnabled[(size_t)t]);
        EXPECT_EQ(random, p.trackRandomEnabled[(size_t)t]);
    }
    EXPECT_EQ(params[0], p.globalSwing);
    EXPECT_EQ(params[1], p.globalRandom);
    EXPECT_EQ(params[2], p.gateMs);
    EXPECT_EQ(params[3], p.normalVelocity);
    EXPECT_EQ(params[4], p.accentVelocity);

    // Hosts show the velocities as whole numbers (VST3 reads the step count only from
    // parameters that call themselves discrete); the knobs stay continuous.
    for (auto* velocity : {params[3], params[4]})
    {
        EXPECT_TRUE(velocity->isDiscrete());
        // 128 steps covers the whole 0 to 127 range inclusive.
        EXPECT_EQ(velocity->getNumSteps(), 128);
    }
    for (auto* knob : {params[0], params[1], params[2]})
        EXPECT_FALSE(knob->isDiscrete());
}

TEST(ProcessorShell, IdentityBusesAndPrograms)
{
    Processor p;
    EXPECT_EQ(p.getName(), "Plinkrow");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());

    // There is a single unnamed program. Selecting program 3 or renaming program 0 changes nothing
    // the getters report.
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    p.setCurrentProgram(3);
    p.changeProgramName(0, "x");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
}

TEST(ProcessorShell, AcceptsOnlyMonoOrStereoOutput)
{
    Processor p;
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        {juce::AudioChannelSet::mono(), true},          {juce::AudioChannelSet::stereo(), true},
        {juce::AudioChannelSet::disabled(), false},     {juce::AudioChannelSet::createLCR(), false},
        {juce::AudioChannelSet::quadraphonic(), false},
    };
    // Each case offers one output bus in that layout. Only mono and stereo are accepted, and a
    // disabled bus is rejected.
    for (const auto& [set, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(set);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), accepted) << set.getDescription();
    }
}

TEST(ProcessorShell, SetTrackNoteClampsAndMarksRealChanges)
{
    Processor p;
    struct Case
    {
        int note;
        int stored;
    } cases[] = {{200, 127}, {-5, 0}, {60, 60}, {127, 127}};
    for (const auto& c : cases)
    {
        p.setTrackNote(2, c.note);
        EXPECT_EQ(p.tracks[2].midiNote.load(), c.stored) << c.note;
    }

    // midiMapModified is set only when the stored note really changes. After the table above,
    // track 2 holds 127, so 127 and 300 (clamped to 127) leave the flag clear, while 61 sets it.
    p.midiMapModified = false;
    p.setTrackNote(2, 127);
    EXPECT_FALSE(p.midiMapModified) << "the same note again is no change";
    p.setTrackNote(2, 300);
    EXPECT_FALSE(p.midiMapModified) << "clamps to the note it already has";
    p.setTrackNote(2, 61);
    EXPECT_TRUE(p.midiMapModified);

    const int before = p.tracks[0].midiNote.load();
    // Track indices outside 0..7 must be ignored; this checks that track 0 is left untouched.
    p.setTrackNote(-1, 50);
    p.setTrackNote(8, 50);
    EXPECT_EQ(p.tracks[0].midiNote.load(), before);
}

TEST(ProcessorShell, SetTrackNameStoresOnlyRealChanges)
{
    Processor p;
    p.midiMapModified = false;
    // Renaming a track to the name it already has is no change and leaves the flag clear.
    p.setTrackName(1, p.instanceConfig.padNames[1]);
    EXPECT_FALSE(p.midiMapModified);
    p.setTrackName(1, "Rim");
    EXPECT_EQ(p.instanceConfig.padNames[1], "Rim");
    EXPECT_TRUE(p.midiMapModified);

    p.midiMapModified = false;
    // Out-of-range tracks neither store a name nor set the flag.
    p.setTrackName(8, "Nope");
    p.setTrackName(-1, "Nope");
    EXPECT_FALSE(p.midiMapModified);
}

TEST(ProcessorShell, CreatesItsEditor)
{
    Processor p;
    // createEditor hands back a raw pointer. Owning it here means the editor is destroyed before
    // the processor it refers to, since p was declared first.
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(&editor->processor, &p);
}
} // namespace
