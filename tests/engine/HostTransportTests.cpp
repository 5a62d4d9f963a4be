#include "support/HostLikePlayHead.h"
#include "support/PerSampleProcessor.h"
#include "support/SequencerFixture.h"

#include <cmath>

namespace
{
using namespace plinkrow::test;
using Processor = PlinkrowAudioProcessor;
using PositionInfo = juce::AudioPlayHead::PositionInfo;
using Style = HostLikePlayHead::Style;

constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr double kSamplesPerQuarter = kRate * 60.0 / kBpm;

/** A groove with swing, accents, a short track and a gate longer than some blocks, so that
    continuity across blocks shows in every kind of event. */
void writeGroove(Processor& p)
{
    for (auto& pattern : p.patterns)
        pattern.reset();
    for (int t = 0; t < Processor::numTracks; ++t)
        p.tracks[(size_t)t].midiNote.store(36 + t);
    p.patterns[0].steps[0].store(0x1111u);
    p.patterns[0].steps[1].store(0x1010u);
    p.patterns[0].steps[2].store(0xffffu);
    p.patterns[0].accents[2].store(0x8888u);
    p.patterns[0].steps[3].store(0x0015u);
    p.patterns[0].length[3].store(5);
    *p.globalSwing = 62.0f;
    *p.gateMs = 30.0f;
}

/** Start at 0, roll, locate mid-bar off the step grid while rolling, roll, stop, start again
    from another place. The places fall on whole frames and on 1/1920 of a quarter note, so
    every host style can report them exactly. */
void playSession(BlockRunner& runner, int blockSize)
{
    runner.startTransport(0.0, kBpm);
    runner.run((int64_t)(4.3 * kSamplesPerQuarter), blockSize);
    runner.jumpTo(5.3);
    runner.run((int64_t)(3.0 * kSamplesPerQuarter), blockSize);
    runner.stopTransport();
    runner.run(4 * blockSize, blockSize);
    runner.playHead.playing = true;
    runner.jumpTo(9.0);
    runner.run((int64_t)(2.0 * kSamplesPerQuarter), blockSize);
}

std::vector<CapturedEvent> playWithExactHost(int blockSize)
{
    Processor p;
    writeGroove(p);
    BlockRunner runner(p, kRate);
    playSession(runner, blockSize);
    return runner.events;
}

struct HostCase
{
    const char* name;
    Style style;
    int blockSize;
};

class EveryHostPlaysTheSame : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(EveryHostPlaysTheSame, AsAnExactHostWould)
{
    const auto& c = GetParam();
    const auto expected = playWithExactHost(c.blockSize);

    auto p = HostLikePlayHead::makeProcessor(c.style);
    writeGroove(*p);
    BlockRunner runner(*p, kRate);
    HostLikePlayHead host(runner, c.style);
    playSession(runner, c.blockSize);

    ASSERT_GT(expected.size(), 60u);
    EXPECT_EQ(runner.events.size(), expected.size());
    for (size_t i = 0; i < std::min(runner.events.size(), expected.size()); ++i)
        ASSERT_EQ(runner.events[i], expected[i]) << "event " << i;
}

std::vector<HostCase> hostCases()
{
    std::vector<HostCase> cases;
    const std::pair<const char*, Style> styles[] = {{"ArdourLv2", Style::lv2NewsEveryBlock},
                                                    {"JalvLv2", Style::lv2NewsOnChange},
                                                    {"ArdourVst3Rounding", Style::roundedTo1920},
                                                    {"Jitter", Style::jitter}};
    for (const auto& [name, style] : styles)
        for (int blockSize : {64, 256, 1000, 4096})
            cases.push_back({name, style, blockSize});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Hosts, EveryHostPlaysTheSame, ::testing::ValuesIn(hostCases()),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" +
                                    std::to_string(info.param.blockSize);
                         });

//==============================================================================
// How far a block start may sit from where the previous block ended before it is a locate.

struct OffsetCase
{
    double offsetSamples;
    bool isLocate;
};

class BlockStartOffset : public SequencerFixture<>, public ::testing::WithParamInterface<OffsetCase>
{
};

TEST_P(BlockStartOffset, ContinuesWithinHostRoundingAndJumpsBeyond)
{
    const auto& c = GetParam();
    setSteps(0, 0, {0});
    *processor.gateMs = 500.0f;
    BlockRunner runner(processor, kRate);
    runner.startTransport(0.0, kBpm);
    runner.runBlock(1024);
    runner.jumpTo((1024.0 + c.offsetSamples) / kSamplesPerQuarter);
    runner.runBlock(1024);

    std::vector<CapturedEvent> expected{noteOn(0, 36, 100)};
    if (c.isLocate)
        expected.insert(expected.end(), {noteOff(1024, 36), noteOn(1024, 36, 100)});
    EXPECT_EQ(runner.events, expected) << "offset " << c.offsetSamples << " samples";
}

// At 120 bpm and 48 kHz, 1/480 of a quarter note is 50 samples.
INSTANTIATE_TEST_SUITE_P(Offsets, BlockStartOffset,
                         ::testing::Values(OffsetCase{3.0, false}, OffsetCase{-3.0, false},
                                           OffsetCase{12.5, false}, OffsetCase{-12.5, false},
                                           OffsetCase{49.0, false}, OffsetCase{-49.0, false},
                                           OffsetCase{52.0, true}, OffsetCase{-52.0, true},
                                           OffsetCase{600.0, true}));

//==============================================================================
// A host whose tempo ramps reports positions that run away from a constant-tempo prediction;
// following it must neither repeat nor drop a step.

void playOnlyTrackOneOnEveryStep(Processor& p)
{
    for (auto& pattern : p.patterns)
        pattern.reset();
    p.patterns[0].steps[0].store(0xffffu);
    p.tracks[0].midiNote.store(36);
}

class RampingHost : public ::testing::TestWithParam<int>
{
};

template <typename ProcessorType>
std::vector<CapturedEvent> playRamp(int blockSize, double fromBpm, double toBpm)
{
    ProcessorType p;
    playOnlyTrackOneOnEveryStep(p);

    BlockRunner runner(p, kRate);
    runner.playHead.playing = true;
    const int64_t total = (int64_t)(8.0 * kRate);
    double ppq = 0.0;
    for (int64_t done = 0; done < total; done += blockSize)
    {
        const double bpm = fromBpm + (toBpm - fromBpm) * (double)done / (double)total;
        runner.playHead.bpm = bpm;
        runner.playHead.ppq = ppq;
        runner.runBlock(blockSize);
        // The host's position integrates the tempo it ramps within the block.
        const double endBpm = fromBpm + (toBpm - fromBpm) * (double)(done + blockSize) / total;
        ppq += blockSize * (bpm + endBpm) / 2.0 / (kRate * 60.0);
    }
    return runner.events;
}

TEST_P(RampingHost, EverySixteenthPlaysOnce)
{
    const int blockSize = GetParam();
    for (auto [from, to] : {std::pair{120.0, 160.0}, std::pair{160.0, 110.0}})
    {
        const auto events = playRamp<Processor>(blockSize, from, to);
        std::vector<int64_t> onsets;
        for (const auto& e : events)
            if (e.isNoteOn())
                onsets.push_back(e.sample);

        // 8 s from `from` to `to` bpm covers (from + to) / 2 * 8 / 60 quarter notes.
        const double quarters = (from + to) / 2.0 * 8.0 / 60.0;
        EXPECT_NEAR((double)onsets.size(), std::ceil(quarters * 4.0), 1.0) << from << "->" << to;
        const double shortestSixteenth = kRate * 60.0 / std::max(from, to) / 4.0;
        for (size_t i = 1; i < onsets.size(); ++i)
            ASSERT_GT((double)(onsets[i] - onsets[i - 1]), 0.9 * shortestSixteenth)
                << "note-ons " << i - 1 << " and " << i << ", " << from << "->" << to;

        EXPECT_EQ(events, playRamp<PerSampleProcessor>(blockSize, from, to));
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, RampingHost, ::testing::Values(64, 256, 1024, 4096));

// Blocks of 1005 samples at 120 bpm, 48 kHz (a step every 6000 samples); the host reports each
// block start 10 samples earlier than the previous block's end, a drift it keeps up with itself.
// The sixth block start is the first beyond the rounding allowance: the host is then 60 samples
// behind, before the step that already played at sample 6000. Following it, the next step comes
// where the host reaches it.
TEST(DriftingHost, FollowedBackwardsWithoutReplayingAStep)
{
    Processor p;
    playOnlyTrackOneOnEveryStep(p);

    BlockRunner runner(p, kRate);
    runner.playHead.playing = true;
    constexpr int kBlock = 1005;
    constexpr int kDrift = 10;
    for (int k = 0; k < 14; ++k)
    {
        runner.playHead.ppq = (double)(k * (kBlock - kDrift)) / kSamplesPerQuarter;
        runner.runBlock(kBlock);
    }

    // Followed at block 6 (host 60 samples behind) and again at block 12 (120 behind): the host
    // reaches 12000 at sample 12120.
    EXPECT_EQ(runner.noteOns(),
              (std::vector<CapturedEvent>{noteOn(0, 36, 100), noteOn(6000, 36, 100),
                                          noteOn(12120, 36, 100)}));
}

/** Pattern 1 plays track 0 on every step and waits in the queue for the next beat. */
void queuePatternOneForTheNextBeat(Processor& p)
{
    for (auto& pattern : p.patterns)
        pattern.reset();
    p.patterns[1].steps[0].store(0xffffu);
    p.tracks[0].midiNote.store(36);
    p.patternChangeQuantisation.store(PatternChangeQuantisation::NextBeat);
    p.queuedPattern.store(1);
}

// The host runs 10 samples ahead of the previous block's end every block; at the sixth block it
// is followed 60 samples forward, across the beat line. The change still happens there.
TEST(DriftingHost, FollowedForwardsAcrossABeatLineStillChangesPattern)
{
    for (int drift : {0, 10})
    {
        Processor p;
        queuePatternOneForTheNextBeat(p);
        BlockRunner runner(p, kRate);
        runner.playHead.playing = true;
        constexpr int kBlock = 1005;
        const double start = kSamplesPerQuarter - 6060.0;
        for (int k = 0; k < 30; ++k)
        {
            runner.playHead.ppq = (start + k * (kBlock + drift)) / kSamplesPerQuarter;
            runner.runBlock(kBlock);
        }
        const auto ons = runner.noteOns();
        ASSERT_FALSE(ons.empty());
        EXPECT_EQ(ons.front().sample, drift == 0 ? 6060 : 6030) << "drift " << drift;
    }
}

// The tempo falls to a quarter between blocks, and the beat line lies between the last sample
// of one block and the first of the next.
TEST(DriftingHost, SlowerTempoBetweenBlocksStillChangesPatternAtTheBeat)
{
    Processor p;
    queuePatternOneForTheNextBeat(p);
    BlockRunner runner(p, kRate);
    runner.playHead.playing = true;
    runner.playHead.bpm = 120.0;
    runner.playHead.ppq = 1.0 - 999.5 / kSamplesPerQuarter;
    runner.runBlock(1000);
    runner.playHead.bpm = 30.0;
    for (int k = 0; k < 10; ++k)
    {
        runner.playHead.ppq = 1.0 + 0.5 / kSamplesPerQuarter + k * 1000.0 / 96000.0;
        runner.runBlock(1000);
    }
    const auto ons = runner.noteOns();
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons.front().sample, 1000);
}

// Random sessions with a host that drifts beyond the allowance, changes tempo and queues
// patterns: the computed walk must still match the per-sample walk event for event.
std::vector<CapturedEvent> playDriftingSession(Processor& p, uint32_t seed, int& lastStep)
{
    juce::Random random((juce::int64)seed);
    auto between = [&](int low, int high) { return low + random.nextInt(high - low + 1); };
    for (auto& pattern : p.patterns)
    {
        pattern.reset();
        pattern.division.store(between(0, 4));
        for (int t = 0; t < Processor::numTracks; ++t)
        {
            pattern.steps[(size_t)t].store((uint32_t)between(0, 0xffff));
            pattern.length[(size_t)t].store(between(1, 16));
        }
    }
    for (int t = 0; t < Processor::numTracks; ++t)
        p.tracks[(size_t)t].midiNote.store(30 + t);
    *p.gateMs = (float)between(1, 200);
    *p.globalSwing = (float)between(50, 75);
    p.patternChangeQuantisation.store(between(0, 2));

    BlockRunner runner(p, kRate, 2048);
    runner.playHead.playing = true;
    double bpm = 60.0 + random.nextDouble() * 140.0;
    double hostPpq = -1.0 + random.nextDouble() * 5.0;
    for (int k = 0; k < 400; ++k)
    {
        const int n = between(1, 2048);
        runner.playHead.bpm = bpm;
        runner.playHead.ppq = hostPpq;
        if (between(0, 30) == 0)
            p.queuedPattern.store(between(0, 15));
        runner.runBlock(n);
        const double drift = between(0, 3) == 0 ? random.nextDouble() * 240.0 - 120.0 : 0.0;
        hostPpq += (n + drift) * bpm / (kRate * 60.0);
        if (between(0, 10) == 0)
            bpm = juce::jlimit(30.0, 300.0, bpm - 20.0 + random.nextDouble() * 40.0);
    }
    lastStep = p.currentStep.load();
    return runner.events;
}

TEST(DriftingHost, ComputedWalkMatchesThePerSampleWalk)
{
    for (uint32_t seed = 1; seed <= 30; ++seed)
    {
        Processor fast;
        PerSampleProcessor reference;
        int fastStep = 0, referenceStep = 0;
        const auto expected = playDriftingSession(reference, seed, referenceStep);
        ASSERT_EQ(playDriftingSession(fast, seed, fastStep), expected) << "seed " << seed;
        EXPECT_EQ(fastStep, referenceStep) << "seed " << seed;
    }
}

//==============================================================================
// The follower on its own, block by block.

PositionInfo news(bool playing, std::optional<int64_t> frame, std::optional<int64_t> bar = {},
                  std::optional<double> bpm = kBpm)
{
    PositionInfo info;
    info.setIsPlaying(playing);
    if (bpm)
        info.setBpm(*bpm);
    if (frame)
        info.setTimeInSamples(*frame);
    if (bar)
    {
        info.setBarCount(*bar);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    }
    return info;
}

TEST(HostTransportFollower, SaysNothingUntilTheHostHasSpoken)
{
    HostTransportFollower follower;
    EXPECT_FALSE(follower.follow({}, 512, kRate).hasValue());
    EXPECT_FALSE(follower.follow({}, 512, kRate).hasValue());
}

TEST(HostTransportFollower, AdvancesBetweenNewsAtTheTempoOfThePreviousBlock)
{
    HostTransportFollower follower;
    auto block = follower.follow(news(true, 0, 0), 1000, kRate);
    ASSERT_TRUE(block.hasValue());
    EXPECT_EQ(*block->getPpqPosition(), 0.0);

    block = follower.follow({}, 1000, kRate);
    EXPECT_TRUE(block->getIsPlaying());
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 1000.0 / kSamplesPerQuarter);

    // The frame continues; the new tempo applies from this block on.
    block = follower.follow(news(true, 2000, 0, 240.0), 1000, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 2000.0 / kSamplesPerQuarter);
    EXPECT_EQ(*block->getBpm(), 240.0);
    block = follower.follow({}, 1000, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 2000.0 / kSamplesPerQuarter + 1000.0 / 12000.0);
}

TEST(HostTransportFollower, StandsStillWhileStoppedAndResumesWhereItStopped)
{
    HostTransportFollower follower;
    follower.follow(news(true, 0, 0), 6000, kRate);
    auto block = follower.follow(news(false, 6000, 0), 6000, kRate);
    EXPECT_FALSE(block->getIsPlaying());
    block = follower.follow({}, 6000, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 0.25);
    block = follower.follow(news(true, 6000, 0), 6000, kRate);
    EXPECT_TRUE(block->getIsPlaying());
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 0.25);
}

struct DerivationCase
{
    const char* name;
    std::optional<double> ppqFromWrapper;
    int64_t frame;
    std::optional<int64_t> bar;
    std::optional<double> bpm;
    std::optional<double> expectedPpq;
};

class FollowerDerivation : public ::testing::TestWithParam<DerivationCase>
{
};

TEST_P(FollowerDerivation, AfterALocate)
{
    const auto& c = GetParam();
    HostTransportFollower follower;
    follower.follow(news(true, 0, 0), 512, kRate);

    auto located = news(true, c.frame, c.bar, c.bpm);
    if (c.ppqFromWrapper)
        located.setPpqPosition(*c.ppqFromWrapper);
    const auto block = follower.follow(located, 512, kRate);
    ASSERT_TRUE(block.hasValue());
    if (c.expectedPpq)
        EXPECT_DOUBLE_EQ(block->getPpqPosition().orFallback(-1.0), *c.expectedPpq);
    else
        EXPECT_FALSE(block->getPpqPosition().hasValue());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowerDerivation,
    ::testing::Values(
        // A quarter-note position from the wrapper wins over everything else.
        DerivationCase{"WrapperPosition", 7.5, 24000, 0, kBpm, 7.5},
        // From the frame at the tempo: frame 127200 is 5.3 quarter notes, inside bar 1.
        DerivationCase{"FromFrame", {}, 127200, 1, kBpm, 5.3},
        DerivationCase{"FromFrameWithoutBar", {}, 127200, {}, kBpm, 5.3},
        // A tempo map earlier in the session: the frame says bar 1, the host says bar 6.
        DerivationCase{"BarDisagreesWithFrame", {}, 127200, 6, kBpm, 24.0},
        // The tempo of earlier news is kept when this one has none.
        DerivationCase{"TempoFromEarlierNews", {}, 48000, 0, {}, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The only tempo of the session changed while stopped: the frame is where it was, but the host
// now names another bar, so the position is derived again.
TEST(HostTransportFollower, ReDerivesWhenTheNamedBarNoLongerHoldsTheKeptPosition)
{
    HostTransportFollower follower;
    auto block = follower.follow(news(false, 120000, 1), 512, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 5.0);
    block = follower.follow(news(false, 120000, 0, 60.0), 512, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 2.5);
    block = follower.follow(news(true, 120000, 0, 60.0), 512, kRate);
    EXPECT_DOUBLE_EQ(*block->getPpqPosition(), 2.5);

    // Right at a bar line, rounding does not count as leaving the bar.
    HostTransportFollower atBarLine;
    atBarLine.follow(news(true, 0, 0), 24000 * 4 - 1, kRate);
    block = atBarLine.follow(news(true, 24000 * 4 - 1, 1), 512, kRate);
    EXPECT_NEAR(*block->getPpqPosition(), 4.0 - 1.0 / 24000.0, 1e-12);
}

TEST(HostTransportFollower, BeatsFromTheWrapperCountInTheBeatUnit)
{
    HostTransportFollower follower;
    auto sixEight = news(true, 0);
    sixEight.setTimeSignature(juce::AudioPlayHead::TimeSignature{6, 8});
    sixEight.setPpqPosition(3.0);
    EXPECT_DOUBLE_EQ(*follower.follow(sixEight, 512, kRate)->getPpqPosition(), 1.5);
}

TEST(HostTransportFollower, WithoutTempoOrBarThereIsNoPosition)
{
    HostTransportFollower follower;
    const auto block = follower.follow(news(true, 4800, {}, {}), 512, kRate);
    ASSERT_TRUE(block.hasValue());
    EXPECT_FALSE(block->getPpqPosition().hasValue());
}

//==============================================================================

TEST(HostPlaying, IsPublishedOncePerBlockForTheMessageThread)
{
    Processor p;
    BlockRunner runner(p, kRate);
    EXPECT_FALSE(p.isHostPlaying());

    runner.startTransport(0.0, kBpm);
    EXPECT_FALSE(p.isHostPlaying()) << "no block has seen the transport yet";
    runner.runBlock(512);
    EXPECT_TRUE(p.isHostPlaying());

    runner.stopTransport();
    EXPECT_TRUE(p.isHostPlaying()) << "the play head is not read outside a block";
    runner.runBlock(512);
    EXPECT_FALSE(p.isHostPlaying());
}

TEST(HostPlaying, EndsWhenTheHostReleasesOrPreparesThePlugIn)
{
    for (bool prepareAgain : {false, true})
    {
        Processor p;
        BlockRunner runner(p, kRate);
        runner.startTransport(0.0, kBpm);
        runner.runBlock(512);
        ASSERT_TRUE(p.isHostPlaying());
        if (prepareAgain)
            p.prepareToPlay(44100.0, 512);
        else
            p.releaseResources();
        EXPECT_FALSE(p.isHostPlaying());
    }
}

TEST(HostPlaying, FollowsLv2NewsThatArrivesOnlyOnChange)
{
    auto p = HostLikePlayHead::makeProcessor(Style::lv2NewsOnChange);
    BlockRunner runner(*p, kRate);
    HostLikePlayHead host(runner, Style::lv2NewsOnChange);
    runner.startTransport(0.0, kBpm);
    runner.run(8 * 512, 512);
    EXPECT_TRUE(p->isHostPlaying());
    EXPECT_FALSE(runner.noteOns().empty());
}
} // namespace
