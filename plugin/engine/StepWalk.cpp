#include "MidiBytes.h"
#include "PluginProcessor.h"

#include "model/ParameterTable.h"

#include <cmath>

// The walk of a playing block. evaluateSample() is everything that happens on the step grid at
// one sample; walkPlayingBlock() visits only the samples where something can change (a track's
// next step boundary, a sounding note's end, a pattern-change boundary) and finds them by
// computation, settled with the exact per-sample arithmetic, so that the result matches a plain
// walk of every sample event for event.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Keeps floor() of absurd song positions inside int64 instead of overflowing.
constexpr double kLargestIndex = 4.0e18;

int64_t floorToInt64(double x) noexcept
{
    return (int64_t)std::floor(juce::jlimit(-kLargestIndex, kLargestIndex, x));
}

int64_t floorDiv(int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t wrapToLength(int64_t stepIndex, int64_t length) noexcept
{
    return ((stepIndex % length) + length) % length;
}

constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;
constexpr int kStepsPerPattern = PlinkrowModel::kNumSteps;
constexpr double kPercent = 100.0;
// Swing's lowest setting plays straight.
constexpr double kStraightSwing = PlinkrowParameters::swing.min;
constexpr double kMinSwingFraction = PlinkrowParameters::swing.min / kPercent;
constexpr double kMaxSwingFraction = PlinkrowParameters::swing.max / kPercent;

int stepsPerBeatOf(const std::array<Pattern, PlinkrowModel::kNumPatterns>& patterns, int pattern)
{
    if (!PlinkrowModel::isValidPattern(pattern))
        return 4;
    return PlinkrowModel::stepsPerBeatForDivision(patterns[(size_t)pattern].division.load(relaxed));
}
} // namespace

int PlinkrowAudioProcessor::playingPatternIndex() const noexcept
{
    return playingPattern.load(relaxed);
}

double PlinkrowAudioProcessor::swingFractionOf(int t) const noexcept
{
    const double swing =
        trackSwingEnabled[(size_t)t]->get() ? (double)globalSwing->get() : kStraightSwing;
    return juce::jlimit(kMinSwingFraction, kMaxSwingFraction, swing / kPercent);
}

// Quarter notes covered by one even step and the odd step after it.
double PlinkrowAudioProcessor::pairLengthOfPlayingPattern() const noexcept
{
    return 2.0 / stepsPerBeatOf(patterns, playingPatternIndex());
}

void PlinkrowAudioProcessor::walkPlayingBlock(const BlockTiming& timing,
                                              PlinkrowMidi::BlockEventList& events)
{
    // Sample at which each sounding note's countdown runs out, in this block's frame.
    // A counter that reads v at some sample ends the note v - 1 samples later (at once when v
    // is 1 or less); a note started at sample s is counted down from sample s + 1.
    std::array<int64_t, numTracks> noteOffSample{};
    for (int t = 0; t < numTracks; ++t)
        noteOffSample[(size_t)t] =
            juce::jmax(0, tracks[(size_t)t].samplesUntilNoteOff.load(relaxed) - 1);

    const int n = timing.numSamples;
    int sample = 0;
    while (sample < n)
    {
        for (int t = 0; t < numTracks; ++t)
            if (noteOffSample[(size_t)t] == sample && tracks[(size_t)t].noteActive.load(relaxed))
                endNoteAfterCountdown(t, sample, events);

        const uint32_t started = evaluateSample(sample, timing, events);
        int next = nextSampleToEvaluate(sample, timing);
        for (int t = 0; t < numTracks; ++t)
        {
            if ((started >> t) & 1u)
                noteOffSample[(size_t)t] = (int64_t)sample + timing.gateSamples;
            if (tracks[(size_t)t].noteActive.load(relaxed) && noteOffSample[(size_t)t] > sample)
                next = (int)juce::jmin<int64_t>(next, noteOffSample[(size_t)t]);
        }
        sample = next;
    }

    for (int t = 0; t < numTracks; ++t)
        if (tracks[(size_t)t].noteActive.load(relaxed))
            tracks[(size_t)t].samplesUntilNoteOff.store(
                (int32_t)juce::jmin<int64_t>(noteOffSample[(size_t)t] - n + 1,
                                             std::numeric_limits<int32_t>::max()),
                relaxed);

    // The counter only moves forward within a block, so its last value is all that matters.
    if (n > 0 && !timing.isGridHeldAt(n - 1))
        advanceSixteenthCounter(timing.gridPpqAt(n - 1));
}

uint32_t PlinkrowAudioProcessor::evaluateSample(int sample, const BlockTiming& timing,
                                                PlinkrowMidi::BlockEventList& events)
{
    if (timing.isGridHeldAt(sample))
        return 0;

    const double ppq = timing.gridPpqAt(sample);
    advanceSixteenthCounter(ppq);

    const bool firstGridSample = sample == 0 || timing.isGridHeldAt(sample - 1);
    const double sincePreviousGridSample = firstGridSample && std::isfinite(timing.previousGridPpq)
                                               ? timing.ppqAt(sample) - timing.previousGridPpq
                                               : timing.ppqPerSample;
    if (isPatternChangeBoundary(ppq, sincePreviousGridSample))
    {
        const int queued = queuedPattern.exchange(-1);
        if (PlinkrowModel::isValidPattern(queued))
            playingPattern.store(queued, relaxed);
    }

    const int pattern = playingPatternIndex();
    const bool validPattern = PlinkrowModel::isValidPattern(pattern);
    const int division = validPattern ? patterns[(size_t)pattern].division.load(relaxed)
                                      : PlinkrowModel::kDefaultDivision;
    if (division != lastDivision)
    {
        lastDivision = division;
        rearmTracks();
    }

    uint32_t started = 0;
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t)t];
        const int64_t stepIndex = stepIndexOfTrack(t, ppq);
        if (stepIndex == track.lastStepIndex.load(relaxed))
            continue;
        track.lastStepIndex.store(stepIndex, relaxed);

        const int length =
            validPattern
                ? juce::jlimit(1, kStepsPerPattern,
                               (int)patterns[(size_t)pattern].length[(size_t)t].load(relaxed))
                : kStepsPerPattern;
        const int step = (int)wrapToLength(stepIndex, length);
        if (triggerStep(t, step, sample, timing, events))
            started |= 1u << t;
        trackStep[(size_t)t].store(step, relaxed);
    }
    return started;
}

void PlinkrowAudioProcessor::advanceSixteenthCounter(double ppq) noexcept
{
    const int64_t sixteenth = floorToInt64(ppq * 4.0);
    if (sixteenth == lastSixteenth)
        return;
    lastSixteenth = sixteenth;
    currentStep.store((int)(sixteenth & 15), relaxed);
}

bool PlinkrowAudioProcessor::isPatternChangeBoundary(double ppq, double ppqPerSample) const noexcept
{
    switch (patternChangeQuantisation.load(relaxed))
    {
    case PatternChangeQuantisation::Immediate:
        return true;
    case PatternChangeQuantisation::NextBeat:
        return floorToInt64(ppq) != floorToInt64(ppq - ppqPerSample);
    case PatternChangeQuantisation::NextPattern:
    {
        const double stepsPerBeat = stepsPerBeatOf(patterns, playingPatternIndex());
        const int64_t step = floorToInt64(ppq * stepsPerBeat);
        return step != floorToInt64((ppq - ppqPerSample) * stepsPerBeat) &&
               (step & (kStepsPerPattern - 1)) == 0;
    }
    default:
        return false;
    }
}

// Even steps sit on the straight grid; each odd step is delayed to the swing fraction of its
// pair of steps.
int64_t PlinkrowAudioProcessor::stepIndexOfTrack(int t, double ppq) const noexcept
{
    const double swingFraction = swingFractionOf(t);
    const double pairLength = pairLengthOfPlayingPattern();

    const int64_t pairIndex = floorToInt64(ppq / pairLength);
    const double posInPair = ppq - (double)pairIndex * pairLength;
    return 2 * pairIndex + (posInPair >= swingFraction * pairLength ? 1 : 0);
}

uint32_t PlinkrowAudioProcessor::advanceGenerator(int t) noexcept
{
    auto& state = tracks[(size_t)t].rngState;
    uint32_t x = state.load(relaxed);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state.store(x, relaxed);
    return x;
}

// With probability `randomness`, a coin toss from the generator; otherwise the fallback.
bool PlinkrowAudioProcessor::randomDecision(int t, float randomness, bool fallback) noexcept
{
    const float chance = randomness / (float)kPercent;
    if (chance > (float)advanceGenerator(t) * kTwoToMinus32)
        return (advanceGenerator(t) & 1u) != 0;
    return fallback;
}

bool PlinkrowAudioProcessor::triggerStep(int t, int step, int sample, const BlockTiming& timing,
                                         PlinkrowMidi::BlockEventList& events)
{
    auto& track = tracks[(size_t)t];
    if (track.muted.load(relaxed))
        return false;

    bool anySolo = false;
    for (const auto& other : tracks)
        anySolo = anySolo || other.solo.load(relaxed);
    if (anySolo && !track.solo.load(relaxed))
        return false;

    const int pattern = playingPatternIndex();
    if (!PlinkrowModel::isValidPattern(pattern))
        return false;
    const uint32_t stepMask = patterns[(size_t)pattern].steps[(size_t)t].load(relaxed);
    if (stepMask == 0)
        return false;

    const float randomness = globalRandom->get();
    const bool randomApplies = trackRandomEnabled[(size_t)t]->get() && randomness > 0.0f;
    const uint32_t stepBit = 1u << step;
    const bool stepOn = (stepMask & stepBit) != 0;
    if (!(randomApplies ? randomDecision(t, randomness, stepOn) : stepOn))
        return false;

    const bool accentOn =
        (patterns[(size_t)pattern].accents[(size_t)t].load(relaxed) & stepBit) != 0;
    const bool accented = randomApplies ? randomDecision(t, randomness, accentOn) : accentOn;
    const int velocity = accented ? accentVelocity->get() : normalVelocity->get();
    // A silent step sends nothing: a sounding note keeps its gate and ends once.
    if (velocity == 0)
        return false;

    if (track.noteActive.load(relaxed))
        PlinkrowMidi::addNoteOff(events, track.activeNote.load(relaxed), sample);

    const int note = track.midiNote.load(relaxed) & 0x7f;
    PlinkrowMidi::addNoteOn(events, note, juce::jmin(velocity, PlinkrowMidi::kMaxVelocity), sample);
    track.activeNote.store(note, relaxed);
    track.noteActive.store(true, relaxed);
    track.isPreviewNote.store(false, relaxed);
    track.samplesUntilNoteOff.store(timing.gateSamples, relaxed);
    return true;
}

//==============================================================================
// Finding the next sample worth evaluating.

int PlinkrowAudioProcessor::nextSampleToEvaluate(int sample,
                                                 const BlockTiming& timing) const noexcept
{
    if (timing.isGridHeldAt(sample + 1))
        return firstSampleOfGrid(sample + 1, timing);

    const int quantisation = patternChangeQuantisation.load(relaxed);
    // An immediate change is taken at the very next sample, as a plain walk would.
    if (quantisation == PatternChangeQuantisation::Immediate && queuedPattern.load(relaxed) >= 0)
        return sample + 1;

    int next = timing.numSamples;
    if (quantisation == PatternChangeQuantisation::NextBeat ||
        quantisation == PatternChangeQuantisation::NextPattern)
        next = juce::jmin(next, nextPatternBoundary(sample, timing));

    for (int t = 0; t < numTracks && next > sample + 1; ++t)
        next = juce::jmin(next, nextStepChangeOfTrack(t, sample, timing));
    return next;
}

namespace
{
/** First sample after `from` at or past a song position, as estimated by division. */
int estimateSampleAt(double ppq, int from, const double startPpq, double ppqPerSample,
                     int numSamples)
{
    const double estimate = std::ceil((ppq - startPpq) / ppqPerSample);
    if (!(estimate > from))
        return from + 1;
    if (!(estimate < numSamples))
        return numSamples;
    return (int)estimate;
}
} // namespace

// First sample from `sample` on where the grid is no longer held, or the block length.
int PlinkrowAudioProcessor::firstSampleOfGrid(int sample, const BlockTiming& timing) const noexcept
{
    const int n = timing.numSamples;
    int candidate = estimateSampleAt(timing.gridResumesAtPpq, sample - 1, timing.startPpq,
                                     timing.ppqPerSample, n);
    while (candidate > sample && !timing.isGridHeldAt(candidate - 1))
        --candidate;
    while (candidate < n && timing.isGridHeldAt(candidate))
        ++candidate;
    return candidate;
}

// The step index only grows from one sample to the next while the grid stays the same, so
// the samples where it differs from the one just stored form a tail of the block. Estimate
// where the tail starts and settle it with the exact per-sample arithmetic.
int PlinkrowAudioProcessor::nextStepChangeOfTrack(int t, int sample,
                                                  const BlockTiming& timing) const noexcept
{
    const int64_t last = tracks[(size_t)t].lastStepIndex.load(relaxed);
    const double swingFraction = swingFractionOf(t);
    const double pairLength = pairLengthOfPlayingPattern();

    const int64_t pairIndex = floorDiv(last, 2);
    const double boundary = (last % 2 == 0) ? ((double)pairIndex + swingFraction) * pairLength
                                            : (double)(pairIndex + 1) * pairLength;

    const int n = timing.numSamples;
    int candidate = estimateSampleAt(boundary, sample, timing.startPpq, timing.ppqPerSample, n);
    while (candidate > sample + 1 && stepIndexOfTrack(t, timing.gridPpqAt(candidate - 1)) != last)
        --candidate;
    while (candidate < n && stepIndexOfTrack(t, timing.gridPpqAt(candidate)) == last)
        ++candidate;
    return candidate;
}

// A boundary test is true only right where the beat (or the sixteen-step line) is crossed,
// so probing a few samples around the computed crossing finds the first one in the block.
int PlinkrowAudioProcessor::nextPatternBoundary(int sample,
                                                const BlockTiming& timing) const noexcept
{
    constexpr int kProbeRadius = 3;
    const int n = timing.numSamples;
    const double ppq = timing.gridPpqAt(sample);

    double crossing = 0.0;
    if (patternChangeQuantisation.load(relaxed) == PatternChangeQuantisation::NextBeat)
    {
        crossing = (double)(floorToInt64(ppq) + 1);
    }
    else
    {
        const int stepsPerBeat = stepsPerBeatOf(patterns, playingPatternIndex());
        const int64_t step = floorToInt64(ppq * stepsPerBeat);
        crossing =
            (double)((floorDiv(step, kStepsPerPattern) + 1) * kStepsPerPattern) / stepsPerBeat;
    }

    if (sample + 1 < n &&
        isPatternChangeBoundary(timing.gridPpqAt(sample + 1), timing.ppqPerSample))
        return sample + 1;

    const int estimate =
        estimateSampleAt(crossing, sample, timing.startPpq, timing.ppqPerSample, n);
    const int first = juce::jmax(sample + 2, estimate - kProbeRadius);
    const int last = juce::jmin(n - 1, estimate + kProbeRadius);
    for (int candidate = first; candidate <= last; ++candidate)
        if (isPatternChangeBoundary(timing.gridPpqAt(candidate), timing.ppqPerSample))
            return candidate;
    return n;
}
