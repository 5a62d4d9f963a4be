/*
 * Implements the own transport. Play, stop and start requests share one atomic word, and the tempo
 * is a second atomic. The audio thread takes both in beginBlock, which restarts from 0 when a new
 * start was asked for, re-anchors when the tempo or rate changes, and publishes the block's start
 * position. Position is anchorPpq plus samplesFromAnchor times tempo / (60 × rate).
 * beginFollowedBlock takes a segment for one block instead, and endBlock ends that mode, moving
 * only the sample time on.
 */
#include "StandaloneTransport.h"

#include <cmath>

namespace
{
constexpr double kBeatsPerBar = 4.0;
constexpr double kSixteenthsPerBeat = 4.0;
constexpr double kSecondsPerMinute = 60.0;
// A position computed as anchor + samples * step can land a hair below a grid line that it
// sits on exactly; the text must not show the sixteenth before.
constexpr double kGridTolerance = 1.0e-9;
} // namespace

// NaN or infinity gives 120; 500 becomes 300 and 5 becomes 20.
double StandaloneTransport::clampTempo(double bpm) noexcept
{
    if (!std::isfinite(bpm))
        return kDefaultTempo;
    return juce::jlimit(kMinTempo, kMaxTempo, bpm);
}

// On failure compare_exchange_weak reloads current, so change runs again on the fresh word; it
// must be free of side effects.
template <typename Change> void StandaloneTransport::changeRequest(Change change) noexcept
{
    uint32_t current = request.load();
    while (!request.compare_exchange_weak(current, change(current)))
    {
    }
}

void StandaloneTransport::play() noexcept
{
    // A stopped word 0b100 (two starts taken) becomes 0b111: the count moves, so beginBlock
    // restarts from the top even if a stop never reached a block.
    changeRequest([](uint32_t word)
                  { return (word & kPlayBit) != 0 ? word : (word + kOneStart) | kPlayBit; });
}

void StandaloneTransport::stop() noexcept
{
    // The start count stays as it is, so a later play still counts a new start.
    changeRequest([](uint32_t word) { return word & ~kPlayBit; });
}

void StandaloneTransport::togglePlay() noexcept
{
    changeRequest(
        [](uint32_t word)
        { return (word & kPlayBit) != 0 ? word & ~kPlayBit : (word + kOneStart) | kPlayBit; });
}

bool StandaloneTransport::isPlaying() const noexcept
{
    // This is the request, so it can say "playing" a block before the audio thread rolls.
    return (request.load() & kPlayBit) != 0;
}

void StandaloneTransport::setTempo(double bpm) noexcept
{
    tempo.store(clampTempo(bpm));
}

double StandaloneTransport::getTempo() const noexcept
{
    return tempo.load();
}

double StandaloneTransport::getPpqPosition() const noexcept
{
    return publishedPpq.load();
}

juce::String StandaloneTransport::getPositionText() const
{
    return positionTextOf(getPpqPosition());
}

juce::String StandaloneTransport::positionTextOf(double ppq)
{
    // NaN and negative positions show as the top. For ppq 5.25: bar 1, beatInBar 1.25, beat 1,
    // sixteenth 1, so the text is "2.2.2".
    ppq = (std::isfinite(ppq) ? juce::jmax(0.0, ppq) : 0.0) + kGridTolerance;
    const auto bar = (int64_t)std::floor(ppq / kBeatsPerBar);
    const double beatInBar = ppq - (double)bar * kBeatsPerBar;
    const auto beat = (int)std::floor(beatInBar);
    const auto sixteenth = (int)std::floor((beatInBar - beat) * kSixteenthsPerBeat);
    return juce::String(bar + 1) + "." + juce::String(beat + 1) + "." + juce::String(sixteenth + 1);
}

double StandaloneTransport::currentPpq() const noexcept
{
    if (following)
        return followed.ppq;
    // At 120 bpm and 48000 Hz this is 1/24000 of a quarter note per sample.
    const double ppqPerSample = blockTempo / (kSecondsPerMinute * blockSampleRate);
    return anchorPpq + (double)samplesFromAnchor * ppqPerSample;
}

void StandaloneTransport::beginBlock(double sampleRate, int numSamples) noexcept
{
    const uint32_t requested = request.load();
    const bool wantsToPlay = (requested & kPlayBit) != 0;
    const uint32_t starts = requested & ~kPlayBit;
    const double requestedTempo = tempo.load();
    const double rate =
        sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : blockSampleRate;

    // A new start count restarts from 0 even while already rolling; a stop keeps the position
    // where it stopped.
    if (wantsToPlay && (!rolling || starts != startsTaken))
    {
        rolling = true;
        anchorPpq = 0.0;
        samplesFromAnchor = 0;
    }
    else if (!wantsToPlay && rolling)
    {
        rolling = false;
    }
    // Recorded every block, so a start request counts only once.
    startsTaken = starts;

    // currentPpq still uses the old tempo and rate here, so the new anchor is where the old tempo
    // had got to and the position continues without a jump.
    if (requestedTempo != blockTempo || rate != blockSampleRate)
    {
        anchorPpq = currentPpq();
        samplesFromAnchor = 0;
        blockTempo = requestedTempo;
        blockSampleRate = rate;
    }

    blockSamples = juce::jmax(0, numSamples);
    publishedPpq.store(currentPpq());
}

void StandaloneTransport::beginFollowedBlock(double sampleRate, const SyncSegment& segment) noexcept
{
    // An invalid rate keeps the previous one.
    if (sampleRate > 0.0 && std::isfinite(sampleRate))
        blockSampleRate = sampleRate;
    following = true;
    // The own anchor, rolling state and request count are not touched, so the own transport
    // resumes from where it was.
    followed = segment;
    blockSamples = juce::jmax(0, segment.length);
    publishedPpq.store(currentPpq());
}

juce::Optional<juce::AudioPlayHead::PositionInfo> StandaloneTransport::getPosition() const
{
    const double ppq = currentPpq();
    const double barStart = std::floor(ppq / kBeatsPerBar) * kBeatsPerBar;

    PositionInfo info;
    info.setIsPlaying(following ? followed.playing : rolling);
    info.setBpm(following ? followed.bpm : blockTempo);
    info.setTimeSignature(TimeSignature{(int)kBeatsPerBar, 4});
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(barStart);
    // Bounded, so that no position a source reports overflows the count.
    constexpr double kLargestBarCount = 1.0e15;
    info.setBarCount(
        (int64_t)juce::jlimit(-kLargestBarCount, kLargestBarCount,
                              std::isfinite(barStart) ? barStart / kBeatsPerBar : 0.0));
    info.setTimeInSamples(timeInSamples);
    // Seconds use the rate of the last block, not the rate in force when each sample was played.
    info.setTimeInSeconds((double)timeInSamples / blockSampleRate);
    return info;
}

void StandaloneTransport::endBlock() noexcept
{
    // Following blocks advance only the sample time, never the own anchor.
    if (following)
    {
        following = false;
        timeInSamples += blockSamples;
        blockSamples = 0;
        return;
    }
    // A stopped transport keeps its position, so play after stop starts from 0 through a new start
    // count, not from here.
    if (rolling)
        samplesFromAnchor += blockSamples;
    timeInSamples += blockSamples;
    blockSamples = 0;
}
