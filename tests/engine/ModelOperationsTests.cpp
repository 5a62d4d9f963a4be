/*
 * Tests the pattern edits and processor intents that the window and the remote control share, with
 * no window. Each step and accent test keeps a full list of a pattern's masks so that a change to
 * any mask other than the expected one fails. Pattern copies, duplication and clearing run on a
 * bare set of patterns. Mute and solo run on a bare set of tracks. Selection, preview, pattern
 * queueing and step toggles run on a real processor whose atomics are set by hand before each
 * call.
 */
#include "engine/ModelOperations.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The model edits and intents shared by the window and the remote control, without a window.

namespace
{
using ModelOperations::StepLayer;

// Highest valid indices. Steps map to bits, so kLastStep is bit 15 (0x8000) of a sixteen-step
// mask.
constexpr int kLastStep = PlinkrowModel::kNumSteps - 1;
constexpr int kLastTrack = PlinkrowModel::kNumTracks - 1;
constexpr int kLastPattern = PlinkrowModel::kNumPatterns - 1;

// Gives the live atomic of one track in the chosen layer, so a test can seed it before an edit.
// The track must lie inside the model, because it indexes the array directly.
std::atomic<uint32_t>& maskOf(Pattern& pattern, StepLayer layer, int track)
{
    return (layer == StepLayer::Steps ? pattern.steps : pattern.accents)[(size_t)track];
}

/** Every mask of a pattern in one list, steps first, so a change anywhere shows. */
std::vector<uint32_t> masksOf(const Pattern& pattern)
{
    // Step masks fill the first kNumTracks entries and accent masks the rest. The accent of track
    // t is therefore at kNumTracks + t.
    std::vector<uint32_t> masks;
    for (const auto& steps : pattern.steps)
        masks.push_back(steps.load());
    for (const auto& accents : pattern.accents)
        masks.push_back(accents.load());
    return masks;
}

//==============================================================================
// Step and accent bits

enum class BitEdit
{
    SetOn,
    SetOff,
    Toggle
};

// One row of the bit table. It gives the mask before and after, with the edit applied to a single
// track and step.
struct BitCase
{
    const char* name;
    StepLayer layer;
    int track;
    int step;
    uint32_t before;
    BitEdit edit;
    uint32_t after;
    // Only Toggle rows check this. Set rows leave it false and ignore it.
    bool toggledTo; // what Toggle returns
};

class StepBits : public ::testing::TestWithParam<BitCase>
{
};

// The expected list is taken after seeding and before the edit, and only the edited mask's entry
// is replaced. Any write to another track, the other layer or another bit makes the lists differ.
TEST_P(StepBits, EditTouchesOnlyItsBitOfItsMask)
{
    const auto c = GetParam();
    Pattern pattern;
    maskOf(pattern, c.layer, c.track).store(c.before);
    auto expected = masksOf(pattern);

    switch (c.edit)
    {
    case BitEdit::SetOn:
        ModelOperations::setStepBit(pattern, c.layer, c.track, c.step, true);
        break;
    case BitEdit::SetOff:
        ModelOperations::setStepBit(pattern, c.layer, c.track, c.step, false);
        break;
    case BitEdit::Toggle:
        EXPECT_EQ(ModelOperations::toggleStepBit(pattern, c.layer, c.track, c.step), c.toggledTo);
        break;
    }

    // Accent masks follow the step masks in masksOf, so an offset of eight skips one step mask per
    // track of an eight-track model.
    const size_t index = (size_t)c.track + (c.layer == StepLayer::Accents ? 8u : 0u);
    expected[index] = c.after;
    EXPECT_EQ(masksOf(pattern), expected);
}

// Step s is bit 1 << s. For example, toggling step 15 of 0x8001 clears 0x8000 and leaves 0x0001,
// and Toggle returns false because the step is now off. Setting a bit that is already set leaves
// the mask as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, StepBits,
    ::testing::Values(BitCase{"SetFirstStep", StepLayer::Steps, 0, 0, 0x0000u, BitEdit::SetOn,
                              0x0001u, false},
                      BitCase{"SetLastStepOfLastTrack", StepLayer::Steps, kLastTrack, kLastStep,
                              0x0001u, BitEdit::SetOn, 0x8001u, false},
                      BitCase{"SetAlreadySetStaysSet", StepLayer::Steps, 3, 15, 0x8000u,
                              BitEdit::SetOn, 0x8000u, false},
                      BitCase{"ClearFirstAccent", StepLayer::Accents, 2, 0, 0x8001u,
                              BitEdit::SetOff, 0x8000u, false},
                      BitCase{"ClearLastAccent", StepLayer::Accents, 2, 15, 0xffffu,
                              BitEdit::SetOff, 0x7fffu, false},
                      BitCase{"ToggleFirstStepOn", StepLayer::Steps, 1, 0, 0x8000u, BitEdit::Toggle,
                              0x8001u, true},
                      BitCase{"ToggleLastStepOff", StepLayer::Steps, 1, 15, 0x8001u,
                              BitEdit::Toggle, 0x0001u, false},
                      BitCase{"ToggleFirstAccentOff", StepLayer::Accents, kLastTrack, 0, 0x0001u,
                              BitEdit::Toggle, 0x0000u, false},
                      BitCase{"ToggleLastAccentOn", StepLayer::Accents, 0, 15, 0x0000u,
                              BitEdit::Toggle, 0x8000u, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A track or step one past either end is rejected by both edits. Toggle then reports false,
// meaning nothing is on.
TEST(StepBitsOutsideTheModel, ChangeNothing)
{
    const struct
    {
        int track;
        int step;
    } outside[] = {{-1, 0}, {PlinkrowModel::kNumTracks, 0}, {0, -1}, {0, PlinkrowModel::kNumSteps}};

    for (const auto& cell : outside)
    {
        for (const auto layer : {StepLayer::Steps, StepLayer::Accents})
        {
            Pattern pattern;
            // Track 0 is seeded, so a negative index that slips through as a write into the first
            // mask would show.
            pattern.steps[0].store(0x00f0u);
            const auto before = masksOf(pattern);
            ModelOperations::setStepBit(pattern, layer, cell.track, cell.step, true);
            EXPECT_FALSE(ModelOperations::toggleStepBit(pattern, layer, cell.track, cell.step));
            EXPECT_EQ(masksOf(pattern), before) << "track " << cell.track << " step " << cell.step;
        }
    }
}

//==============================================================================
// Whole patterns

TEST(PatternEmptiness, OnlyStepsCount)
{
    // Accents alone leave a pattern empty. Only a set step bit on any track makes it non-empty.
    const struct
    {
        const char* name;
        int track;
        uint32_t steps;
        uint32_t accents;
        bool empty;
    } cases[] = {
        {"nothing", 0, 0, 0, true},
        {"accents alone", 4, 0, 0xffffu, true},
        {"first step of first track", 0, 0x0001u, 0, false},
        {"last step of last track", kLastTrack, 0x8000u, 0, false},
    };
    for (const auto& c : cases)
    {
        Pattern pattern;
        pattern.steps[(size_t)c.track].store(c.steps);
        pattern.accents[(size_t)c.track].store(c.accents);
        EXPECT_EQ(ModelOperations::isEmpty(pattern), c.empty) << c.name;
    }
}

// Works on a bare set of patterns with no processor. Its default state holds no steps, as the
// duplicate tests rely on.
class PatternCopies : public ::testing::Test
{
protected:
    /** A pattern with something distinct on every track. */
    static void fill(Pattern& pattern, uint32_t seed)
    {
        // The step mask always has bit 0 set, so every filled pattern is non-empty whatever the
        // seed. Lengths differ per track, for example track 7 gets 1 + 21 % 16 = 6, so a copy that
        // drops or reorders lengths fails.
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            pattern.steps[(size_t)t].store(((seed << t) & 0xffffu) | 1u);
            pattern.accents[(size_t)t].store((seed >> t) & 0xffffu);
            pattern.length[(size_t)t].store(1 + (t * 3) % PlinkrowModel::kNumSteps);
        }
        pattern.division.store(4);
    }

    // Compares everything fill writes: both layers, every track length and the division.
    static void expectSameContent(const Pattern& a, const Pattern& b)
    {
        EXPECT_EQ(masksOf(a), masksOf(b));
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
            EXPECT_EQ(a.length[(size_t)t].load(), b.length[(size_t)t].load()) << "track " << t;
        EXPECT_EQ(a.division.load(), b.division.load());
    }

    ModelOperations::Patterns patterns;
};

// A record is a plain copy of a pattern. Writing it into another slot must reproduce the source
// field for field.
TEST_F(PatternCopies, RecordCarriesAPatternIntoAnother)
{
    fill(patterns[2], 0xa5c3u);
    const auto record = ModelOperations::recordOf(patterns[2]);
    ModelOperations::copyFromRecord(record, patterns[kLastPattern]);
    expectSameContent(patterns[kLastPattern], patterns[2]);
}

TEST_F(PatternCopies, RecordIsCutToTheModelWhenWritten)
{
    // Each value here lies outside the model, so the test shows that copyFromRecord cuts rather
    // than rejects.
    ModelOperations::PatternRecord record;
    record.steps.fill(0x1ffffu);
    record.accents.fill(0x30001u);
    record.length = {40, -3, 0, 1, 16, 17, 5, 8};
    record.division = 3;

    ModelOperations::copyFromRecord(record, patterns[0]);

    // Lengths are clamped to 1..kNumSteps. So 40 and 17 become 16, while 0 and -3 become 1, and
    // values in range are kept. Masks lose every bit above bit 15, so 0x1ffff becomes 0xffff and
    // 0x30001 becomes 0x0001.
    const std::array<int32_t, PlinkrowModel::kNumTracks> clamped{16, 1, 1, 1, 16, 16, 5, 8};
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        EXPECT_EQ(patterns[0].steps[(size_t)t].load(), 0xffffu);
        EXPECT_EQ(patterns[0].accents[(size_t)t].load(), 0x0001u);
        EXPECT_EQ(patterns[0].length[(size_t)t].load(), clamped[(size_t)t]) << "track " << t;
    }
    EXPECT_EQ(patterns[0].division.load(), 3);
}

// The search starts just after the source and wraps past the last pattern. It takes the first
// empty pattern it meets, never the source itself.
TEST_F(PatternCopies, DuplicateGoesToTheNearestEmptyPatternAfterTheSource)
{
    const struct
    {
        const char* name;
        int source;
        std::vector<int> alsoFull;
        int expectedTarget;
    } cases[] = {
        {"next one", 0, {}, 1},
        {"skips full ones", 3, {4, 5}, 6},
        {"wraps past the last", kLastPattern, {}, 0},
        {"wraps and skips", 14, {15, 0, 1}, 2},
    };

    for (const auto& c : cases)
    {
        // Every row starts from all-empty patterns, so one row's fills cannot change another row's
        // target.
        for (auto& pattern : patterns)
            pattern.reset();
        fill(patterns[(size_t)c.source], 0x1234u);
        for (int p : c.alsoFull)
            fill(patterns[(size_t)p], 0x0f0fu);

        EXPECT_EQ(ModelOperations::duplicateIntoNextEmpty(patterns, c.source), c.expectedTarget)
            << c.name;
        expectSameContent(patterns[(size_t)c.expectedTarget], patterns[(size_t)c.source]);
        // fill with seed 0x0f0f gives track 0 the steps 0x0f0f, since bit 0 is already set. An
        // unchanged value shows that a full pattern was skipped, not overwritten.
        for (int p : c.alsoFull)
            EXPECT_EQ(patterns[(size_t)p].steps[0].load(), (0x0f0fu | 1u)) << c.name;
    }
}

// Pattern 6 holds only accents, so isEmpty counts it as empty. Duplication replaces it, accents
// included, with a copy of pattern 5.
TEST_F(PatternCopies, AnAccentOnlyPatternCountsAsEmptyAndIsOverwritten)
{
    fill(patterns[5], 0x00ffu);
    patterns[6].accents[3].store(0xffffu);
    EXPECT_EQ(ModelOperations::duplicateIntoNextEmpty(patterns, 5), 6);
    expectSameContent(patterns[6], patterns[5]);
}

TEST_F(PatternCopies, DuplicateWithNoEmptyPatternChangesNothing)
{
    // Each seed differs, and bit 0 keeps every pattern non-empty, so no target exists anywhere.
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
        fill(patterns[(size_t)p], 0x0101u * (uint32_t)(p + 1));
    std::vector<std::vector<uint32_t>> before;
    for (const auto& pattern : patterns)
        before.push_back(masksOf(pattern));

    // With no target, the result is -1 and no pattern, including the source, is written.
    EXPECT_EQ(ModelOperations::duplicateIntoNextEmpty(patterns, 7), -1);
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
        EXPECT_EQ(masksOf(patterns[(size_t)p]), before[(size_t)p]) << "pattern " << p;
}

// The neighbouring pattern is filled too, so a clear that spills into the next slot would show.
TEST_F(PatternCopies, ClearEmptiesOnePatternAndRestoresItsDefaults)
{
    fill(patterns[8], 0xffffu);
    fill(patterns[9], 0xffffu);
    ModelOperations::clear(patterns[8]);

    expectSameContent(patterns[8], Pattern{});
    EXPECT_TRUE(ModelOperations::isEmpty(patterns[8]));
    EXPECT_FALSE(ModelOperations::isEmpty(patterns[9]));
}

//==============================================================================
// Mute and solo

using Flags = std::array<bool, PlinkrowModel::kNumTracks>;

// Snapshot of every track's mute flag, for comparing whole sets of flags in one check.
Flags mutedOf(const ModelOperations::Tracks& tracks)
{
    Flags flags{};
    for (size_t t = 0; t < flags.size(); ++t)
        flags[t] = tracks[t].muted.load();
    return flags;
}

Flags soloOf(const ModelOperations::Tracks& tracks)
{
    Flags flags{};
    for (size_t t = 0; t < flags.size(); ++t)
        flags[t] = tracks[t].solo.load();
    return flags;
}

// Writes both flag sets at once. The tests seed the flag they do not examine with kAll, to prove
// the operation leaves it alone.
void store(ModelOperations::Tracks& tracks, const Flags& muted, const Flags& solo)
{
    for (size_t t = 0; t < muted.size(); ++t)
    {
        tracks[t].muted.store(muted[t]);
        tracks[t].solo.store(solo[t]);
    }
}

constexpr Flags kNone{};
// Eight entries, one per track of the model.
constexpr Flags kAll{true, true, true, true, true, true, true, true};

struct ExclusiveCase
{
    const char* name;
    Flags before;
    int track;
    Flags after;
};

// If the track is not muted, it becomes the only muted track. If it is already muted, it becomes
// the only unmuted one, as in "the muted one again" and in "last track from all". A track outside
// the model leaves every flag as it was.
TEST(ExclusiveMute, MutesOneTrackOrLetsItSoundAlone)
{
    const ExclusiveCase cases[] = {
        {"from none", kNone, 2, {false, false, true, false, false, false, false, false}},
        {"from others",
         {true, true, false, false, false, false, false, true},
         3,
         {false, false, false, true, false, false, false, false}},
        {"the muted one again",
         {false, false, true, false, false, false, false, false},
         2,
         {true, true, false, true, true, true, true, true}},
        {"last track from all",
         kAll,
         kLastTrack,
         {true, true, true, true, true, true, true, false}},
        {"outside the model",
         {true, false, true, false, false, false, false, false},
         8,
         {true, false, true, false, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        ModelOperations::Tracks tracks;
        store(tracks, c.before, kAll);
        ModelOperations::exclusiveMute(tracks, c.track);
        EXPECT_EQ(mutedOf(tracks), c.after) << c.name;
        EXPECT_EQ(soloOf(tracks), kAll) << c.name << ": solo untouched";
    }
}

// If the track is not soloed, it becomes the only soloed track. If it is already soloed, every
// solo is cleared, including other tracks' solos, as "the soloed one again" shows with track 1. An
// index of -1 changes nothing.
TEST(ExclusiveSolo, SolosOneTrackOrClearsEverySolo)
{
    const ExclusiveCase cases[] = {
        {"from none", kNone, 0, {true, false, false, false, false, false, false, false}},
        {"from others",
         {false, true, false, true, false, false, false, false},
         kLastTrack,
         {false, false, false, false, false, false, false, true}},
        {"the soloed one again", {false, true, false, true, false, false, false, false}, 3, kNone},
        {"outside the model",
         {false, true, false, false, false, false, false, false},
         -1,
         {false, true, false, false, false, false, false, false}},
    };
    for (const auto& c : cases)
    {
        ModelOperations::Tracks tracks;
        store(tracks, kAll, c.before);
        ModelOperations::exclusiveSolo(tracks, c.track);
        EXPECT_EQ(soloOf(tracks), c.after) << c.name;
        EXPECT_EQ(mutedOf(tracks), kAll) << c.name << ": mute untouched";
    }
}

// Two flips return both flags to off. The calls at indices kNumTracks and -1 must be ignored for
// both sets to end empty.
TEST(ToggleMuteAndSolo, FlipOnlyTheirTrackAndFlag)
{
    ModelOperations::Tracks tracks;
    ModelOperations::toggleMute(tracks, kLastTrack);
    ModelOperations::toggleSolo(tracks, 0);
    EXPECT_EQ(mutedOf(tracks), (Flags{false, false, false, false, false, false, false, true}));
    EXPECT_EQ(soloOf(tracks), (Flags{true, false, false, false, false, false, false, false}));

    ModelOperations::toggleMute(tracks, kLastTrack);
    ModelOperations::toggleSolo(tracks, 0);
    ModelOperations::toggleMute(tracks, PlinkrowModel::kNumTracks);
    ModelOperations::toggleSolo(tracks, -1);
    EXPECT_EQ(mutedOf(tracks), kNone);
    EXPECT_EQ(soloOf(tracks), kNone);
}

//==============================================================================
// Processor intents

struct PreviewCase
{
    const char* name;
    bool playing;
    bool previewDuringPlayback;
    bool allowed;
};

// A fresh processor per parameter, with only the two atomics that make up the rule set by hand.
class PreviewIntent : public ::testing::TestWithParam<PreviewCase>
{
protected:
    PlinkrowAudioProcessor processor;
};

// Preview is refused only while the host plays and the preference is off. Selection happens either
// way, and previewTrack stays -1 when preview is refused.
TEST_P(PreviewIntent, SelectsAlwaysAndPreviewsOnlyWhenTheRuleAllows)
{
    const auto c = GetParam();
    processor.hostPlaying.store(c.playing);
    processor.enablePreviewDuringPlayback.store(c.previewDuringPlayback);

    EXPECT_EQ(processor.isPreviewAllowed(), c.allowed);
    EXPECT_EQ(processor.selectTrackAndPreview(kLastTrack), c.allowed);
    EXPECT_EQ(processor.selectedTrack.load(), kLastTrack);
    EXPECT_EQ(processor.previewTrack.load(), c.allowed ? kLastTrack : -1);

    // An index outside the model returns false and leaves both the selection and any earlier
    // preview as they were.
    EXPECT_FALSE(processor.selectTrackAndPreview(PlinkrowModel::kNumTracks));
    EXPECT_EQ(processor.selectedTrack.load(), kLastTrack) << "a track outside the model";
    EXPECT_EQ(processor.previewTrack.load(), c.allowed ? kLastTrack : -1);
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewIntent,
                         ::testing::Values(PreviewCase{"StoppedPreferenceOff", false, false, true},
                                           PreviewCase{"StoppedPreferenceOn", false, true, true},
                                           PreviewCase{"PlayingPreferenceOff", true, false, false},
                                           PreviewCase{"PlayingPreferenceOn", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// queuedPattern starts at 9 so that each outcome shows. When the window picks a pattern while
// stopped, it is played at once and the queue is cleared to -1. Every other case queues pattern 5
// and leaves the playing pattern at 0.
TEST(PatternIntents, TheWindowPlaysAtOnceWhenStoppedTheRemoteAlwaysQueues)
{
    const struct
    {
        const char* name;
        bool fromRemote;
        bool playing;
        int expectedPlaying;
        int expectedQueued;
    } cases[] = {
        {"window, stopped", false, false, 5, -1},
        {"window, playing", false, true, 0, 5},
        {"remote, stopped", true, false, 0, 5},
        {"remote, playing", true, true, 0, 5},
    };
    for (const auto& c : cases)
    {
        PlinkrowAudioProcessor processor;
        processor.hostPlaying.store(c.playing);
        processor.queuedPattern.store(9);
        if (c.fromRemote)
            processor.selectAndQueuePattern(5);
        else
            processor.selectPatternForEditing(5);
        EXPECT_EQ(processor.selectedPattern.load(), 5) << c.name;
        EXPECT_EQ(processor.playingPattern.load(), c.expectedPlaying) << c.name;
        EXPECT_EQ(processor.queuedPattern.load(), c.expectedQueued) << c.name;

        // Indices past either end must change neither the selection nor the queue, by either path.
        processor.selectAndQueuePattern(PlinkrowModel::kNumPatterns);
        processor.selectPatternForEditing(-1);
        EXPECT_EQ(processor.selectedPattern.load(), 5) << c.name << ": outside the model";
        EXPECT_EQ(processor.queuedPattern.load(), c.expectedQueued) << c.name;
    }
}

// Toggle returns the step's new state. The first toggles set bit 15 of the steps and bit 0 of the
// accents of the last track of the last pattern, and the second toggle clears the step again.
TEST(StepIntent, TogglesTheSelectedTrackOfTheSelectedPatternOnly)
{
    PlinkrowAudioProcessor processor;
    for (auto& pattern : processor.patterns)
        pattern.reset();
    processor.selectedPattern.store(kLastPattern);
    processor.selectedTrack.store(kLastTrack);

    EXPECT_TRUE(processor.toggleStepOfSelection(StepLayer::Steps, kLastStep));
    EXPECT_TRUE(processor.toggleStepOfSelection(StepLayer::Accents, 0));
    EXPECT_EQ(processor.patterns[kLastPattern].steps[kLastTrack].load(), 0x8000u);
    EXPECT_EQ(processor.patterns[kLastPattern].accents[kLastTrack].load(), 0x0001u);
    EXPECT_FALSE(processor.toggleStepOfSelection(StepLayer::Steps, kLastStep));
    EXPECT_EQ(processor.patterns[kLastPattern].steps[kLastTrack].load(), 0u);

    // A selected track or pattern outside the model makes the toggle return false without touching
    // any pattern. The loop checks track 0 of every pattern.
    processor.selectedTrack.store(-1);
    EXPECT_FALSE(processor.toggleStepOfSelection(StepLayer::Steps, 0));
    processor.selectedTrack.store(0);
    processor.selectedPattern.store(PlinkrowModel::kNumPatterns);
    EXPECT_FALSE(processor.toggleStepOfSelection(StepLayer::Steps, 0));
    for (const auto& pattern : processor.patterns)
        EXPECT_EQ(pattern.steps[0].load(), 0u) << "no selection, no edit";
}
} // namespace
