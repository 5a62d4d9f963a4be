#include "PluginProcessor.h"

namespace
{
std::array<juce::String, PlinkrowModel::kNumTracks> makeDefaultPadNames()
{
    std::array<juce::String, PlinkrowModel::kNumTracks> names;
    for (size_t t = 0; t < names.size(); ++t)
        names[t] = PlinkrowModel::kDefaultTrackNames[t];
    return names;
}

// Room for the incoming events of a block (about 28,000 short messages, or large SysEx dumps),
// so routing does not grow the buffer while playing.
constexpr size_t kPassThroughReserveBytes = 256 * 1024;

// What one block can write: at the start a preview, its retrigger and a note-off per track (or
// the stopped countdown's and the stop's note-offs); then at most one note-off and one note-on
// per track at any sample. Room for that is made for blocks up to the largest size hosts
// commonly use; a longer block still plays right, merging its events in several passes.
constexpr size_t kEventsAtBlockStart = 2 * PlinkrowModel::kNumTracks + 2;
constexpr size_t kEventsPerSample = 2 * PlinkrowModel::kNumTracks;
constexpr int kDefaultBlockSize = 512;
constexpr int kLargestPreparedBlockSize = 8192;

size_t eventCapacityForBlocksOf(int maximumSamplesPerBlock)
{
    const int samples =
        juce::jlimit(kDefaultBlockSize, kLargestPreparedBlockSize, maximumSamplesPerBlock);
    return kEventsAtBlockStart + kEventsPerSample * (size_t)samples;
}

constexpr uint32_t kSeedMultiplier = 0x9E3779B9u;
} // namespace

const std::array<juce::String, PlinkrowModel::kNumTracks> PlinkrowInstanceConfig::defaultPadNames =
    makeDefaultPadNames();

PlinkrowAudioProcessor::PlinkrowAudioProcessor()
    : juce::AudioProcessor(
          BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    for (auto& step : trackStep)
        step.store(-1, std::memory_order_relaxed);

    passThroughBuffer.ensureSize(kPassThroughReserveBytes);
    blockEvents.reserve(eventCapacityForBlocksOf(kDefaultBlockSize));

    createParameters();
    applyStartupPreferences();
    seedRandomGenerators();
    writeStarterGroove();
}

PlinkrowAudioProcessor::~PlinkrowAudioProcessor() = default;

const juce::String PlinkrowAudioProcessor::getName() const
{
    return "Plinkrow";
}

bool PlinkrowAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void PlinkrowAudioProcessor::prepareToPlay(double, int maximumExpectedSamplesPerBlock)
{
    blockEvents.reserve(eventCapacityForBlocksOf(maximumExpectedSamplesPerBlock));
    lastSixteenth = -1;
    expectedPpq = 0.0;
    hostExpectedPpq = 0.0;
    lastGridPpq = std::numeric_limits<double>::quiet_NaN();
    hostPlaying.store(false, std::memory_order_relaxed);
    setPositionAnchor(0.0, 0.0);
    wasPlaying = false;
    gridResumesAtPpq = -std::numeric_limits<double>::infinity();
    lv2Transport.reset();
    for (auto& track : tracks)
    {
        track.noteActive.store(false, std::memory_order_relaxed);
        track.samplesUntilNoteOff.store(0, std::memory_order_relaxed);
    }
}

void PlinkrowAudioProcessor::releaseResources()
{
    hostPlaying.store(false, std::memory_order_relaxed);
}

void PlinkrowAudioProcessor::seedRandomGenerators() noexcept
{
    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t)t].rngState.store(kSeedMultiplier * (uint32_t)(t + 1),
                                         std::memory_order_relaxed);
}

void PlinkrowAudioProcessor::writeStarterGroove() noexcept
{
    auto& pattern = patterns[(size_t)selectedPattern.load(std::memory_order_relaxed)];
    constexpr uint32_t kick = (1u << 0) | (1u << 4) | (1u << 8) | (1u << 12);
    constexpr uint32_t snare = (1u << 4) | (1u << 12);
    constexpr uint32_t closedHat = 0x5555u; // every even step
    pattern.steps[0].fetch_or(kick, std::memory_order_relaxed);
    pattern.steps[1].fetch_or(snare, std::memory_order_relaxed);
    pattern.steps[2].fetch_or(closedHat, std::memory_order_relaxed);
}

void PlinkrowAudioProcessor::setTrackName(int track, const juce::String& name)
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    auto& current = instanceConfig.padNames[(size_t)track];
    if (current == name)
        return;
    current = name;
    midiMapModified = true;
}

void PlinkrowAudioProcessor::setTrackNote(int track, int note)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!PlinkrowModel::isValidTrack(track))
        return;
    const int clamped = juce::jlimit(0, PlinkrowModel::kNumMidiNotes - 1, note);
    auto& midiNote = tracks[(size_t)track].midiNote;
    if (midiNote.load(std::memory_order_relaxed) == clamped)
        return;
    midiNote.store(clamped, std::memory_order_relaxed);
    midiMapModified = true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlinkrowAudioProcessor();
}
