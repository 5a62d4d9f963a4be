/*
 * Checks StandaloneTransport as the engine drives it, one block at a time through beginBlock,
 * getPosition and endBlock, with play, stop, toggle and tempo requests made between blocks or
 * inside an open one. The tests cover tempo clamping, the bar.beat.sixteenth text, landing exactly
 * on grid lines, starting from the top and holding on stop, exact positions however the audio is
 * cut into blocks, and keeping the position across tempo and sample-rate changes. Several tests
 * compare doubles with exact equality, so the transport must form each position by one formula
 * rather than by summing per-block steps.
 */
#include "standalone/StandaloneTransport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

constexpr double kRate = 48000.0;
constexpr int kSixteenthsPerBar = 16;
constexpr int kSixteenthsPerBeat = 4;

// Quarter notes per sample. At 120 bpm and 48000 Hz this is 120 / 2,880,000 = 1/24000, one quarter
// every 24000 samples.
double ppqPerSample(double bpm, double rate)
{
    return bpm / (60.0 * rate);
}

/** Runs one block of the transport the way the engine does and returns what the processor
    would have read in it. */
PositionInfo runBlock(StandaloneTransport& transport, int numSamples, double rate = kRate)
{
    // The position is read while the block is open, as the processor reads it, and reports the
    // block's start. endBlock is what moves the transport on by numSamples.
    transport.beginBlock(rate, numSamples);
    const auto position = transport.getPosition();
    transport.endBlock();
    EXPECT_TRUE(position.hasValue());
    // A missing position is flagged by the expectation above and replaced by an empty
    // PositionInfo, so the test carries on to its own checks.
    return position.orFallback(PositionInfo{});
}

double ppqOf(const PositionInfo& info)
{
    // -1 marks a missing song position, so it cannot be mistaken for the top at 0.
    return info.getPpqPosition().orFallback(-1.0);
}

/** The position text of the k-th sixteenth from the top, in whole numbers. */
std::string textOfSixteenth(int64_t k)
{
    // For example, k = 37 gives bar 37/16+1 = 3, beat (37%16)/4+1 = 2 and sixteenth 37%4+1 = 2, so
    // "3.2.2".
    const int64_t bar = k / kSixteenthsPerBar + 1;
    const int64_t beat = (k % kSixteenthsPerBar) / kSixteenthsPerBeat + 1;
    const int64_t sixteenth = k % kSixteenthsPerBeat + 1;
    return std::to_string(bar) + "." + std::to_string(beat) + "." + std::to_string(sixteenth);
}

//==============================================================================
struct TempoCase
{
    double requested;
    double expected;
};

class StandaloneTransportTempo : public ::testing::TestWithParam<TempoCase>
{
};

// The same request is checked three ways: the static clamp, the stored tempo, and the bpm a
// playing block reports.
TEST_P(StandaloneTransportTempo, IsClampedAndNonFiniteGivesTheDefault)
{
    const auto c = GetParam();
    EXPECT_EQ(StandaloneTransport::clampTempo(c.requested), c.expected);

    StandaloneTransport transport;
    transport.setTempo(c.requested);
    EXPECT_EQ(transport.getTempo(), c.expected);
    transport.play();
    EXPECT_EQ(runBlock(transport, 64).getBpm().orFallback(0.0), c.expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// The cases sit on and just beyond both limits, 20 and 300 bpm. NaN and both infinities fall back
// to the default of 120 instead of being clamped.
INSTANTIATE_TEST_SUITE_P(Standalone, StandaloneTransportTempo,
                         ::testing::Values(TempoCase{133.3, 133.3}, TempoCase{20.0, 20.0},
                                           TempoCase{19.99, 20.0}, TempoCase{0.0, 20.0},
                                           TempoCase{-90.0, 20.0}, TempoCase{300.0, 300.0},
                                           TempoCase{300.01, 300.0}, TempoCase{1.0e9, 300.0},
                                           TempoCase{std::nan(""), 120.0}, TempoCase{kInf, 120.0},
                                           TempoCase{-kInf, 120.0}));

//==============================================================================
struct TextCase
{
    double ppq;
    const char* text;
};

class StandaloneTransportText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(StandaloneTransportText, CountsBarBeatAndSixteenthFromOne)
{
    EXPECT_EQ(StandaloneTransport::positionTextOf(GetParam().ppq), GetParam().text)
        << "ppq " << GetParam().ppq;
}

INSTANTIATE_TEST_SUITE_P(
    Standalone, StandaloneTransportText,
    ::testing::Values(TextCase{0.0, "1.1.1"}, TextCase{0.2, "1.1.1"}, TextCase{0.25, "1.1.2"},
                      TextCase{1.0, "1.2.1"}, TextCase{3.99, "1.4.4"}, TextCase{4.0, "2.1.1"},
                      TextCase{5.25, "2.2.2"}, TextCase{63.75, "16.4.4"},
                      TextCase{400.5, "101.1.3"},
                      // A hair below a grid line is on it; a real sample before it is not.
                      TextCase{4.0 - 1.0e-12, "2.1.1"}, TextCase{0.25 - 1.0e-13, "1.1.2"},
                      TextCase{4.0 - 1.0e-6, "1.4.4"},
                      // Nothing before the top, nothing that is not a number.
                      TextCase{-3.0, "1.1.1"}, TextCase{std::nan(""), "1.1.1"}));

// samplesPerSixteenth must agree with rate and bpm. For example, 48000 * 60 / 120 / 4 = 6000,
// 44100 * 60 / 147 / 4 = 4500 and 96000 * 60 / 300 / 4 = 4800. Each blockSize divides it evenly,
// so some block always begins exactly on the line.
struct GridCase
{
    double rate;
    double bpm;
    int samplesPerSixteenth;
    int blockSize;
};

class StandaloneTransportGrid : public ::testing::TestWithParam<GridCase>
{
};

// Whole sixteenths that fall on samples, reached by adding blocks: the text shows each one
// however the sum of the samples' steps rounds.
TEST_P(StandaloneTransportGrid, TextOnEverySixteenthLineShowsThatSixteenth)
{
    const auto c = GetParam();
    StandaloneTransport transport;
    transport.setTempo(c.bpm);
    transport.play();

    int64_t samples = 0;
    // Checks 512 sixteenths, which is 32 bars.
    for (int64_t k = 0; k < 4 * kSixteenthsPerBar * 8; ++k)
    {
        // Moves on in whole blocks until the next block begins on sixteenth k. With blockSize 6000
        // the loop does not run, because each check block already covers one sixteenth.
        while (samples < k * c.samplesPerSixteenth)
        {
            runBlock(transport, c.blockSize, c.rate);
            samples += c.blockSize;
        }
        // Opens the block that starts on the line, so the text shows that line's position. The
        // block is closed and counted below.
        transport.beginBlock(c.rate, c.blockSize);
        ASSERT_EQ(transport.getPositionText().toStdString(), textOfSixteenth(k))
            << "sixteenth " << k;
        transport.endBlock();
        samples += c.blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Standalone, StandaloneTransportGrid,
                         ::testing::Values(GridCase{48000.0, 120.0, 6000, 1000},
                                           GridCase{48000.0, 120.0, 6000, 6000},
                                           GridCase{44100.0, 147.0, 4500, 750},
                                           GridCase{96000.0, 300.0, 4800, 160}));

//==============================================================================
TEST(StandaloneTransport, PlayStartsFromTheTopAtTheNextBlockAndStopHoldsThePosition)
{
    StandaloneTransport transport;
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_FALSE(runBlock(transport, 256).getIsPlaying());
    EXPECT_EQ(transport.getPositionText(), "1.1.1");

    transport.play();
    EXPECT_TRUE(transport.isPlaying());
    const auto first = runBlock(transport, 256);
    EXPECT_TRUE(first.getIsPlaying());
    EXPECT_EQ(ppqOf(first), 0.0);
    EXPECT_EQ(first.getBarCount().orFallback(-1), 0);
    EXPECT_EQ(first.getPpqPositionOfLastBarStart().orFallback(-1.0), 0.0);
    EXPECT_EQ(first.getBpm().orFallback(0.0), StandaloneTransport::kDefaultTempo);
    const auto metre = first.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{});
    EXPECT_EQ(metre.numerator, 4);
    EXPECT_EQ(metre.denominator, 4);

    // Five bars and a bit in blocks of 256, then the position a host would report.
    constexpr int blocks = 1882;
    // After the first block, 1881 more are run, so `later` starts at 1882 * 256 = 481,792 samples.
    // That is 20.07 quarters, or five bars and a bit.
    for (int i = 1; i < blocks; ++i)
        runBlock(transport, 256);
    const auto later = runBlock(transport, 256);
    const double expectedPpq = (double)blocks * 256 * ppqPerSample(120.0, kRate);
    EXPECT_NEAR(ppqOf(later), expectedPpq, 1.0e-9);
    // 20.07 / 4 gives bar count 5, and the last bar starts at quarter 20.
    EXPECT_EQ(later.getBarCount().orFallback(-1), (int64_t)(expectedPpq / 4.0));
    EXPECT_EQ(later.getPpqPositionOfLastBarStart().orFallback(-1.0),
              4.0 * std::floor(expectedPpq / 4.0));
    // The sample count includes the stopped block run before play, 1883 blocks in all. Time in
    // samples therefore keeps running while the song position restarts from the top.
    EXPECT_EQ(later.getTimeInSamples().orFallback(-1), (int64_t)(blocks + 1) * 256);

    transport.stop();
    EXPECT_FALSE(transport.isPlaying());
    const auto stopped = runBlock(transport, 256);
    EXPECT_FALSE(stopped.getIsPlaying());
    const double heldPpq = ppqOf(stopped);
    // The stop takes effect at this block, after `later`'s block has moved the position on by 256
    // samples. The held position is where this block starts.
    EXPECT_NEAR(heldPpq, expectedPpq + 256 * ppqPerSample(120.0, kRate), 1.0e-9);
    // While stopped, even a 1000-sample block leaves the position where it is.
    EXPECT_EQ(ppqOf(runBlock(transport, 1000)), heldPpq);
    EXPECT_EQ(transport.getPpqPosition(), heldPpq);

    transport.play();
    EXPECT_EQ(ppqOf(runBlock(transport, 256)), 0.0);
    EXPECT_EQ(transport.getPositionText(), "1.1.1");
}

TEST(StandaloneTransport, StopAndPlayBeforeTheNextBlockStillStartFromTheTop)
{
    StandaloneTransport transport;
    transport.play();
    for (int i = 0; i < 100; ++i)
        runBlock(transport, 512);

    transport.stop();
    transport.play();
    // The stop and play both come before this block, and the play still restarts the song position
    // at 0.
    const auto restarted = runBlock(transport, 512);
    EXPECT_TRUE(restarted.getIsPlaying());
    EXPECT_EQ(ppqOf(restarted), 0.0);

    // A play while playing goes on where it is.
    transport.play();
    // This play comes while already rolling, so it does not reset: the block reports one
    // 512-sample block further on.
    EXPECT_EQ(ppqOf(runBlock(transport, 512)), 512 * ppqPerSample(120.0, kRate));
}

TEST(StandaloneTransport, ToggleStopsWhenPlayingAndStartsFromTheTopOtherwise)
{
    StandaloneTransport transport;
    transport.togglePlay();
    EXPECT_TRUE(transport.isPlaying());
    for (int i = 0; i < 50; ++i)
        runBlock(transport, 128);
    transport.togglePlay();
    EXPECT_FALSE(transport.isPlaying());
    EXPECT_FALSE(runBlock(transport, 128).getIsPlaying());
    transport.togglePlay();
    // The last three toggles go start, stop, start, so the transport ends up playing from the top.
    transport.togglePlay();
    transport.togglePlay();
    EXPECT_EQ(ppqOf(runBlock(transport, 128)), 0.0);
}

// However the audio is cut into blocks, a position is the anchor plus whole samples at one
// step: the same double, not a sum of per-block steps.
TEST(StandaloneTransport, PositionIsExactToTheSampleHoweverBlocksAreCut)
{
    StandaloneTransport byOddBlocks;
    StandaloneTransport byOneBlock;
    byOddBlocks.setTempo(137.0);
    byOneBlock.setTempo(137.0);
    byOddBlocks.play();
    byOneBlock.play();

    int64_t samples = 0;
    // One round is 1+7+1000+333+4096+2+511 = 5950 samples, so 40 rounds make 238,000 samples, the
    // same length as byOneBlock's single block.
    const int sizes[] = {1, 7, 1000, 333, 4096, 2, 511};
    for (int round = 0; round < 40; ++round)
        for (int size : sizes)
        {
            runBlock(byOddBlocks, size, 44100.0);
            samples += size;
        }
    runBlock(byOneBlock, (int)samples, 44100.0);

    const double expected = (double)samples * ppqPerSample(137.0, 44100.0);
    // Exact equality holds only if the position is computed as samples since the anchor times one
    // step. A sum of 280 per-block steps would round differently.
    EXPECT_EQ(ppqOf(runBlock(byOddBlocks, 64, 44100.0)), expected);
    EXPECT_EQ(ppqOf(runBlock(byOneBlock, 64, 44100.0)), expected);
}

TEST(StandaloneTransport, TempoChangeKeepsThePositionAndAppliesFromTheNextBlock)
{
    StandaloneTransport transport;
    transport.play();
    for (int i = 0; i < 70; ++i)
        runBlock(transport, 300);

    transport.beginBlock(kRate, 300);
    const double beforePpq = ppqOf(*transport.getPosition());
    // This tempo request comes while the block is open, so the block keeps reporting 120.
    transport.setTempo(90.0);
    EXPECT_EQ(transport.getPosition()->getBpm().orFallback(0.0), 120.0)
        << "a block keeps the tempo it began with";
    transport.endBlock();

    // Exactly where a rolling 120 bpm transport would be, by the same formula the processor
    // uses for the position it expects; from there on at 90 bpm.
    const double changePpq = 21300 * ppqPerSample(120.0, kRate);
    EXPECT_EQ(beforePpq, 21000 * ppqPerSample(120.0, kRate));
    const auto changed = runBlock(transport, 300);
    EXPECT_EQ(ppqOf(changed), changePpq);
    EXPECT_EQ(changed.getBpm().orFallback(0.0), 90.0);
    EXPECT_EQ(ppqOf(runBlock(transport, 300)), changePpq + 300 * ppqPerSample(90.0, kRate));
    EXPECT_EQ(ppqOf(runBlock(transport, 300)), changePpq + 600 * ppqPerSample(90.0, kRate));

    // The next start is from the top again, not from where the tempo changed.
    transport.stop();
    runBlock(transport, 300);
    transport.play();
    const auto restarted = runBlock(transport, 300);
    EXPECT_EQ(ppqOf(restarted), 0.0);
    // The tempo set earlier survives the stop and the restart.
    EXPECT_EQ(restarted.getBpm().orFallback(0.0), 90.0);
}

TEST(StandaloneTransport, TempoSetWhileStoppedIsTheTempoOfTheNextStart)
{
    StandaloneTransport transport;
    runBlock(transport, 512);
    // The transport is stopped here, so the new tempo only takes effect once play starts.
    transport.setTempo(200.0);
    runBlock(transport, 512);
    transport.play();
    const auto first = runBlock(transport, 512);
    EXPECT_EQ(ppqOf(first), 0.0);
    EXPECT_EQ(first.getBpm().orFallback(0.0), 200.0);
    EXPECT_EQ(ppqOf(runBlock(transport, 512)), 512 * ppqPerSample(200.0, kRate));
}

TEST(StandaloneTransport, SampleRateChangeKeepsThePosition)
{
    StandaloneTransport transport;
    transport.play();
    for (int i = 0; i < 10; ++i)
        runBlock(transport, 480, 48000.0);
    // 4800 samples at 48 kHz is 0.2 quarters. The first 44.1 kHz block starts there without
    // rescaling, and later blocks step at the new rate.
    const double changePpq = 4800 * ppqPerSample(120.0, 48000.0);
    EXPECT_EQ(ppqOf(runBlock(transport, 441, 44100.0)), changePpq);
    EXPECT_EQ(ppqOf(runBlock(transport, 441, 44100.0)),
              changePpq + 441 * ppqPerSample(120.0, 44100.0));
}
} // namespace
