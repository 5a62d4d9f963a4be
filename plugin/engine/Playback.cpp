#include "MidiBytes.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// A block start this close to where the previous block ended continues playback. Hosts round
// the position they report (Ardour hands VST3 plug-ins 1/1920 of a quarter note, 12.5 samples
// at 120 bpm and 48 kHz) and some jitter by a few samples; anything further is a locate.
constexpr double kJumpToleranceSamples = 4.0;
constexpr double kHostRoundingPpq = 1.0 / 480.0;
// How far a play head that is exact to the sample may correct the position without a locate:
// one MIDI clock.
constexpr double kExactCorrectionPpq = 1.0 / 24.0;
} // namespace

void PlinkrowAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    BlockTiming timing;
    timing.numSamples = buffer.getNumSamples();
    timing.gateSamples = gateSamplesForCurrentRate();

    // Read before routing, so that the preview rule of incoming notes sees this block's
    // transport; the play head is the same for the whole block. A transport whose values
    // cannot be played counts as stopped here too.
    const auto position = readHostPosition(timing.numSamples);
    if (position.hasValue())
        if (const double bpm = position->getBpm().orFallback(0.0); bpm > 0.0 && std::isfinite(bpm))
            lastHostBpm.store(juce::jmin(bpm, PlinkrowModel::kMaxTempoBpm), relaxed);
    const bool playing = readPlayingTransport(position, timing);
    hostPlaying.store(playing, relaxed);

    routeIncomingMidi(midi);

    blockEvents.startBlock(midi, passThroughBuffer);
    writeBlockEvents(playing, timing);
    blockEvents.finishBlock();
}

void PlinkrowAudioProcessor::writeBlockEvents(bool playing, BlockTiming& timing)
{
    playPendingPreview(timing.gateSamples);

    if (!playing)
    {
        countDownNoteOffs(blockEvents, timing.numSamples);
        enterStoppedState();
        return;
    }

    startPlayingBlock(timing);
    walkPlayingBlock(timing, blockEvents);
    expectedPpq = timing.ppqAt(timing.numSamples);
    if (timing.numSamples > 0 && !timing.isGridHeldAt(timing.numSamples - 1))
        lastGridPpq = timing.ppqAt(timing.numSamples - 1);
}

void PlinkrowAudioProcessor::releaseNotes(int samplePosition, PlinkrowMidi::BlockEventList& events)
{
    for (auto& track : tracks)
    {
        if (!track.noteActive.load(relaxed) || track.isPreviewNote.load(relaxed))
            continue;
        PlinkrowMidi::addNoteOff(events, track.activeNote.load(relaxed), samplePosition);
        track.noteActive.store(false, relaxed);
        track.samplesUntilNoteOff.store(0, relaxed);
    }
}

int PlinkrowAudioProcessor::gateSamplesForCurrentRate() const noexcept
{
    const double samples = (double)gateMs->get() * getSampleRate() / 1000.0;
    // std::nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::isfinite(samples) ? std::nearbyint(samples) : 1.0;
    return rounded < 2.0 ? 1 : (int)juce::jmin(rounded, (double)std::numeric_limits<int>::max());
}

void PlinkrowAudioProcessor::playPendingPreview(int gateSamples)
{
    const int t = previewTrack.exchange(-1);
    if (!PlinkrowModel::isValidTrack(t))
        return;

    auto& track = tracks[(size_t)t];
    if (track.noteActive.load(relaxed))
        PlinkrowMidi::addNoteOff(blockEvents, track.activeNote.load(relaxed), 0);

    const int note = track.midiNote.load(relaxed) & 0x7f;
    PlinkrowMidi::addNoteOn(blockEvents, note, PlinkrowMidi::kPreviewVelocity, 0);
    track.activeNote.store(note, relaxed);
    track.noteActive.store(true, relaxed);
    track.isPreviewNote.store(true, relaxed);
    track.samplesUntilNoteOff.store(gateSamples, relaxed);
}

void PlinkrowAudioProcessor::endNoteAfterCountdown(int t, int sample,
                                                   PlinkrowMidi::BlockEventList& events)
{
    auto& track = tracks[(size_t)t];
    PlinkrowMidi::addNoteOff(events, track.activeNote.load(relaxed), sample);
    track.noteActive.store(false, relaxed);
    track.isPreviewNote.store(false, relaxed);
    track.samplesUntilNoteOff.store(0, relaxed);
    track.activeNote.store(-1, relaxed);
}

// The countdown of a stopped block in closed form: a note whose counter reads v at the block
// start ends at sample v - 1 (at 0 when v is 1 or less), exactly where a sample-by-sample
// decrement would. Adding in track order keeps same-sample note-offs in track order, as the
// list keeps events of equal time in the order they were added.
void PlinkrowAudioProcessor::countDownNoteOffs(PlinkrowMidi::BlockEventList& events, int numSamples)
{
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t)t];
        if (!track.noteActive.load(relaxed))
            continue;
        const int remaining = track.samplesUntilNoteOff.load(relaxed);
        const int endSample = remaining <= 1 ? 0 : remaining - 1;
        if (endSample < numSamples)
            endNoteAfterCountdown(t, endSample, events);
        else
            track.samplesUntilNoteOff.store(remaining - numSamples, relaxed);
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo>
PlinkrowAudioProcessor::readHostPosition(int numSamples)
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* playHead = getPlayHead())
        position = playHead->getPosition();
    if (wrapperType == wrapperType_LV2)
        return lv2Transport.follow(position, numSamples, getSampleRate());
    return position;
}

bool PlinkrowAudioProcessor::readPlayingTransport(
    const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, BlockTiming& timing) const
{
    if (!position.hasValue() || !position->getIsPlaying())
        return false;

    const double hostBpm = position->getBpm().orFallback(0.0);
    const double sampleRate = getSampleRate();
    const auto ppq = position->getPpqPosition();
    // Non-finite values are treated like missing ones: nothing sensible can be played from them.
    if (!(hostBpm > 0.0) || !(sampleRate > 0.0) || !ppq.hasValue() || !std::isfinite(hostBpm) ||
        !std::isfinite(sampleRate) || !std::isfinite(*ppq))
        return false;

    // However fast the host claims to go, a block holds a bounded number of steps.
    const double bpm = juce::jmin(hostBpm, PlinkrowModel::kMaxTempoBpm);
    timing.startPpq = *ppq;
    timing.anchorPpq = *ppq;
    timing.ppqPerSample = bpm / (sampleRate * 60.0);
    return std::isfinite(timing.ppqPerSample) && timing.ppqPerSample > 0.0;
}

void PlinkrowAudioProcessor::rearmTracks() noexcept
{
    for (auto& track : tracks)
        track.lastStepIndex.store(-1, relaxed);
}

// Within the host's rounding of where the previous block ended, playback continues from there
// exactly. A host whose own positions run on smoothly while ours drifted away from them (a
// tempo ramp) is followed without a jump; the grid then waits until it passes what already
// played, so that no step sounds twice. Anything else is a locate.
void PlinkrowAudioProcessor::startPlayingBlock(BlockTiming& timing)
{
    const double hostPpq = timing.startPpq;
    const double tolerance =
        juce::jmax(kJumpToleranceSamples * timing.ppqPerSample, kHostRoundingPpq);
    const bool continuesOurs = wasPlaying && std::abs(hostPpq - expectedPpq) <= tolerance;
    const bool continuesHost = wasPlaying && std::abs(hostPpq - hostExpectedPpq) <= tolerance;
    const bool correctsExactly = wasPlaying && followPlayHeadExactly.load(relaxed) &&
                                 hostPpq != expectedPpq &&
                                 std::abs(hostPpq - expectedPpq) <= kExactCorrectionPpq;
    hostExpectedPpq = hostPpq + timing.numSamples * timing.ppqPerSample;

    if (correctsExactly)
    {
        // Only what the grid has evaluated already played: a position past the last grid
        // sample is new, even if it is short of where the next sample would have been.
        if (hostPpq <= lastGridPpq)
            gridResumesAtPpq =
                juce::jmax(gridResumesAtPpq,
                           std::nextafter(lastGridPpq, std::numeric_limits<double>::infinity()));
        setPositionAnchor(hostPpq, timing.ppqPerSample);
    }
    else if (continuesOurs)
    {
        if (timing.ppqPerSample != anchorPpqPerSample)
            setPositionAnchor(expectedPpq, timing.ppqPerSample);
    }
    else if (continuesHost)
    {
        if (hostPpq < expectedPpq)
            gridResumesAtPpq = juce::jmax(gridResumesAtPpq, expectedPpq);
        setPositionAnchor(hostPpq, timing.ppqPerSample);
    }
    else
    {
        releaseNotes(0, blockEvents);
        lastSixteenth = -1;
        rearmTracks();
        gridResumesAtPpq = -std::numeric_limits<double>::infinity();
        lastGridPpq = std::numeric_limits<double>::quiet_NaN();
        setPositionAnchor(hostPpq, timing.ppqPerSample);
    }
    timing.previousGridPpq = lastGridPpq;
    timing.anchorPpq = anchorPpq;
    timing.samplesFromAnchor = samplesSinceAnchor;
    timing.startPpq = timing.ppqAt(0);
    samplesSinceAnchor += timing.numSamples;
    timing.gridResumesAtPpq = gridResumesAtPpq;
    wasPlaying = true;
}

void PlinkrowAudioProcessor::setPositionAnchor(double ppq, double ppqPerSample) noexcept
{
    anchorPpq = ppq;
    anchorPpqPerSample = ppqPerSample;
    samplesSinceAnchor = 0;
}

void PlinkrowAudioProcessor::enterStoppedState()
{
    releaseNotes(0, blockEvents);
    lastSixteenth = -1;
    wasPlaying = false;
    gridResumesAtPpq = -std::numeric_limits<double>::infinity();
    lastGridPpq = std::numeric_limits<double>::quiet_NaN();
    lastDivision = PlinkrowModel::kDefaultDivision;
    currentStep.store(-1, relaxed);
    rearmTracks();
    for (auto& step : trackStep)
        step.store(-1, relaxed);

    const int queued = queuedPattern.exchange(-1);
    if (PlinkrowModel::isValidPattern(queued))
        playingPattern.store(queued, relaxed);
}
