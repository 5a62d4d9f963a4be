#include "MidiBytes.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double kJumpToleranceSamples = 4.0;
} // namespace

void PlinkrowAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    routeIncomingMidi(midi);

    BlockTiming timing;
    timing.numSamples = buffer.getNumSamples();
    timing.gateSamples = gateSamplesForCurrentRate();

    playPendingPreview(midi, timing.gateSamples);

    if (!readPlayingTransport(timing))
    {
        countDownNoteOffs(midi, timing.numSamples);
        enterStoppedState(midi);
        return;
    }

    startPlayingBlock(timing, midi);
    walkPlayingBlock(timing, midi);
    expectedPpq = timing.startPpq + timing.numSamples * timing.ppqPerSample;
}

void PlinkrowAudioProcessor::releaseNotes(int samplePosition, juce::MidiBuffer& midi)
{
    for (auto& track : tracks)
    {
        if (!track.noteActive.load(relaxed) || track.isPreviewNote.load(relaxed))
            continue;
        PlinkrowMidi::addNoteOff(midi, track.activeNote.load(relaxed), samplePosition);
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

void PlinkrowAudioProcessor::playPendingPreview(juce::MidiBuffer& midi, int gateSamples)
{
    const int t = previewTrack.exchange(-1);
    if (!PlinkrowModel::isValidTrack(t))
        return;

    auto& track = tracks[(size_t)t];
    if (track.noteActive.load(relaxed))
        PlinkrowMidi::addNoteOff(midi, track.activeNote.load(relaxed), 0);

    const int note = track.midiNote.load(relaxed) & 0x7f;
    PlinkrowMidi::addNoteOn(midi, note, PlinkrowMidi::kPreviewVelocity, 0);
    track.activeNote.store(note, relaxed);
    track.noteActive.store(true, relaxed);
    track.isPreviewNote.store(true, relaxed);
    track.samplesUntilNoteOff.store(gateSamples, relaxed);
}

void PlinkrowAudioProcessor::endNoteAfterCountdown(int t, int sample, juce::MidiBuffer& midi)
{
    auto& track = tracks[(size_t)t];
    PlinkrowMidi::addNoteOff(midi, track.activeNote.load(relaxed), sample);
    track.noteActive.store(false, relaxed);
    track.isPreviewNote.store(false, relaxed);
    track.samplesUntilNoteOff.store(0, relaxed);
    track.activeNote.store(-1, relaxed);
}

// The countdown of a stopped block in closed form: a note whose counter reads v at the block
// start ends at sample v - 1 (at 0 when v is 1 or less), exactly where a sample-by-sample
// decrement would. Adding in track order keeps same-sample note-offs in track order, as the
// buffer keeps events of equal time in the order they were added.
void PlinkrowAudioProcessor::countDownNoteOffs(juce::MidiBuffer& midi, int numSamples)
{
    for (int t = 0; t < numTracks; ++t)
    {
        auto& track = tracks[(size_t)t];
        if (!track.noteActive.load(relaxed))
            continue;
        const int remaining = track.samplesUntilNoteOff.load(relaxed);
        const int endSample = remaining <= 1 ? 0 : remaining - 1;
        if (endSample < numSamples)
            endNoteAfterCountdown(t, endSample, midi);
        else
            track.samplesUntilNoteOff.store(remaining - numSamples, relaxed);
    }
}

bool PlinkrowAudioProcessor::readPlayingTransport(BlockTiming& timing) const
{
    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return false;

    const auto position = playHead->getPosition();
    if (!position.hasValue() || !position->getIsPlaying())
        return false;

    const double bpm = position->getBpm().orFallback(0.0);
    const double sampleRate = getSampleRate();
    const auto ppq = position->getPpqPosition();
    // Non-finite values are treated like missing ones: nothing sensible can be played from them.
    if (!(bpm > 0.0) || !(sampleRate > 0.0) || !ppq.hasValue() || !std::isfinite(bpm) ||
        !std::isfinite(sampleRate) || !std::isfinite(*ppq))
        return false;

    timing.startPpq = *ppq;
    timing.ppqPerSample = bpm / (sampleRate * 60.0);
    return std::isfinite(timing.ppqPerSample) && timing.ppqPerSample > 0.0;
}

void PlinkrowAudioProcessor::rearmTracks() noexcept
{
    for (auto& track : tracks)
        track.lastStepIndex.store(-1, relaxed);
}

void PlinkrowAudioProcessor::startPlayingBlock(const BlockTiming& timing, juce::MidiBuffer& midi)
{
    const bool jumped =
        std::abs(timing.startPpq - expectedPpq) > kJumpToleranceSamples * timing.ppqPerSample;
    if (!wasPlaying || jumped)
    {
        releaseNotes(0, midi);
        lastSixteenth = -1;
        rearmTracks();
    }
    wasPlaying = true;
}

void PlinkrowAudioProcessor::enterStoppedState(juce::MidiBuffer& midi)
{
    releaseNotes(0, midi);
    lastSixteenth = -1;
    wasPlaying = false;
    lastDivision = PlinkrowModel::kDefaultDivision;
    currentStep.store(-1, relaxed);
    rearmTracks();
    for (auto& step : trackStep)
        step.store(-1, relaxed);

    const int queued = queuedPattern.exchange(-1);
    if (PlinkrowModel::isValidPattern(queued))
        playingPattern.store(queued, relaxed);
}
