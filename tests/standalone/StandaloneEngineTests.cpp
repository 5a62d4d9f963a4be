#include "support/AllocationCounter.h"
#include "support/BlockRunner.h"

#include "engine/MidiBytes.h"
#include "standalone/StandaloneEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace
{
using namespace plinkrow::test;
using Processor = PlinkrowAudioProcessor;

constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr double kChangedBpm = 140.0;
constexpr double kRenderSeconds = 4.0;
constexpr double kChangeSeconds = 2.0;
constexpr int kHostBlock = 512;
constexpr int kLargestBlock = 4096;
constexpr int kMidiCapacity = 64 * 1024;

/** The standalone app's audio side as the JACK client or the device callback drives it: one
    processor (a new user's, with the starter groove), the transport, the kit and the engine,
    with every MIDI event the engine returns recorded at its absolute sample position. */
struct EngineRig
{
    EngineRig(double rate, int preparedBlockSize)
        : engine(processor, transport, kit), audio(2, kLargestBlock)
    {
        engine.prepare(rate, preparedBlockSize);
        midi.ensureSize(kMidiCapacity);
    }

    ~EngineRig() { engine.release(); }

    void runBlock(int numSamples, const juce::MidiBuffer& input = {})
    {
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       numSamples);
        midi.clear();
        midi.addEvents(input, 0, -1, 0);
        engine.processBlock(block, midi);
        for (const auto metadata : midi)
            events.push_back(
                {position + metadata.samplePosition,
                 std::vector<uint8_t>(metadata.data, metadata.data + metadata.numBytes)});
        position += numSamples;
    }

    void run(int64_t totalSamples, int blockSize)
    {
        const int64_t end = position + totalSamples;
        while (position < end)
            runBlock((int)std::min<int64_t>(blockSize, end - position));
    }

    int noteOfTrack(int track) const { return processor.tracks[(size_t)track].midiNote.load(); }

    Processor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<CapturedEvent> events;
    int64_t position = 0;
};

struct TempoChange
{
    int64_t sample = 0;
    double bpm = 0.0;
};

/** The song position of a rolling transport `elapsed` samples after it was at `fromPpq`, formed
    as the offline render forms it. */
double ppqAfter(double fromPpq, int64_t elapsed, double bpm, double rate)
{
    const double samplesPerMinute = 60.0 * rate;
    return (fromPpq * samplesPerMinute + (double)elapsed * bpm) / samplesPerMinute;
}

/** A second instance played the way the offline render models a host: fixed blocks of 512 from
    sample 0 (split where the tempo changes), the song position reported at every block start,
    rolling from the top. */
std::vector<CapturedEvent> renderOffline(double rate, int64_t samples,
                                         std::optional<TempoChange> change = {},
                                         float gateMs = 0.0f)
{
    Processor processor;
    if (gateMs > 0.0f)
        *processor.gateMs = gateMs;
    ScriptedPlayHead playHead;
    playHead.playing = true;
    playHead.bpm = kBpm;
    processor.setPlayHead(&playHead);
    processor.setRateAndBufferSizeDetails(rate, kHostBlock);
    processor.prepareToPlay(rate, kHostBlock);

    juce::AudioBuffer<float> audio(2, kHostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(kMidiCapacity);
    std::vector<CapturedEvent> events;

    int64_t anchorSample = 0;
    double anchorPpq = 0.0;
    int64_t position = 0;
    while (position < samples)
    {
        if (change && change->sample == position)
        {
            anchorPpq = ppqAfter(anchorPpq, position - anchorSample, *playHead.bpm, rate);
            anchorSample = position;
            playHead.bpm = change->bpm;
        }
        int64_t end = std::min<int64_t>((position / kHostBlock + 1) * kHostBlock, samples);
        if (change && change->sample > position)
            end = std::min(end, change->sample);
        playHead.ppq = ppqAfter(anchorPpq, position - anchorSample, *playHead.bpm, rate);

        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       (int)(end - position));
        midi.clear();
        processor.processBlock(block, midi);
        for (const auto metadata : midi)
            events.push_back(
                {position + metadata.samplePosition,
                 std::vector<uint8_t>(metadata.data, metadata.data + metadata.numBytes)});
        position = end;
    }
    processor.setPlayHead(nullptr);
    return events;
}

std::vector<CapturedEvent> noteOnsOf(const std::vector<CapturedEvent>& events, int note)
{
    std::vector<CapturedEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn() && e.note() == note)
            result.push_back(e);
    return result;
}

/** Largest distance in samples between paired events of two equally long lists of the same
    messages; -1 when the lists differ in anything but timing. */
int64_t maxDeviation(const std::vector<CapturedEvent>& a, const std::vector<CapturedEvent>& b)
{
    if (a.size() != b.size())
        return -1;
    int64_t largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].bytes != b[i].bytes)
            return -1;
        largest = std::max<int64_t>(largest, std::llabs(a[i].sample - b[i].sample));
    }
    return largest;
}

void expectSameEvents(const std::vector<CapturedEvent>& actual,
                      const std::vector<CapturedEvent>& expected)
{
    EXPECT_EQ(maxDeviation(actual, expected), 0);
    EXPECT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "event " << i;
}

int64_t firstBlockStartFrom(int64_t sample, int blockSize)
{
    return (sample + blockSize - 1) / blockSize * blockSize;
}

//==============================================================================
struct EngineCase
{
    int blockSize;
    double rate;
    int preparedBlockSize;
    bool tempoChange;
};

std::string nameOf(const EngineCase& c)
{
    std::string name =
        "Block" + std::to_string(c.blockSize) + "_" + std::to_string((int)c.rate) + "Hz";
    if (c.preparedBlockSize != c.blockSize)
        name += "_InPiecesOf" + std::to_string(c.preparedBlockSize);
    if (c.tempoChange)
        name += "_TempoChange";
    return name;
}

class StandaloneEngineTiming : public ::testing::TestWithParam<EngineCase>
{
};

// Four seconds of the starter groove through the engine, cut as the device cuts them, against
// the processor's own offline render: the same events at the same samples. With a tempo change
// it happens at the block start where the app's transport takes it, and the render changes
// tempo at that sample too.
TEST_P(StandaloneEngineTiming, MatchesTheOfflineRenderSampleForSample)
{
    const auto c = GetParam();
    const auto samples = (int64_t)std::llround(kRenderSeconds * c.rate);
    std::optional<TempoChange> change;
    if (c.tempoChange)
        change = TempoChange{
            firstBlockStartFrom((int64_t)std::llround(kChangeSeconds * c.rate), c.blockSize),
            kChangedBpm};

    // The processor forgives a host a few samples; the transport itself must be exact. Its
    // position at the start of every block (of the last piece of a block played in pieces)
    // against the song position the render reports there.
    const auto exactPpqAt = [&](int64_t sample)
    {
        if (change && sample >= change->sample)
            return ppqAfter(ppqAfter(0.0, change->sample, kBpm, c.rate), sample - change->sample,
                            change->bpm, c.rate);
        return ppqAfter(0.0, sample, kBpm, c.rate);
    };
    EngineRig rig(c.rate, c.preparedBlockSize);
    rig.transport.play();
    double largestPositionErrorSamples = 0.0;
    while (rig.position < samples)
    {
        if (change && rig.position == change->sample)
            rig.transport.setTempo(change->bpm);
        const int numSamples = (int)std::min<int64_t>(c.blockSize, samples - rig.position);
        const int64_t lastPiece =
            rig.position + (numSamples - 1) / c.preparedBlockSize * c.preparedBlockSize;
        rig.runBlock(numSamples);

        const double errorSamples =
            std::abs(rig.transport.getPpqPosition() - exactPpqAt(lastPiece)) * 60.0 * c.rate /
            rig.transport.getTempo();
        largestPositionErrorSamples = std::max(largestPositionErrorSamples, errorSamples);
    }
    std::ostringstream positionError;
    positionError << largestPositionErrorSamples;
    RecordProperty("largestPositionErrorSamples", positionError.str());
    EXPECT_LT(largestPositionErrorSamples, 1.0e-6);

    const auto expected = renderOffline(c.rate, samples, change);

    // The groove's kick is on every quarter note the render reaches.
    const double samplesPerQuarter = 60.0 * c.rate / kBpm;
    int kicks = 0;
    for (int quarter = 0;; ++quarter)
    {
        double at = quarter * samplesPerQuarter;
        if (change && at > (double)change->sample)
            at = (double)change->sample +
                 (quarter - change->sample / samplesPerQuarter) * 60.0 * c.rate / change->bpm;
        if (at >= (double)samples)
            break;
        ++kicks;
    }
    EXPECT_EQ(noteOnsOf(expected, rig.noteOfTrack(0)).size(), (size_t)kicks);

    RecordProperty("largestEventDeviationSamples",
                   std::to_string(maxDeviation(rig.events, expected)));
    expectSameEvents(rig.events, expected);
}

std::vector<EngineCase> engineCases()
{
    std::vector<EngineCase> cases;
    for (bool tempoChange : {false, true})
    {
        for (int blockSize : {32, 64, 128, 256, 512, 1000, 1024, 2048, 4096})
            cases.push_back({blockSize, kRate, blockSize, tempoChange});
        for (double rate : {44100.0, 96000.0})
            for (int blockSize : {64, 441, 512, 4096})
                cases.push_back({blockSize, rate, blockSize, tempoChange});
        // Blocks longer than the engine was prepared for, played in pieces.
        cases.push_back({1000, kRate, 256, tempoChange});
        cases.push_back({4096, kRate, 512, tempoChange});
        cases.push_back({2048, kRate, 1000, tempoChange});
        cases.push_back({4096, 44100.0, 441, tempoChange});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Standalone, StandaloneEngineTiming, ::testing::ValuesIn(engineCases()),
                         [](const auto& info) { return nameOf(info.param); });

//==============================================================================
TEST(StandaloneEngine, StopEndsEverySoundingNoteAndPlayStartsAgainFromTheTop)
{
    constexpr float longGateMs = 200.0f;
    constexpr int blockSize = 256;
    EngineRig rig(kRate, blockSize);
    *rig.processor.gateMs = longGateMs;

    // Just after beat 2, where kick, snare and hi-hat all sound.
    rig.transport.play();
    rig.run(firstBlockStartFrom(24000 + 3 * blockSize, blockSize), blockSize);
    std::set<int> sounding;
    for (const auto& e : rig.events)
    {
        if (e.isNoteOn())
            sounding.insert(e.note());
        else if (e.isNoteOff())
            sounding.erase(e.note());
    }
    ASSERT_GE(sounding.size(), 3u);

    rig.transport.stop();
    const int64_t stopSample = rig.position;
    const size_t eventsBeforeStop = rig.events.size();
    rig.run((int64_t)kRate, blockSize);
    EXPECT_FALSE(rig.processor.isHostPlaying());

    std::set<int> ended;
    for (size_t i = eventsBeforeStop; i < rig.events.size(); ++i)
    {
        const auto& e = rig.events[i];
        EXPECT_TRUE(e.isNoteOff()) << e;
        EXPECT_EQ(e.sample, stopSample) << e;
        ended.insert(e.note());
    }
    EXPECT_EQ(ended, sounding);

    // Play again: from the top at the next block, exactly as a new start from sample 0.
    rig.transport.play();
    const int64_t restartSample = rig.position;
    const size_t eventsBeforeRestart = rig.events.size();
    rig.runBlock(blockSize);
    EXPECT_EQ(rig.transport.getPositionText(), "1.1.1");
    EXPECT_EQ(rig.transport.getPpqPosition(), 0.0);
    rig.run((int64_t)kRate - blockSize, blockSize);

    std::vector<CapturedEvent> afterRestart;
    for (size_t i = eventsBeforeRestart; i < rig.events.size(); ++i)
        afterRestart.push_back({rig.events[i].sample - restartSample, rig.events[i].bytes});
    expectSameEvents(afterRestart, renderOffline(kRate, (int64_t)kRate, {}, longGateMs));
}

/** The notes sounding after the recorded events, by note number. */
std::set<int> soundingAfter(const std::vector<CapturedEvent>& events, size_t from = 0)
{
    std::set<int> sounding;
    for (size_t i = from; i < events.size(); ++i)
    {
        if (events[i].isNoteOn())
            sounding.insert(events[i].note());
        else if (events[i].isNoteOff())
            sounding.erase(events[i].note());
    }
    return sounding;
}

// A device restarted or a JACK client reopened prepares the processor again, and the processor
// forgets the notes it had started: the engine ends them first thing in the next block, ahead
// of a note the block starts again at its first sample.
TEST(StandaloneEngine, PrepareWhileNotesSoundEndsThemInTheNextBlock)
{
    constexpr float longGateMs = 200.0f;
    constexpr int blockSize = 256;
    EngineRig rig(kRate, blockSize);
    *rig.processor.gateMs = longGateMs;
    rig.transport.play();
    rig.run(3 * blockSize, blockSize);
    const auto sounding = soundingAfter(rig.events);
    ASSERT_FALSE(sounding.empty());

    rig.engine.prepare(kRate, blockSize);
    const size_t eventsBefore = rig.events.size();
    const int64_t blockStart = rig.position;
    rig.runBlock(blockSize);

    std::set<int> ended;
    for (size_t i = eventsBefore; i < rig.events.size() && rig.events[i].isNoteOff(); ++i)
    {
        EXPECT_EQ(rig.events[i].sample, blockStart);
        ended.insert(rig.events[i].note());
    }
    EXPECT_EQ(ended, sounding) << "the block starts with the note-offs of every forgotten note";
    EXPECT_TRUE(soundingAfter(rig.events).size() <= sounding.size());

    // Once ended, a further prepare has nothing to end.
    rig.run(kRate / 2, blockSize);
    rig.transport.stop();
    rig.run(blockSize, blockSize);
    ASSERT_TRUE(soundingAfter(rig.events).empty());
    rig.engine.prepare(kRate, blockSize);
    const size_t eventsAfterStop = rig.events.size();
    rig.runBlock(blockSize);
    EXPECT_EQ(rig.events.size(), eventsAfterStop);
}

TEST(StandaloneEngine, EndSoundingNotesGivesTheNoteOffsOnce)
{
    constexpr int blockSize = 256;
    EngineRig rig(kRate, blockSize);
    rig.transport.play();
    rig.runBlock(blockSize);
    const auto sounding = soundingAfter(rig.events);
    ASSERT_FALSE(sounding.empty());

    juce::MidiBuffer noteOffs;
    rig.engine.endSoundingNotes(noteOffs, 7);
    std::set<int> ended;
    for (const auto metadata : noteOffs)
    {
        const auto message = metadata.getMessage();
        EXPECT_TRUE(message.isNoteOff());
        EXPECT_EQ(message.getChannel(), 10);
        EXPECT_EQ(metadata.samplePosition, 7);
        ended.insert(message.getNoteNumber());
    }
    EXPECT_EQ(ended, sounding);

    juce::MidiBuffer again;
    rig.engine.endSoundingNotes(again, 0);
    EXPECT_TRUE(again.isEmpty());
}

// A tempo change while notes sound, just after beat 2: the processor takes the new position as
// the continuation of its own (no note ended early, no step played twice) and the grid goes on
// at the new tempo. Both tempos keep the grid lines off whole samples.
TEST(StandaloneEngine, TempoChangeMidBarIsNoJumpForTheProcessor)
{
    constexpr float longGateMs = 300.0f;
    constexpr int blockSize = 256;
    constexpr double bpmBefore = 110.0;
    constexpr double bpmAfter = 150.0;
    constexpr int64_t changeSample = 103 * blockSize;
    const double samplesPerQuarterBefore = 60.0 * kRate / bpmBefore;
    const double samplesPerQuarterAfter = 60.0 * kRate / bpmAfter;
    const double changePpq = changeSample / samplesPerQuarterBefore;

    EngineRig rig(kRate, blockSize);
    *rig.processor.gateMs = longGateMs;
    rig.transport.setTempo(bpmBefore);
    rig.transport.play();
    rig.run(changeSample, blockSize);
    rig.transport.setTempo(bpmAfter);
    rig.run((int64_t)(3 * kRate), blockSize);

    for (const auto& e : rig.events)
        EXPECT_NE(e.sample, changeSample) << e;

    // Each note alternates on and off: no doubled note-on, no note-off without a note.
    for (int track = 0; track < 3; ++track)
    {
        bool on = false;
        for (const auto& e : rig.events)
        {
            if (e.note() != rig.noteOfTrack(track))
                continue;
            EXPECT_NE(e.isNoteOn(), on) << e;
            on = e.isNoteOn();
        }
    }

    // Kick on every quarter, hi-hat on every eighth, at the samples the two tempos give.
    const auto expectedOnsets = [&](double everyQuarters)
    {
        std::vector<int64_t> samples;
        for (double ppq = 0.0;
             ppq < changePpq + (rig.position - changeSample) / samplesPerQuarterAfter;
             ppq += everyQuarters)
            samples.push_back(ppq < changePpq
                                  ? (int64_t)std::ceil(ppq * samplesPerQuarterBefore)
                                  : changeSample + (int64_t)std::ceil((ppq - changePpq) *
                                                                      samplesPerQuarterAfter));
        return samples;
    };
    const auto onsetsOf = [&](int track)
    {
        std::vector<int64_t> samples;
        for (const auto& e : noteOnsOf(rig.events, rig.noteOfTrack(track)))
            samples.push_back(e.sample);
        return samples;
    };
    EXPECT_EQ(onsetsOf(0), expectedOnsets(1.0));
    EXPECT_EQ(onsetsOf(2), expectedOnsets(0.5));
}

//==============================================================================
juce::MidiBuffer messagesAt(std::initializer_list<std::pair<int, juce::MidiMessage>> timed)
{
    juce::MidiBuffer buffer;
    for (const auto& [sample, message] : timed)
        buffer.addEvent(message, sample);
    return buffer;
}

struct IncomingCase
{
    const char* name;
    int preparedBlockSize;
    int blockSize;
    /** Where the processor plays the preview: the start of the block, or of the piece, that
        holds the track note. */
    int previewSample;
};

class StandaloneEngineIncomingMidi : public ::testing::TestWithParam<IncomingCase>
{
};

// A bound controller, a track note (select and preview) and a message nothing uses, which
// comes back at its own sample.
TEST_P(StandaloneEngineIncomingMidi, ReachesTheProcessorAtItsSample)
{
    const auto c = GetParam();
    EngineRig rig(kRate, c.preparedBlockSize);
    // The preview lasts longer than the block.
    *rig.processor.gateMs = 500.0f;
    constexpr int trackToMute = 2;
    constexpr int trackToSelect = 3;
    constexpr int otherNote = 60;
    ASSERT_TRUE(rig.processor.insertMidiBinding(
        MidiBinding::make(true, 1, 20, MidiAction::ToggleMute, trackToMute)));

    rig.runBlock(
        c.blockSize,
        messagesAt(
            {{c.blockSize / 4, juce::MidiMessage::controllerEvent(1, 20, 127)},
             {c.blockSize * 7 / 10,
              juce::MidiMessage::noteOn(10, rig.noteOfTrack(trackToSelect), (juce::uint8)90)},
             {c.blockSize - 1, juce::MidiMessage::noteOn(1, otherNote, (juce::uint8)80)}}));

    EXPECT_TRUE(rig.processor.tracks[(size_t)trackToMute].muted.load());
    EXPECT_EQ(rig.processor.selectedTrack.load(), trackToSelect);
    const std::vector<CapturedEvent> expected{
        noteOn(c.previewSample, rig.noteOfTrack(trackToSelect), PlinkrowMidi::kPreviewVelocity),
        {c.blockSize - 1, {0x90, (uint8_t)otherNote, 80}}};
    EXPECT_EQ(rig.events, expected);
}

INSTANTIATE_TEST_SUITE_P(Standalone, StandaloneEngineIncomingMidi,
                         ::testing::Values(IncomingCase{"OneBlock", 1000, 1000, 0},
                                           IncomingCase{"InPieces", 256, 1000, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
// The audio thread's side of the app: blocks within and beyond the prepared size, starts,
// stops and tempo changes between them, and incoming MIDI that bindings, track notes and
// pass-through act on, once the caller's MIDI buffer has room.
TEST(StandaloneEngine, ProcessBlockNeverAllocates)
{
    if (!ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "sanitizer builds bring their own allocator";

    Processor processor;
    for (auto& steps : processor.patterns[0].steps)
        steps.store(0xffff);
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine(processor, transport, kit);
    constexpr int preparedBlockSize = 256;
    engine.prepare(kRate, preparedBlockSize);
    processor.insertMidiBinding(MidiBinding::make(true, 1, 20, MidiAction::ToggleMute, 1));

    juce::MidiBuffer incoming;
    for (int i = 0; i < 32; ++i)
    {
        incoming.addEvent(juce::MidiMessage::controllerEvent(1, 20, (i % 2) * 127), i * 30);
        incoming.addEvent(
            juce::MidiMessage::noteOn(10, processor.tracks[(size_t)(i % 8)].midiNote.load(),
                                      (juce::uint8)100),
            i * 30 + 1);
        incoming.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), i * 30 + 2);
    }

    juce::AudioBuffer<float> audio(2, kLargestBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(kMidiCapacity);
    const int sizes[] = {preparedBlockSize, 1000, 64, kLargestBlock, 17};
    auto runBlocks = [&](int count)
    {
        for (int block = 0; block < count; ++block)
        {
            if (block % 50 == 0)
                transport.togglePlay();
            if (block % 37 == 0)
                transport.setTempo(80.0 + block % 200);
            if (block % 101 == 0)
            {
                transport.stop();
                transport.play();
            }
            const int numSamples = sizes[block % std::size(sizes)];
            juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, numSamples);
            midi.clear();
            midi.addEvents(incoming, 0, numSamples, 0);
            engine.processBlock(view, midi);
        }
    };

    runBlocks(100);
    ScopedAllocationCount allocations;
    runBlocks(2000);
    EXPECT_EQ(allocations.count(), 0u);
    engine.release();
}
} // namespace
