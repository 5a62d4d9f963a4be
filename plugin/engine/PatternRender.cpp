/*
 * Renders patterns offline by driving a fresh processor through its own play head. The request is
 * validated and saved state restored, then a one-sample stopped block takes the first queued
 * pattern. Each pattern then rolls for a fixed number of bars, with the next one queued at each
 * boundary. A final roll past the end collects late note-offs while dropping new note-ons. Note
 * events are gathered with absolute sample times, and any note still on gets a note-off at the
 * last sample.
 */
#include "PatternRender.h"

#include "PluginProcessor.h"

#include "model/ParameterTable.h"

#include <cmath>

namespace
{
constexpr double kBeatsPerBar = 4.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kMaxBpm = PlinkrowModel::kMaxTempoBpm;
constexpr int kNumChannels = 2;
// Reserved once in the session so processBlock's output rarely needs to grow the buffer.
constexpr int kMidiBytesPerBlock = 65536;
constexpr int kBlocksPerProgressReport = 256;

/** The transport of a render: rolling from the top at one tempo, or stopped. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    bool playing = false;
    double bpm = PatternRenderRequest::kDefaultBpm;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setBpm(bpm);
        info.setPpqPosition(ppq);
        // Renders are always in 4/4, matching kBeatsPerBar in the bar length.
        info.setTimeSignature(TimeSignature{(int)kBeatsPerBar, 4});
        return info;
    }
};

bool isSequencerEvent(const juce::MidiMessage& message)
{
    // Only note-ons and note-offs of at most three bytes are collected, and their raw bytes are
    // copied into each event.
    return message.isNoteOnOrOff() && message.getRawDataSize() <= 3;
}
} // namespace

juce::String PatternRenderRequest::problem() const
{
    for (const int pattern : patterns)
        if (!PlinkrowModel::isValidPattern(pattern))
            return "Pattern " + juce::String(pattern + 1) + " is not one of 1 to " +
                   juce::String(PlinkrowModel::kNumPatterns);
    if (bars < 1 || bars > kMaxBars)
        return "The number of bars must be 1 to " + juce::String(kMaxBars);
    if (!std::isfinite(bpm) || bpm <= 0.0 || bpm > kMaxBpm)
        return "The tempo must be above 0 and at most " + juce::String(kMaxBpm) + " bpm";
    if (!std::isfinite(sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return "The sample rate must be " + juce::String(kMinSampleRate) + " to " +
               juce::String(kMaxSampleRate) + " Hz";
    return {};
}

namespace PatternRender
{
namespace
{
/** Plays blocks of up to kBlockSize samples up to `end`, splitting at every sample in `cuts`
    (where a pattern is queued), and collects what the processor sends. */
class Session
{
public:
    Session(PlinkrowAudioProcessor& processorToPlay, const PatternRenderRequest& requestToPlay)
        : processor(processorToPlay), request(requestToPlay), audio(kNumChannels, kBlockSize)
    {
        midi.ensureSize(kMidiBytesPerBlock);
        playHead.bpm = request.bpm;
        processor.setPlayHead(&playHead);
        processor.setRateAndBufferSizeDetails(request.sampleRate, kBlockSize);
        // Rate and block size are set before prepareToPlay, and both happen before any block is
        // played.
        processor.prepareToPlay(request.sampleRate, kBlockSize);
    }

    ~Session()
    {
        // The play head is a member of the session, so it is detached here before it is destroyed.
        processor.releaseResources();
        processor.setPlayHead(nullptr);
    }

    /** Stopped, one sample: the processor takes a queued pattern at once. */
    void takeQueuedPattern()
    {
        playHead.playing = false;
        // A stopped block does not advance position, and its events are stamped at the current
        // position.
        playBlock(1, false);
    }

    /** Rolls on to `end`; note-ons from `noteOnsUntil` on are dropped (and their note-offs). */
    void rollUntil(int64_t end, int64_t noteOnsUntil,
                   const std::function<void(double)>& progress = {})
    {
        playHead.playing = true;
        int blocksUntilProgress = 0;
        while (position < end)
        {
            // The last block is shortened so the roll ends exactly on end; the next pattern is
            // then queued on a block boundary.
            playBlock((int)juce::jmin<int64_t>(kBlockSize, end - position), true, noteOnsUntil);
            // Because the countdown starts at 0, the first block reports progress, then one report
            // follows every kBlocksPerProgressReport blocks, as a fraction of noteOnsUntil.
            if (progress && --blocksUntilProgress <= 0)
            {
                blocksUntilProgress = kBlocksPerProgressReport;
                progress((double)position / (double)noteOnsUntil);
            }
        }
    }

    int64_t getPosition() const noexcept { return position; }
    std::vector<TimedMidiEvent> takeEvents() { return std::move(events); }

private:
    void playBlock(int numSamples, bool rolling, int64_t noteOnsUntil = 0)
    {
        const double ppqPerSample = request.bpm / (request.sampleRate * kSecondsPerMinute);
        // At 120 bpm and 48000 Hz, ppqPerSample is 1/24000, so sample 48000 is at ppq 2.
        playHead.ppq = rolling ? (double)position * ppqPerSample : 0.0;
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), kNumChannels, numSamples);
        midi.clear();
        processor.processBlock(block, midi);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (!isSequencerEvent(message))
                continue;
            const int64_t at = rolling ? position + metadata.samplePosition : position;
            auto& noteSounds = sounding[(size_t)message.getNoteNumber()];
            // A note-on at or after noteOnsUntil is dropped. A note-off is kept only while its
            // note sounds, so the off of a dropped note-on is dropped too.
            if (message.isNoteOn() ? at >= noteOnsUntil : !noteSounds)
                continue;
            noteSounds = message.isNoteOn();
            TimedMidiEvent event;
            event.sample = at;
            event.size = message.getRawDataSize();
            std::copy_n(message.getRawData(), event.size, event.bytes.begin());
            events.push_back(event);
        }
        if (rolling)
            position += numSamples;
    }

    PlinkrowAudioProcessor& processor;
    const PatternRenderRequest& request;
    RenderPlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<TimedMidiEvent> events;
    std::array<bool, PlinkrowModel::kNumMidiNotes> sounding{};
    int64_t position = 0;
};

int64_t samplesOfBars(int bars, const PatternRenderRequest& request)
{
    // Two bars at 120 bpm last 4 s, which is 176400 samples at 44100 Hz. The small subtraction
    // stops an exact product from rounding up by one.
    const double seconds = bars * kBeatsPerBar * kSecondsPerMinute / request.bpm;
    return (int64_t)std::ceil(seconds * request.sampleRate - 1.0e-9);
}

/** Only note-offs can follow the end: the longest gate, and a block for its rounding. */
int64_t tailSamples(const PatternRenderRequest& request)
{
    const double gateSeconds = PlinkrowParameters::gate.max / kMillisecondsPerSecond;
    // The longest gate is rounded up to whole samples, plus one block.
    return (int64_t)std::ceil(gateSeconds * request.sampleRate) + kBlockSize;
}

/** Ends, at the render's last sample, any note still sounding (none, unless the gate was
    longer than the tail). */
void endSoundingNotes(std::vector<TimedMidiEvent>& events, int64_t lastSample)
{
    std::array<bool, PlinkrowModel::kNumMidiNotes> sounding{};
    for (const auto& event : events)
    {
        const auto message = juce::MidiMessage(event.bytes.data(), event.size);
        // The last event for each note decides whether it is still sounding.
        sounding[(size_t)message.getNoteNumber()] = message.isNoteOn();
    }
    for (int note = 0; note < PlinkrowModel::kNumMidiNotes; ++note)
    {
        if (!sounding[(size_t)note])
            continue;
        TimedMidiEvent off;
        off.sample = lastSample;
        const auto message = juce::MidiMessage::noteOff(PlinkrowModel::kDrumChannel, note);
        off.size = message.getRawDataSize();
        std::copy_n(message.getRawData(), off.size, off.bytes.begin());
        events.push_back(off);
    }
}
} // namespace

juce::Result render(const juce::MemoryBlock& state, const PatternRenderRequest& request,
                    PatternRenderResult& result, const std::function<void(double)>& progress)
{
    if (const auto problem = request.problem(); problem.isNotEmpty())
        return juce::Result::fail(problem);

    PlinkrowAudioProcessor processor;
    // An empty state renders the processor's defaults.
    if (!state.isEmpty())
    {
        if (!PlinkrowAudioProcessor::isStateDocument(state.getData(), (int)state.getSize()))
            return juce::Result::fail("The file is not a saved Plinkrow state");
        processor.setStateInformation(state.getData(), (int)state.getSize());
    }

    auto chain = request.patterns;
    // With no chain given, the selected pattern is used, read after the state is restored.
    if (chain.empty())
        chain.push_back(processor.selectedPattern.load());

    Session session(processor, request);
    processor.selectAndQueuePattern(chain.front());
    // The first pattern is taken while stopped, so it plays from sample 0.
    session.takeQueuedPattern();

    const int64_t perPattern = samplesOfBars(request.bars, request);
    const int64_t end = perPattern * (int64_t)chain.size();
    for (size_t i = 0; i < chain.size(); ++i)
    {
        if (i > 0)
            processor.selectAndQueuePattern(chain[i]);
        // Each roll passes the whole chain's end as noteOnsUntil, so no note-on is dropped until
        // the tail.
        session.rollUntil(perPattern * (int64_t)(i + 1), end, progress);
    }
    session.rollUntil(end + tailSamples(request), end);
    if (progress)
        progress(1.0);

    result.events = session.takeEvents();
    // The reported length excludes the tail, but the closing note-offs are placed at the session's
    // position after the tail.
    result.lengthInSamples = end;
    endSoundingNotes(result.events, session.getPosition());
    return juce::Result::ok();
}
} // namespace PatternRender
