/*
 * Drives the plugin processor through BlockRunner, which feeds it blocks of samples under a
 * simulated host transport, and checks the MIDI it emits down to the sample. The tests cover swing
 * and step placement, gate length, previews, queued pattern changes, short tracks, velocity and
 * accents, mute and solo, randomness, and how stops, jumps and unusable transports end or hold
 * back notes. Each test sets steps and parameters on the fixture's processor, runs blocks, then
 * compares the captured events or the processor's published state. With unchanged notes, track t
 * sounds note 36 + t in every expectation here.
 */
#include "support/SequencerFixture.h"

#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace
{
using namespace plinkrow::test;
using Processor = PlinkrowAudioProcessor;

class Playback : public SequencerFixture<>
{
protected:
    // Keeps only the note-on sample positions for one note, in the order eventsOfNote returns
    // them, so tests can compare step timing without note-offs or velocities getting in the way.
    std::vector<int64_t> noteOnTimes(const BlockRunner& runner, int note) const
    {
        std::vector<int64_t> times;
        for (const auto& e : runner.eventsOfNote(note))
            if (e.isNoteOn())
                times.push_back(e.sample);
        return times;
    }
};

//==============================================================================
struct SwingCase
{
    // Global swing in percent; the cases show 50 placing the odd step where no swing does.
    float swing;
    bool trackSwingOn;
    // Expected note-on of step 1. At 120 bpm and 44.1 kHz a pair of steps spans 11025 samples, so
    // swing 75 puts step 1 at 0.75 × 11025 = 8268.75, started on 8269, while straight it sits at
    // 5512.5, started on 5513.
    int64_t oddStepSample;
};

class SwingPlacement : public Playback, public ::testing::WithParamInterface<SwingCase>
{
};

TEST_P(SwingPlacement, OddStepStartsAtTheSwungPosition)
{
    const auto c = GetParam();
    // Track 0 of pattern 0 plays steps 0 and 1 only, so exactly two note-ons fall in the run, the
    // second being the swung one.
    setSteps(0, 0, {0, 1});
    *processor.globalSwing = c.swing;
    *processor.trackSwingEnabled[0] = c.trackSwingOn;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    // 9000 samples reach past 8269 but not step 2 at 11025; with blocks of 4096 the swung step
    // lands 77 samples into the third block.
    runner.run(9000, 4096);

    const auto ons = runner.noteOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0], noteOn(0, 36, 100));
    EXPECT_EQ(ons[1], noteOn(c.oddStepSample, 36, 100));
}

// Builds names such as Swing75TrackOn from each case; swing is cast to int so the name holds only
// letters and digits, as GoogleTest requires, and the three names stay distinct.
INSTANTIATE_TEST_SUITE_P(At120BpmAnd44k, SwingPlacement,
                         ::testing::Values(SwingCase{75.0f, true, 8269},
                                           SwingCase{50.0f, true, 5513},
                                           SwingCase{75.0f, false, 5513}),
                         [](const auto& info)
                         {
                             const auto& c = info.param;
                             return "Swing" + std::to_string((int)c.swing) +
                                    (c.trackSwingOn ? "TrackOn" : "TrackOff");
                         });

// Where a step's place falls on a whole sample, the note starts on that sample: computed in
// whole numbers here, while the processor's song positions are doubles a rounding error off.
struct WholeSampleCase
{
    const char* name;
    int bpm;
    int sampleRate;
    // Index into PlinkrowModel::divisionStepsPerBeat; the case names pair 0 with eighths, 1 with
    // eighth triplets, 2 with sixteenths, 3 with sixteenth triplets and 4 with thirty-seconds.
    int division;
    // Whole percent, so the expected places below stay in integer arithmetic.
    int swingPercent;
};

class StepsOnWholeSamples : public Playback, public ::testing::WithParamInterface<WholeSampleCase>
{
};

TEST_P(StepsOnWholeSamples, SoundOnThatSample)
{
    const auto c = GetParam();
    // All sixteen bits of track 0's mask are set, so every step of pattern 0 sounds and each
    // expected place must carry a note.
    processor.patterns[0].steps[0].store(0xffff);
    processor.patterns[0].division.store(c.division);
    *processor.globalSwing = (float)c.swingPercent;

    BlockRunner runner(processor, (double)c.sampleRate);
    runner.startTransport(0.0, (double)c.bpm);
    // Eight seconds of audio: tens to hundreds of steps at these tempos, enough for drift that
    // builds up step by step to show.
    const int64_t total = 8 * (int64_t)c.sampleRate;
    runner.run(total, 512);

    // Step 2p + 1 sits the swing's share of the pair of steps after step 2p.
    const int64_t stepsPerBeat = PlinkrowModel::divisionStepsPerBeat[(size_t)c.division];
    std::vector<int64_t> expected;
    for (int64_t step = 0;; ++step)
    {
        // Place of the step in hundredths of a step: an even step sits at 100 × step, an odd one
        // at its pair's start plus 2 × swing; with swing 75, step 3 is 200 + 150 = 350.
        const int64_t hundredthsOfSteps = 100 * (step - step % 2) + (step % 2) * 2 * c.swingPercent;
        // Hundredths of a step become samples as hundredths × 60 × rate / (100 × stepsPerBeat ×
        // bpm). With 4 steps per beat, 120 bpm and 48 kHz, step 1 at swing 75 is 150 × 60 × 48000
        // / (100 × 4 × 120) = 9000, exactly on a sample.
        const int64_t numerator = hundredthsOfSteps * 60 * c.sampleRate;
        const int64_t denominator = 100 * stepsPerBeat * c.bpm;
        // Adding denominator − 1 before dividing rounds up: a place between two samples starts on
        // the later one, while a place on a whole sample stays there.
        const int64_t sample = (numerator + denominator - 1) / denominator;
        // The loop's only exit: it stops at the first step at or beyond the rendered length.
        if (sample >= total)
            break;
        expected.push_back(sample);
    }
    // Compares the whole list, so a missing, extra or one-sample-late note anywhere fails the
    // case.
    EXPECT_EQ(noteOnTimes(runner, 36), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tempos, StepsOnWholeSamples,
    ::testing::Values(WholeSampleCase{"EighthTripletsSwung120", 120, 48000, 1, 75},
                      WholeSampleCase{"SixteenthsSwung120", 120, 48000, 2, 75},
                      WholeSampleCase{"SixteenthTripletsSwung90", 90, 44100, 3, 66},
                      WholeSampleCase{"ThirtySecondsStraight150", 150, 48000, 4, 50},
                      WholeSampleCase{"EighthsSwung100", 100, 96000, 0, 75},
                      WholeSampleCase{"SixteenthsSwung128", 128, 44100, 2, 62},
                      WholeSampleCase{"EighthTripletsSwung140", 140, 44100, 1, 70}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, SwingOnlyMovesTracksWithTheirSwitchOn)
{
    // Both tracks play only step 1, the odd step, so swing shows directly on each track's single
    // note-on.
    setSteps(0, 0, {1});
    setSteps(0, 1, {1});
    *processor.globalSwing = 75.0f;
    *processor.trackSwingEnabled[1] = false;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(9000, 512);

    // Track 0's switch is left as the fixture sets it and is expected swung to 8269; track 1,
    // switched off, stays on the straight 5513.
    EXPECT_EQ(noteOnTimes(runner, 36), std::vector<int64_t>{8269});
    EXPECT_EQ(noteOnTimes(runner, 37), std::vector<int64_t>{5513});
}

//==============================================================================
struct GateCase
{
    float gateMs;
    double sampleRate;
    // Expected note-off for a note starting at 0, rounded to the nearest sample: 1 ms at 44.1 kHz
    // is 44.1 samples and lasts 44, and 7 ms is 308.7 and lasts 309.
    int64_t noteLength;
};

class GateLength : public Playback, public ::testing::WithParamInterface<GateCase>
{
};

// Half-sample gates round to even: 25 ms at 44.1 kHz is 1102.5 samples and lasts 1102.
TEST_P(GateLength, StepNoteLastsGateSamples)
{
    const auto c = GetParam();
    setSteps(0, 0, {0});
    *processor.gateMs = c.gateMs;

    BlockRunner runner(processor, c.sampleRate);
    runner.startTransport(0.0, 120.0);
    // 3000 samples in blocks of 64 outlast the longest gate here, 1200, and step 1 is off, so only
    // one note-on and its note-off can appear.
    runner.run(3000, 64);

    const auto events = runner.eventsOfNote(36);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], noteOn(0, 36, 100));
    EXPECT_EQ(events[1], noteOff(c.noteLength, 36));
}

// The 5 ms case at 44.1 kHz is a second half-sample gate: 220.5 samples lasts the even 220.
INSTANTIATE_TEST_SUITE_P(RatesAndGates, GateLength,
                         ::testing::Values(GateCase{1.0f, 44100.0, 44}, GateCase{1.0f, 48000.0, 48},
                                           GateCase{25.0f, 44100.0, 1102},
                                           GateCase{25.0f, 48000.0, 1200},
                                           GateCase{5.0f, 44100.0, 220},
                                           GateCase{7.0f, 44100.0, 309}),
                         [](const auto& info)
                         {
                             return std::to_string((int)info.param.gateMs) + "msAt" +
                                    std::to_string((int)info.param.sampleRate) + "Hz";
                         });

TEST_F(Playback, NoteLengthDoesNotDependOnWhereTheBlockStarts)
{
    // Eight sixteenths start at 0, 5513, 11025, 16538 and so on; with blocks of 1000 each note-on
    // falls at a different offset and every note-off lands in the block after its note-on.
    setSteps(0, 0, {0, 1, 2, 3, 4, 5, 6, 7});
    *processor.gateMs = 30.0f;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(44100, 1000);

    const auto events = runner.eventsOfNote(36);
    ASSERT_EQ(events.size(), 16u);
    for (size_t i = 0; i < events.size(); i += 2)
    {
        ASSERT_TRUE(events[i].isNoteOn());
        ASSERT_TRUE(events[i + 1].isNoteOff());
        // 30 ms at 44.1 kHz is exactly 1323 samples, so every note must last that long whatever
        // its offset inside its block.
        EXPECT_EQ(events[i + 1].sample - events[i].sample, 1323) << "note " << i / 2;
    }
}

//==============================================================================
TEST_F(Playback, PreviewWhileStoppedSoundsGateMinusOneSamples)
{
    *processor.gateMs = 1.0f;
    BlockRunner runner(processor, 44100.0);
    // Preview of track 2, heard as note 38, requested with no transport started.
    processor.previewTrack.store(2);
    runner.runBlock(512);

    // A 1 ms gate is 44 samples for a step note, yet this stopped preview ends at 43, one sample
    // shorter.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 38, 100), noteOff(43, 38)}));
    // The request is consumed: the processor writes -1 back once the preview has been sent.
    EXPECT_EQ(processor.previewTrack.load(), -1);
}

TEST_F(Playback, PreviewSurvivesStoppedBlocksUntilItsGateEnds)
{
    BlockRunner runner(processor, 44100.0);
    processor.previewTrack.store(5);
    runner.run(4 * 512, 512);

    // Track 5 sounds note 41. Its note-off at 1101, one below the 1102 a step note gets in
    // MutingASoundingTrackLetsItsNoteEndAtItsGate, falls in the third 512-sample block, so the
    // pending note-off has to carry across stopped blocks.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 41, 100), noteOff(1101, 41)}));
}

TEST_F(Playback, PreviewRetriggerEndsTheSoundingNoteFirst)
{
    BlockRunner runner(processor, 44100.0);
    processor.previewTrack.store(1);
    runner.runBlock(256);
    // The track's note changes between the two requests; the note-off below still names 37, the
    // note that was sent.
    processor.tracks[1].midiNote.store(50);
    processor.previewTrack.store(1);
    runner.runBlock(256);

    // The old note-off and the new note-on share sample 256, the second block's first sample, with
    // the off first.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 37, 100), noteOff(256, 37),
                                                         noteOn(256, 50, 100)}));
}

TEST_F(Playback, PreviewWhilePlayingIsNotCutByTheStop)
{
    *processor.gateMs = 100.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    // No step is set, so the first block adds nothing; the preview is requested for the second
    // block and starts on its first sample, 512.
    runner.runBlock(512);
    processor.previewTrack.store(3);
    runner.runBlock(512);
    runner.stopTransport();
    // Stopping after the preview began doesn't end it: the 100 ms gate, 4410 samples, ends it 4409
    // samples in, at 4921, inside the stopped blocks.
    runner.run(8 * 512, 512);

    EXPECT_EQ(runner.events,
              (std::vector<CapturedEvent>{noteOn(512, 39, 100), noteOff(512 + 4409, 39)}));
}

//==============================================================================
// A fresh instance with swing, randomness, accents and a short track, played in blocks of
// different sizes: every event lands on the same absolute sample.
TEST_F(Playback, BlockSizeDoesNotChangeAnyEvent)
{
    // Builds a separate processor for each run so no state carries over between block sizes, with
    // the same settings every time.
    auto play = [](int blockSize)
    {
        Processor p;
        // Accent bits on steps 0, 4, 8 and 12 of track 0.
        p.patterns[0].accents[0].store(0x1111);
        // Track 3 plays steps 0, 1 and 4 over a five-step length, so it cycles against the
        // sixteen-step mask.
        p.patterns[0].steps[3].store(0x0013);
        p.patterns[0].length[3].store(5);
        p.tracks[2].midiNote.store(42);
        p.tracks[3].midiNote.store(47);
        *p.globalSwing = 66.0f;
        *p.globalRandom = 40.0f;
        *p.gateMs = 30.0f;

        BlockRunner runner(p, 44100.0);
        runner.startTransport(0.0, 120.0);
        // 8 × 22050 samples is eight beats at 120 bpm.
        runner.run(8 * 22050, blockSize);
        return runner.events;
    };

    const auto reference = play(4096);
    // Guards against the comparisons passing on a nearly empty reference.
    ASSERT_GT(reference.size(), 40u);
    // Sizes 1 and 7 put block edges next to almost every event, and 512 is a common host size.
    // Matching 4096 with randomness at 40 % means no random choice may depend on how the samples
    // were split into blocks.
    for (int blockSize : {1, 7, 512})
        EXPECT_EQ(play(blockSize), reference) << "block size " << blockSize;
}

TEST_F(Playback, StartingInsideAStepPlaysItAtOnce)
{
    setSteps(0, 0, {0, 2});
    BlockRunner runner(processor, 44100.0);
    // Starts half a sixteenth into the song, at ppq 0.125, past step 0's own start.
    runner.startTransport(0.125, 120.0);
    runner.run(9000, 512);

    // Step 0 sounds on the first sample though its place was passed; step 2 at ppq 0.5 is 0.375
    // beats, 8268.75 samples, away and starts on 8269.
    EXPECT_EQ(noteOnTimes(runner, 36), (std::vector<int64_t>{0, 8269}));
}

TEST_F(Playback, LoopJumpBackEndsNotesAndReplaysTheStepAtOnce)
{
    setSteps(0, 0, {0});
    setSteps(0, 2, {0});
    *processor.gateMs = 500.0f;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(2 * 4096, 4096);
    // Moving the host position back to 0 between blocks counts as a jump: both notes end on the
    // block's first sample before step 0 plays again there.
    runner.jumpTo(0.0);
    runner.runBlock(4096);

    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{
                                 noteOn(0, 36, 100), noteOn(0, 38, 100), noteOff(8192, 36),
                                 noteOff(8192, 38), noteOn(8192, 36, 100), noteOn(8192, 38, 100)}));
}

TEST_F(Playback, SmallPositionDriftIsNotAJump)
{
    setSteps(0, 0, {0});
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(4096);
    // After 4096 samples the expected position is 4096/22050 beats; reporting three samples more
    // is not taken as a jump, so there is no note-off or replay.
    runner.jumpTo(4096.0 / 22050.0 + 3.0 / 22050.0);
    runner.runBlock(4096);

    EXPECT_EQ(runner.events, std::vector<CapturedEvent>{noteOn(0, 36, 100)});
}

//==============================================================================
struct PatternChangeCase
{
    const char* name;
    // 0, 1 or 2; the case names read these as immediate, next beat and next pattern.
    int quantisation;
    int divisionOfPattern0;
    int divisionOfPattern1;
    double switchPpq; // song position where pattern 1's first note must start
    bool atQueueTime; // the switch happens at the first sample after the request
};

class PatternChange : public Playback, public ::testing::WithParamInterface<PatternChangeCase>
{
};

// Pattern 0 plays track 0 on every step, pattern 1 track 1 on every step. Pattern 1 is
// queued at song position 1.016 (127 bpm, 48 kHz, boundaries never on a whole sample).
TEST_P(PatternChange, QueuedPatternStartsAtItsBoundary)
{
    const auto c = GetParam();
    const double bpm = 127.0, rate = 48000.0;
    processor.patterns[0].steps[0].store(0xffff);
    processor.patterns[1].steps[1].store(0xffff);
    processor.patterns[0].division.store(c.divisionOfPattern0);
    processor.patterns[1].division.store(c.divisionOfPattern1);
    processor.patternChangeQuantisation.store(c.quantisation);

    BlockRunner runner(processor, rate);
    runner.startTransport(0.0, bpm);
    // 45 blocks of 512 are 23040 samples; a beat at 127 bpm and 48 kHz is 48000 × 60 / 127 ≈
    // 22677.2 samples, which puts the request at about 1.016 beats.
    const int64_t queueTime = 45 * 512;
    runner.run(queueTime, 512);
    // Set only between the two runs, so the processor first sees it at the first sample of the
    // next block.
    processor.queuedPattern.store(1);
    runner.run(200000, 512);

    // A switch on a boundary is expected at the sample firstSampleAt gives for switchPpq at this
    // tempo and rate; an immediate switch to a new division is expected on the queue sample
    // itself.
    const int64_t expected = c.atQueueTime ? queueTime : firstSampleAt(c.switchPpq, bpm, rate);
    const auto pattern1 = noteOnTimes(runner, 37);
    ASSERT_FALSE(pattern1.empty());
    EXPECT_EQ(pattern1.front(), expected);
    const auto pattern0 = noteOnTimes(runner, 36);
    ASSERT_FALSE(pattern0.empty());
    // Every pattern 0 note starts before the switch, so the old pattern plays nothing at or after
    // it.
    EXPECT_LT(pattern0.back(), expected);
    EXPECT_EQ(processor.playingPattern.load(), 1);
    EXPECT_EQ(processor.queuedPattern.load(), -1);
}

// Boundaries: sixteen sixteenths end at beat 4, sixteen eighths at 8, sixteen sixteenth triplets
// at 16 / 6 = 8/3; after 1.016 the next beat is 2 and the next sixteenth 1.25.
INSTANTIATE_TEST_SUITE_P(
    Quantisations, PatternChange,
    ::testing::Values(PatternChangeCase{"NextPatternSixteenths", 2, 2, 2, 4.0, false},
                      PatternChangeCase{"NextPatternEighths", 2, 0, 0, 8.0, false},
                      PatternChangeCase{"NextPatternSixteenthTriplets", 2, 3, 3, 8.0 / 3.0, false},
                      PatternChangeCase{"NextBeat", 1, 2, 2, 2.0, false},
                      PatternChangeCase{"ImmediateSameDivisionWaitsForTheStep", 0, 2, 2, 1.25,
                                        false},
                      PatternChangeCase{"ImmediateNewDivisionRetriggers", 0, 2, 3, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, QueuedPatternWhileStoppedPlaysAfterTheNextBlock)
{
    BlockRunner runner(processor, 44100.0);
    // No transport is started, so the queued pattern is taken over within one stopped block of 64
    // samples.
    processor.queuedPattern.store(7);
    runner.runBlock(64);
    EXPECT_EQ(processor.playingPattern.load(), 7);
    EXPECT_EQ(processor.queuedPattern.load(), -1);
}

//==============================================================================
TEST_F(Playback, ShortTrackCyclesAlignedToSongPosition)
{
    const double bpm = 127.0, rate = 48000.0;
    setSteps(0, 0, {0});
    setSteps(0, 1, {0});
    // Only track 0 gets a shorter length; track 1's note repeats every sixteen steps per the
    // expectation below.
    processor.patterns[0].length[0].store(5);

    BlockRunner runner(processor, rate);
    runner.startTransport(0.0, bpm);
    // Stops one sample before ppq 8, so sixteenths 0 to 31 are rendered.
    runner.run(firstSampleAt(8.0, bpm, rate) - 1, 512);

    std::vector<int64_t> fiveStep, sixteenStep;
    // Track 0's step 0 sounds whenever the song's sixteenth count is a multiple of 5, counted from
    // song position 0 and not restarted by the sixteen-step pattern.
    for (int k : {0, 5, 10, 15, 20, 25, 30})
        fiveStep.push_back(firstSampleAt(k / 4.0, bpm, rate));
    for (int k : {0, 16})
        sixteenStep.push_back(firstSampleAt(k / 4.0, bpm, rate));
    EXPECT_EQ(noteOnTimes(runner, 36), fiveStep);
    EXPECT_EQ(noteOnTimes(runner, 37), sixteenStep);
    // At the last rendered sixteenth, 31, track 0 is on step 31 mod 5 = 1 and track 1 on 31 mod 16
    // = 15.
    EXPECT_EQ(processor.trackStep[0].load(), 31 % 5);
    EXPECT_EQ(processor.trackStep[1].load(), 15);
}

//==============================================================================
struct VelocityCase
{
    int normal;
    int accent;
    bool accented;
    // Velocity of the expected note-on, or none when no event at all may be sent.
    std::optional<int> sent;
};

class StepVelocity : public Playback, public ::testing::WithParamInterface<VelocityCase>
{
};

TEST_P(StepVelocity, AccentChoosesTheVelocityAndZeroSendsNothing)
{
    const auto c = GetParam();
    setSteps(0, 0, {0});
    // Sets the accent bit on step 0 of track 0, so the accent velocity applies.
    if (c.accented)
        setAccents(0, 0, {0});
    *processor.normalVelocity = c.normal;
    *processor.accentVelocity = c.accent;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(2048, 512);

    // A zero velocity sends neither note-on nor note-off, so in that branch the whole event list
    // must be empty.
    if (c.sent)
        EXPECT_EQ(runner.noteOns(), std::vector<CapturedEvent>{noteOn(0, 36, *c.sent)});
    else
        EXPECT_TRUE(runner.events.empty());
}

// Covers each choice, the smallest nonzero velocities, and zero on whichever velocity the step
// uses.
INSTANTIATE_TEST_SUITE_P(Velocities, StepVelocity,
                         ::testing::Values(VelocityCase{100, 127, false, 100},
                                           VelocityCase{100, 127, true, 127},
                                           VelocityCase{1, 2, false, 1},
                                           VelocityCase{0, 127, false, std::nullopt},
                                           VelocityCase{100, 0, true, std::nullopt}),
                         [](const auto& info)
                         {
                             const auto& c = info.param;
                             return "Normal" + std::to_string(c.normal) + "Accent" +
                                    std::to_string(c.accent) + (c.accented ? "Accented" : "Plain");
                         });

TEST_F(Playback, AccentOnAStepThatIsOffDoesNothing)
{
    setSteps(0, 0, {0});
    // The accent sits on step 1, which is off: step 0 plays at the normal 100 and step 1 adds
    // nothing.
    setAccents(0, 0, {1});
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(9000, 512);
    EXPECT_EQ(runner.noteOns(), std::vector<CapturedEvent>{noteOn(0, 36, 100)});
}

//==============================================================================
struct MuteSoloCase
{
    const char* name;
    std::set<int> muted;
    std::set<int> soloed;
    // Tracks expected to sound, as note minus 36.
    std::set<int> sounding;
};

class MuteAndSolo : public Playback, public ::testing::WithParamInterface<MuteSoloCase>
{
};

TEST_P(MuteAndSolo, DecideWhichTracksSound)
{
    const auto c = GetParam();
    // Tracks 0 to 2 each play step 0, so one block of 256 samples holds every possible note-on.
    for (int t = 0; t < 3; ++t)
        setSteps(0, t, {0});
    for (int t : c.muted)
        processor.tracks[(size_t)t].muted.store(true);
    for (int t : c.soloed)
        processor.tracks[(size_t)t].solo.store(true);

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(256);

    std::set<int> sounding;
    for (const auto& e : runner.noteOns())
        sounding.insert(e.note() - 36);
    EXPECT_EQ(sounding, c.sounding);
}

// Mute outranks solo, and any solo, even on track 5 which has no steps, silences every track
// without one.
INSTANTIATE_TEST_SUITE_P(Tables, MuteAndSolo,
                         ::testing::Values(MuteSoloCase{"Nothing", {}, {}, {0, 1, 2}},
                                           MuteSoloCase{"MuteOne", {0}, {}, {1, 2}},
                                           MuteSoloCase{"SoloOne", {}, {1}, {1}},
                                           MuteSoloCase{"SoloTwo", {}, {0, 2}, {0, 2}},
                                           MuteSoloCase{"MuteWinsOverSolo", {1}, {1}, {}},
                                           MuteSoloCase{"MutedSoloAmongSolos", {2}, {0, 2}, {0}},
                                           MuteSoloCase{"SoloOfASilentTrack", {}, {5}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, MutingASoundingTrackLetsItsNoteEndAtItsGate)
{
    setSteps(0, 0, {0});
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(512);
    processor.tracks[0].muted.store(true);
    // Muting the sounding track and soloing another after the note began doesn't cut it: the
    // note-off still comes at its gate, 1102.
    processor.tracks[1].solo.store(true);
    runner.run(2048, 512);

    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOff(1102, 36)}));
}

TEST_F(Playback, NewStepOnASoundingTrackEndsTheOldNoteFirst)
{
    setSteps(0, 0, {0, 1});
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(6000, 512);

    // With a 500 ms gate step 0's note still sounds at step 1, so at 5513 it is ended first and
    // the same note starts again.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOff(5513, 36),
                                                         noteOn(5513, 36, 100)}));
}

// A step whose velocity is 0 sends nothing: the note still sounding, a step's or a preview,
// keeps its gate and ends once.
TEST_F(Playback, SilentStepLeavesTheSoundingStepNoteToItsGate)
{
    setSteps(0, 0, {0, 1});
    setAccents(0, 0, {0});
    *processor.normalVelocity = 0;
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(24000, 512);

    // Step 0 is accented and sounds at 127; step 1 uses normal velocity 0 and sends nothing, so
    // the first note runs its full 22050-sample gate.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 127), noteOff(22050, 36)}));
}

TEST_F(Playback, SilentStepLeavesTheSoundingPreviewToItsGate)
{
    setSteps(0, 0, {0});
    *processor.normalVelocity = 0;
    BlockRunner runner(processor, 44100.0);
    // The preview is requested before the transport starts and step 0 at sample 0 is silent; the
    // preview still sends velocity 100 and ends at 1101, as the stopped previews do.
    processor.previewTrack.store(0);
    runner.startTransport(0.0, 120.0);
    runner.run(4096, 512);

    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOff(1101, 36)}));
}

TEST_F(Playback, ChangingTheNoteWhileSoundingStillEndsTheOldNote)
{
    setSteps(0, 0, {0});
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(512);
    // Only the track's note setting changes, mid-note; the note-off at the gate is sent for 36,
    // the note that was started.
    processor.tracks[0].midiNote.store(60);
    runner.run(1024, 512);

    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOff(1102, 36)}));
}

//==============================================================================
TEST_F(Playback, FullRandomnessTossesEveryStepButNeverFillsAnEmptyTrack)
{
    setSteps(0, 1, {0});
    processor.patterns[0].steps[2].store(0xffff);
    // Track 1 plays step 0 only, track 2 every step, track 3 steps 0 and 8 with its random switch
    // off; track 0 has no steps.
    processor.patterns[0].steps[3].store(0x0101);
    *processor.trackRandomEnabled[3] = false;
    *processor.globalRandom = 100.0f;

    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    // 16 × 22050 samples is sixteen beats.
    runner.run(16 * 22050, 4096); // four cycles of the pattern

    EXPECT_TRUE(noteOnTimes(runner, 36).empty()) << "empty track stays silent";

    const auto tossed = noteOnTimes(runner, 37);
    EXPECT_GT(tossed.size(), 8u) << "plays steps that are off";
    // Over 64 step slots track 1's single step would give 4 notes; more than 8 shows off steps
    // being played, fewer than 56 that some are rested.
    EXPECT_LT(tossed.size(), 56u) << "rests on some steps";

    std::set<int> velocities;
    for (const auto& e : runner.eventsOfNote(38))
        if (e.isNoteOn())
            velocities.insert(e.velocity());
    // This test sets no accents, so seeing 127 as well as 100 means the accent is drawn too.
    EXPECT_EQ(velocities, (std::set<int>{100, 127})) << "accent is tossed too";

    // Two steps per pass over four passes give exactly 8, untouched by the full randomness.
    EXPECT_EQ(noteOnTimes(runner, 39).size(), 8u) << "a track with its switch off plays its mask";
}

TEST_F(Playback, RandomVariationChangesFromCycleToCycle)
{
    processor.patterns[0].steps[0].store(0xffff);
    *processor.globalRandom = 50.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.run(8 * 22050, 4096);

    std::set<int64_t> firstCycle, secondCycle;
    for (auto t : noteOnTimes(runner, 36))
        (t < 4 * 22050 ? firstCycle : secondCycle).insert(t % (4 * 22050));
    EXPECT_NE(firstCycle, secondCycle);
}

//==============================================================================
TEST_F(Playback, StoppingEndsSequencerNotesAndClearsThePlayhead)
{
    setSteps(0, 0, {0});
    // Tracks 0 and 4, notes 36 and 40, play step 0 with a 500 ms gate, still sounding when the
    // transport stops.
    setSteps(0, 4, {0});
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(4096);
    // After 4096 samples, still before step 1 at 5513, the playhead and track 0's step both read
    // 0.
    EXPECT_EQ(processor.currentStep.load(), 0);
    EXPECT_EQ(processor.trackStep[0].load(), 0);

    runner.stopTransport();
    runner.runBlock(512);

    // Both notes end on the stopped block's first sample, 4096, long before their gate.
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOn(0, 40, 100),
                                                         noteOff(4096, 36), noteOff(4096, 40)}));
    EXPECT_EQ(processor.currentStep.load(), -1);
    for (const auto& step : processor.trackStep)
        EXPECT_EQ(step.load(), -1);
}

struct TransportCase
{
    const char* name;
    bool hasPosition;
    bool playing;
    std::optional<double> bpm;
    std::optional<double> ppq;
};

class UnusableTransport : public Playback, public ::testing::WithParamInterface<TransportCase>
{
};

TEST_P(UnusableTransport, PlaysNoStepsButStillPreviews)
{
    const auto c = GetParam();
    setSteps(0, 0, {0});
    BlockRunner runner(processor, 44100.0);
    runner.playHead.hasPosition = c.hasPosition;
    runner.playHead.playing = c.playing;
    runner.playHead.bpm = c.bpm;
    runner.playHead.ppq = c.ppq;
    processor.previewTrack.store(1);
    runner.runBlock(512);

    // In each case the preview of track 1 still sounds while step 0 of track 0 does not, and the
    // playhead stays at -1.
    EXPECT_EQ(runner.noteOns(), std::vector<CapturedEvent>{noteOn(0, 37, 100)});
    EXPECT_EQ(processor.currentStep.load(), -1);
}

// Each case spoils one input: no position, not playing, tempo absent, zero, negative or NaN, song
// position absent or infinite.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableTransport,
    ::testing::Values(TransportCase{"NoPosition", false, true, 120.0, 0.0},
                      TransportCase{"NotPlaying", true, false, 120.0, 0.0},
                      TransportCase{"NoTempo", true, true, std::nullopt, 0.0},
                      TransportCase{"ZeroTempo", true, true, 0.0, 0.0},
                      TransportCase{"NegativeTempo", true, true, -10.0, 0.0},
                      TransportCase{"NanTempo", true, true,
                                    std::numeric_limits<double>::quiet_NaN(), 0.0},
                      TransportCase{"NoSongPosition", true, true, 120.0, std::nullopt},
                      TransportCase{"InfiniteSongPosition", true, true, 120.0,
                                    std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, NoPlayHeadOrNoSampleRateMeansStopped)
{
    setSteps(0, 0, {0});
    {
        BlockRunner runner(processor, 44100.0);
        // Removing the play head after the runner is built leaves no transport to read.
        processor.setPlayHead(nullptr);
        runner.runBlock(512);
        EXPECT_TRUE(runner.events.empty());
    }
    {
        // A zero sample rate gives no events even with a running transport.
        BlockRunner runner(processor, 0.0);
        runner.startTransport(0.0, 120.0);
        runner.runBlock(512);
        EXPECT_TRUE(runner.events.empty());
    }
}

struct SixteenthCase
{
    double ppq;
    int currentStep;
};

class SixteenthCounter : public Playback, public ::testing::WithParamInterface<SixteenthCase>
{
};

TEST_P(SixteenthCounter, CurrentStepIsTheSixteenthModuloSixteen)
{
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(GetParam().ppq, 120.0);
    runner.runBlock(1);
    EXPECT_EQ(processor.currentStep.load(), GetParam().currentStep);
}

// The step is floor(ppq × 4) mod 16, kept non-negative: 1.3 gives 5.2 → 5, -0.3 gives -1.2 → -2 →
// 14, and 1e9 + 0.5 gives 4000000002, beyond a 32-bit int, → 2.
INSTANTIATE_TEST_SUITE_P(Positions, SixteenthCounter,
                         ::testing::Values(SixteenthCase{0.0, 0}, SixteenthCase{1.3, 5},
                                           SixteenthCase{3.99, 15}, SixteenthCase{4.0, 0},
                                           SixteenthCase{-0.3, 14}, SixteenthCase{1e9 + 0.5, 2}),
                         [](const auto& info) {
                             // Names use the case index because positions such as 1.3 and -0.3
                             // hold characters GoogleTest names may not contain.
                             return "Case" + std::to_string(info.index) + "Step" +
                                    std::to_string(info.param.currentStep);
                         });

TEST_F(Playback, IncomingMidiPassesThroughAtItsPositions)
{
    setSteps(0, 0, {0});
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);

    juce::MidiBuffer input;
    input.addEvent(juce::MidiMessage::controllerEvent(1, 7, 99), 10);
    input.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 20);
    input.addEvent(juce::MidiMessage::midiClock(), 30);
    // A control change, a note-on and a clock at offsets 10, 20 and 30 must come out unchanged at
    // the same offsets, after the step's own note at 0.
    runner.runBlock(64, input);

    // Raw bytes: 0xb0 is control change and 0x90 note-on, both on channel 1, and 0xf8 is timing
    // clock.
    EXPECT_EQ(runner.events,
              (std::vector<CapturedEvent>{
                  noteOn(0, 36, 100), {10, {0xb0, 7, 99}}, {20, {0x90, 60, 90}}, {30, {0xf8}}}));
}

TEST_F(Playback, OutputAudioIsSilence)
{
    juce::AudioBuffer<float> audio(2, 128);
    audio.applyGain(0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            audio.setSample(ch, i, 0.5f);
    juce::MidiBuffer midi;
    // Sets rate and block size, then prepares, before calling processBlock directly without a
    // BlockRunner.
    processor.setRateAndBufferSizeDetails(44100.0, 128);
    processor.prepareToPlay(44100.0, 128);
    processor.processBlock(audio, midi);
    EXPECT_EQ(audio.getMagnitude(0, 128), 0.0f);
}

TEST_F(Playback, PrepareToPlayForgetsSoundingNotesWithoutSendingAnything)
{
    setSteps(0, 0, {0});
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(512);
    // Preparing again while step 0's 500 ms note sounds must clear the track's active flag and
    // reset the transport bookkeeping: not playing, sixteenth -1, expected ppq 0.
    processor.prepareToPlay(44100.0, 512);
    EXPECT_FALSE(processor.tracks[0].noteActive.load());
    EXPECT_FALSE(processor.getTransportBookkeeping().wasPlaying);
    EXPECT_EQ(processor.getTransportBookkeeping().lastSixteenth, -1);
    EXPECT_EQ(processor.getTransportBookkeeping().expectedPpq, 0.0);
}
} // namespace
