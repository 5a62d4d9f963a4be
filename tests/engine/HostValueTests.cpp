#include "support/SequencerFixture.h"

#include "model/SequencerFacts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

// Whatever tempo, position or block size a host reports, a block's events stay inside it, in
// time order and few, every note-on is followed by its note-off before the note sounds again,
// and values that mean nothing play as no transport at all.
namespace
{
using namespace plinkrow::test;

constexpr double kRate = 48000.0;
constexpr int kLargestBlock = 4096;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr int kFinestDivision = PlinkrowModel::kNumDivisions - 1;
constexpr int kNumTracks = PlinkrowModel::kNumTracks;

// The most a block can hold once the tempo is capped: per track a note-on and a note-off for
// every step that fits in the block at the fastest tempo and finest division, one more step
// for each edge of the block, and at the start a preview with its retrigger and the
// note-offs of a locate. A track never steps twice at one sample, whatever the sample rate.
size_t mostEventsInABlockOf(int numSamples, double sampleRate)
{
    const int finestStepsPerBeat = PlinkrowModel::divisionStepsPerBeat[kFinestDivision];
    const double samplesPerStep =
        sampleRate * 60.0 / PlinkrowModel::kMaxTempoBpm / finestStepsPerBeat;
    const double stepsThatFit = std::floor(numSamples / samplesPerStep) + 2;
    const auto stepsPerTrack = (size_t)std::min(stepsThatFit, (double)numSamples);
    return 2 * kNumTracks * stepsPerTrack + 2 * kNumTracks + 2;
}

// Every step and accent of every track on, the finest division, the shortest gate and swing
// on half of the tracks: the most events any tempo can produce.
class HostValues : public SequencerFixture<>
{
protected:
    HostValues()
    {
        for (auto& pattern : processor.patterns)
        {
            for (int t = 0; t < kNumTracks; ++t)
            {
                pattern.steps[(size_t)t].store(PlinkrowModel::kStepMask);
                pattern.accents[(size_t)t].store(PlinkrowModel::kStepMask);
            }
            pattern.division.store(kFinestDivision);
        }
        *processor.gateMs = 1.0f;
        *processor.globalSwing = 75.0f;
        for (int t = 0; t < kNumTracks; t += 2)
            *processor.trackSwingEnabled[(size_t)t] = true;

        processor.setPlayHead(&head);
        processor.setRateAndBufferSizeDetails(kRate, kLargestBlock);
        processor.prepareToPlay(kRate, kLargestBlock);
        midi.ensureSize(1024 * 1024);
    }

    ~HostValues() override { processor.setPlayHead(nullptr); }

    void processBlock(int numSamples)
    {
        juce::AudioBuffer<float> audio(2, numSamples);
        midi.clear();
        processor.processBlock(audio, midi);
    }

    /** Plays one block and checks what must hold of any block. */
    void playBlock(int numSamples)
    {
        processBlock(numSamples);

        size_t count = 0;
        int previousSample = 0;
        for (const auto metadata : midi)
        {
            ++count;
            EXPECT_GE(metadata.samplePosition, previousSample) << "events out of time order";
            EXPECT_LT(metadata.samplePosition, numSamples) << "event after the block";
            previousSample = metadata.samplePosition;
            followNote(metadata.getMessage());
        }
        EXPECT_GE(midi.getFirstEventTime(), 0) << "event before the block";
        EXPECT_LE(count, mostEventsInABlockOf(numSamples, rate));
    }

    void playSaneBlocks(int count)
    {
        for (int block = 0; block < count; ++block)
        {
            head.playing = true;
            head.bpm = 120.0;
            head.ppq = block * kLargestBlock * 120.0 / (kRate * 60.0);
            playBlock(kLargestBlock);
        }
    }

    void expectNoNoteSounding() const
    {
        for (int note = 0; note < PlinkrowModel::kNumMidiNotes; ++note)
            EXPECT_FALSE(sounding[(size_t)note]) << "note " << note << " never ended";
    }

    void setSampleRate(double sampleRate)
    {
        rate = sampleRate;
        processor.setRateAndBufferSizeDetails(rate, kLargestBlock);
    }

    ScriptedPlayHead head;
    juce::MidiBuffer midi;
    double rate = kRate;

private:
    void followNote(const juce::MidiMessage& message)
    {
        auto& isOn = sounding[(size_t)message.getNoteNumber()];
        if (message.isNoteOn())
        {
            EXPECT_FALSE(isOn) << "second note-on of " << message.getNoteNumber();
            isOn = true;
        }
        else if (message.isNoteOff())
        {
            EXPECT_TRUE(isOn) << "note-off of a silent note " << message.getNoteNumber();
            isOn = false;
        }
    }

    std::array<bool, PlinkrowModel::kNumMidiNotes> sounding{};
};

struct AbsurdCase
{
    const char* name;
    double bpm;
    double ppq;
    double sampleRate = kRate;
};

class AbsurdHostValues : public HostValues, public ::testing::WithParamInterface<AbsurdCase>
{
};

// Sane playback first, so that notes are sounding when the absurd values arrive; then blocks
// of the largest, the smallest and an odd size with the position moving at the host's own
// tempo (or standing where it cannot move); then a stop.
TEST_P(AbsurdHostValues, BlocksStayBoundedInOrderAndEveryNoteEnds)
{
    const auto c = GetParam();
    playSaneBlocks(2);
    setSampleRate(c.sampleRate);

    const std::array<int, 6> blockSizes{kLargestBlock, 1, 1021, kLargestBlock, 64, kLargestBlock};
    double ppq = c.ppq;
    for (const int numSamples : blockSizes)
    {
        head.playing = true;
        head.bpm = c.bpm;
        head.ppq = ppq;
        playBlock(numSamples);
        const double next = ppq + numSamples * c.bpm / (c.sampleRate * 60.0);
        if (std::isfinite(next))
            ppq = next;
    }

    head.playing = false;
    playBlock(kLargestBlock);
    expectNoNoteSounding();
}

INSTANTIATE_TEST_SUITE_P(
    TemposAndPositions, AbsurdHostValues,
    ::testing::Values(AbsurdCase{"AtTheTempoCap", PlinkrowModel::kMaxTempoBpm, 0.0},
                      AbsurdCase{"JustAboveTheCap", PlinkrowModel::kMaxTempoBpm + 1e-9, 0.0},
                      AbsurdCase{"Bpm48000", 48000.0, 0.0}, AbsurdCase{"BpmMillion", 1.0e6, 0.0},
                      AbsurdCase{"BpmBillion", 1.0e9, 0.0}, AbsurdCase{"LargestBpm", kLargest, 0.0},
                      AbsurdCase{"SmallestBpm", std::numeric_limits<double>::denorm_min(), 0.0},
                      AbsurdCase{"NanBpm", kNaN, 0.0}, AbsurdCase{"InfiniteBpm", kInfinity, 0.0},
                      AbsurdCase{"NegativeInfiniteBpm", -kInfinity, 0.0},
                      AbsurdCase{"NegativeBpm", -120.0, 0.0}, AbsurdCase{"ZeroBpm", 0.0, 0.0},
                      AbsurdCase{"NanPosition", 120.0, kNaN},
                      AbsurdCase{"InfinitePosition", 120.0, kInfinity},
                      AbsurdCase{"NegativeInfinitePosition", 120.0, -kInfinity},
                      AbsurdCase{"LargestPosition", 120.0, kLargest},
                      AbsurdCase{"LowestPosition", 120.0, -kLargest},
                      AbsurdCase{"HugePositionFastTempo", 48000.0, 1.0e300},
                      AbsurdCase{"PositionWhereSamplesVanish", 120.0, 1.0e15},
                      AbsurdCase{"PositionBeyondInt64", 120.0, 1.0e19},
                      AbsurdCase{"NegativePosition", 120.0, -1.0e6},
                      AbsurdCase{"HugeNegativePositionFastTempo", 1.0e6, -1.0e18},
                      AbsurdCase{"OneHertz", 120.0, 0.0, 1.0},
                      AbsurdCase{"SampleRateThatOverflowsThePosition", 120.0, 1.0e300, 1.0e-305},
                      AbsurdCase{"SmallestSampleRate", 1.0e9, 0.0,
                                 std::numeric_limits<double>::denorm_min()}),
    [](const auto& info) { return std::string(info.param.name); });

// A tempo above the cap plays exactly what the cap plays.
TEST_F(HostValues, TempoAboveTheCapPlaysAsTheCap)
{
    auto eventsAt = [this](double bpm)
    {
        processor.prepareToPlay(kRate, kLargestBlock);
        head.playing = true;
        head.bpm = bpm;
        head.ppq = 0.0;
        processBlock(kLargestBlock);
        std::vector<CapturedEvent> events;
        for (const auto metadata : midi)
            events.push_back(
                {metadata.samplePosition, {metadata.data, metadata.data + metadata.numBytes}});
        return events;
    };

    const auto atCap = eventsAt(PlinkrowModel::kMaxTempoBpm);
    EXPECT_FALSE(atCap.empty());
    for (const double bpm : {48000.0, 1.0e9, kLargest})
        EXPECT_EQ(eventsAt(bpm), atCap) << bpm << " bpm";
}

struct UnusableCase
{
    const char* name;
    double bpm;
    double ppq;
    double sampleRate;
};

class UnusableHostValues : public ::testing::TestWithParam<UnusableCase>
{
};

// While notes sound, values that mean nothing end them and preview as a play head without any
// position would: event for event the same as that (at the same sample rate).
TEST_P(UnusableHostValues, PlayAsNoPosition)
{
    const auto c = GetParam();
    auto play = [&c](bool withValues)
    {
        PlinkrowAudioProcessor processor;
        processor.patterns[0].steps[0].store(PlinkrowModel::kStepMask);
        processor.patterns[0].steps[3].store(PlinkrowModel::kStepMask);
        *processor.gateMs = 200.0f;
        BlockRunner runner(processor, kRate);
        runner.startTransport(0.0, 120.0);
        runner.run(2 * 512, 512);

        runner.reportOnlyWhatIsWritten();
        runner.playHead.hasPosition = withValues;
        runner.playHead.bpm = c.bpm;
        runner.playHead.ppq = c.ppq;
        processor.setRateAndBufferSizeDetails(c.sampleRate, kLargestBlock);
        processor.previewTrack.store(5);
        runner.run(3 * 512, 512);
        EXPECT_EQ(processor.currentStep.load(), -1);
        EXPECT_FALSE(processor.isHostPlaying());
        return runner.events;
    };

    EXPECT_EQ(play(true), play(false));
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnusableHostValues,
    ::testing::Values(UnusableCase{"NanBpm", kNaN, 4.0, kRate},
                      UnusableCase{"InfiniteBpm", kInfinity, 4.0, kRate},
                      UnusableCase{"NegativeInfiniteBpm", -kInfinity, 4.0, kRate},
                      UnusableCase{"ZeroBpm", 0.0, 4.0, kRate},
                      UnusableCase{"NegativeZeroBpm", -0.0, 4.0, kRate},
                      UnusableCase{"NegativeBpm", -1.0e9, 4.0, kRate},
                      UnusableCase{"NanPosition", 120.0, kNaN, kRate},
                      UnusableCase{"InfinitePosition", 120.0, kInfinity, kRate},
                      UnusableCase{"NegativeInfinitePosition", 120.0, -kInfinity, kRate},
                      UnusableCase{"NanSampleRate", 120.0, 4.0, kNaN},
                      UnusableCase{"InfiniteSampleRate", 120.0, 4.0, kInfinity},
                      UnusableCase{"ZeroSampleRate", 120.0, 4.0, 0.0},
                      UnusableCase{"NegativeSampleRate", 120.0, 4.0, -kRate}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
