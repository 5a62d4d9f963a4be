/*
 * Tests rendering a saved state to events, building and writing a MIDI file from them, and reading
 * the file back with the framework's reader. The main check compares the exported notes, tick for
 * tick, with what a live processor sends when a scripted play head drives it in 333-sample blocks.
 * Further tests cover swing timing, where chained patterns change, rejected requests and states,
 * the outcome of failed and good writes, and the rounding of samples to ticks.
 */
#include "support/ScriptedPlayHead.h"
#include "support/TemporaryHome.h"

#include "engine/PatternRender.h"
#include "engine/PluginProcessor.h"
#include "files/MidiFileExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr int kTicks = 960;
constexpr int kSamplesPerBar = 96000; // 4 beats at 120 bpm and 48 kHz
// The division of two steps a beat: sixteen steps last two bars.
constexpr int kEighths = 0;
// With two steps a beat, sixteen steps take eight beats, so a pattern at this division lasts two
// bars.
static_assert(PlinkrowModel::divisionStepsPerBeat[kEighths] == 2);

// Velocity is kept only for note-ons and is 0 for note-offs, so two offs compare equal whatever
// velocity they carried.
struct FileEvent
{
    int64_t tick = 0;
    bool on = false;
    int note = 0;
    int velocity = 0;

    bool operator==(const FileEvent& other) const
    {
        return tick == other.tick && on == other.on && note == other.note &&
               velocity == other.velocity;
    }
};

std::ostream& operator<<(std::ostream& out, const FileEvent& e)
{
    return out << e.tick << (e.on ? " on " : " off ") << e.note << " " << e.velocity;
}

juce::MemoryBlock stateOf(PlinkrowAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

/** A processor with empty patterns and note 36 + track on every track. */
struct EmptyPatterns
{
    // Every pattern is reset, and each track gets its own note, so the note number tells the
    // track: 36 is track 0 and 37 is track 1.
    EmptyPatterns()
    {
        for (auto& pattern : processor.patterns)
            pattern.reset();
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
            processor.tracks[(size_t)t].midiNote.store(36 + t);
    }

    void setSteps(int pattern, int track, uint32_t mask)
    {
        processor.patterns[(size_t)pattern].steps[(size_t)track].store(mask);
    }

    PlinkrowAudioProcessor processor;
};

/** Renders, builds the file, writes it and reads the notes back with the framework's reader. */
std::vector<FileEvent> exportAndReadBack(const juce::MemoryBlock& state,
                                         const PatternRenderRequest& request,
                                         const juce::File& folder)
{
    // Each step's outcome is checked and reported, yet it carries on, so a later failure still
    // shows what came back.
    PatternRenderResult rendered;
    const auto result = PatternRender::render(state, request, rendered);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();

    const auto target = folder.getChildFile("export.mid");
    const auto written = MidiFileExport::write(
        MidiFileExport::build(rendered.events, request.sampleRate, request.bpm, kTicks), target);
    EXPECT_TRUE(written.wasOk()) << written.getErrorMessage();

    juce::FileInputStream stream(target);
    juce::MidiFile file;
    EXPECT_TRUE(file.readFrom(stream));
    EXPECT_EQ(file.getTimeFormat(), kTicks);
    EXPECT_EQ(file.getNumTracks(), 2);

    std::vector<FileEvent> events;
    // The notes sit on the second track of the file. Returning early avoids reading a track the
    // file does not have.
    if (file.getNumTracks() < 2)
        return events;
    const auto& track = *file.getTrack(1);
    for (const auto* holder : track)
    {
        const auto& message = holder->message;
        if (message.isTrackNameEvent())
        {
            EXPECT_EQ(message.getTextFromTextMetaEvent(), "Plinkrow");
        }
        if (!message.isNoteOnOrOff())
            continue;
        EXPECT_EQ(message.getChannel(), PlinkrowModel::kDrumChannel);
        // The file's timestamps stay in ticks at kTicks per quarter note, so they compare directly
        // with tickOfSample.
        events.push_back({(int64_t)message.getTimeStamp(), message.isNoteOn(),
                          message.getNoteNumber(), message.isNoteOn() ? message.getVelocity() : 0});
    }
    return events;
}

/** What the processor itself sends, rolled by a host in blocks of another size from the top
    for `bars` bars (and the gates of notes begun before the end), in ticks. */
std::vector<FileEvent> playedByTheProcessor(const juce::MemoryBlock& state, int bars)
{
    // 333 does not divide the 96000 samples of a bar, so block edges fall in the middle of steps.
    constexpr int kHostBlock = 333;
    PlinkrowAudioProcessor processor;
    processor.setStateInformation(state.getData(), (int)state.getSize());
    plinkrow::test::ScriptedPlayHead playHead;
    playHead.playing = true;
    playHead.bpm = kBpm;
    processor.setPlayHead(&playHead);
    processor.setRateAndBufferSizeDetails(kRate, kHostBlock);
    processor.prepareToPlay(kRate, kHostBlock);

    juce::AudioBuffer<float> audio(2, kHostBlock);
    juce::MidiBuffer midi;
    std::vector<FileEvent> events;
    std::map<int, bool> sounding;
    const int64_t end = (int64_t)bars * kSamplesPerBar;
    // One more second of samples lets gates begun before the end close, just as the export
    // includes them.
    const int64_t tail = end + 48000;
    for (int64_t position = 0; position < tail; position += kHostBlock)
    {
        // The position is taken from the absolute sample each block, so at 120 bpm and 48 kHz,
        // 24000 samples are one beat.
        playHead.ppq = (double)position * kBpm / (kRate * 60.0);
        midi.clear();
        processor.processBlock(audio, midi);
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            const int64_t sample = position + metadata.samplePosition;
            // Note-ons at or after the end are dropped. A note-off is kept only while its note is
            // sounding, so the offs of dropped notes and any off without an on are left out.
            if (message.isNoteOn() ? sample >= end : !sounding[message.getNoteNumber()])
                continue;
            sounding[message.getNoteNumber()] = message.isNoteOn();
            events.push_back({MidiFileExport::tickOfSample(sample, kRate, kBpm, kTicks),
                              message.isNoteOn(), message.getNoteNumber(),
                              message.isNoteOn() ? message.getVelocity() : 0});
        }
    }
    processor.setPlayHead(nullptr);
    return events;
}

class PatternExport : public ::testing::Test
{
protected:
    plinkrow::test::TemporaryHome home;
    juce::File folder{juce::String(home.path().string())};
};

TEST_F(PatternExport, TheFileHoldsWhatTheProcessorPlaysEventForEvent)
{
    PlinkrowAudioProcessor starter;
    *starter.gateMs = 180.0f; // gates that run past the end of the last bar
    const auto state = stateOf(starter);

    PatternRenderRequest request;
    request.bars = 2;
    const auto exported = exportAndReadBack(state, request, folder);
    const auto played = playedByTheProcessor(state, request.bars);
    // A floor on the count, so that two empty lists cannot pass as equal.
    ASSERT_GT(exported.size(), 20u);
    EXPECT_EQ(exported, played);

    // Every note-on has its note-off, and none starts at or after the end.
    int ons = 0, offs = 0;
    for (const auto& event : exported)
    {
        (event.on ? ons : offs) += 1;
        if (event.on)
        {
            // Two bars of four beats at 960 ticks is 7680, and no note may start there or later.
            EXPECT_LT(event.tick, 2 * 4 * kTicks);
        }
    }
    EXPECT_EQ(ons, offs);
}

TEST_F(PatternExport, SwingMovesTheOddSixteenths)
{
    EmptyPatterns fixture;
    fixture.setSteps(0, 0, 0xffff);
    *fixture.processor.globalSwing = 75.0f;
    *fixture.processor.trackSwingEnabled[0] = true;

    PatternRenderRequest request;
    request.bars = 1;
    const auto exported = exportAndReadBack(stateOf(fixture.processor), request, folder);

    std::vector<int64_t> onTicks;
    for (const auto& event : exported)
        if (event.on)
            onTicks.push_back(event.tick);
    // Sixteen steps in one bar means four a beat, one note-on per step.
    ASSERT_EQ(onTicks.size(), 16u);
    // A pair of sixteenths is 480 ticks; at 75 % the odd one sits three quarters into it.
    for (size_t step = 0; step < onTicks.size(); ++step)
        EXPECT_EQ(onTicks[step], (int64_t)(step / 2) * 480 + (step % 2 == 1 ? 360 : 0))
            << "step " << step;
}

TEST_F(PatternExport, AChainChangesPatternsWhereThePatternChangeSettingSays)
{
    struct Case
    {
        const char* what;
        int quantisation;
        int firstPatternDivision;
        int64_t expectedChangeTick;
    };
    // One bar is four beats, or 3840 ticks.
    const int64_t bar = 4 * kTicks;
    // A one-bar pattern changes at its end, 3840. A two-bar eighths pattern waits for its own end,
    // 7680. Immediate changes at the first bar boundary even though the pattern runs longer.
    const Case cases[]{
        {"at the end of a one-bar pattern", PatternChangeQuantisation::NextPattern,
         PlinkrowModel::kDefaultDivision, bar},
        {"a two-bar pattern (eighths) plays to its end", PatternChangeQuantisation::NextPattern,
         kEighths, 2 * bar},
        {"at once", PatternChangeQuantisation::Immediate, kEighths, bar},
    };
    for (const auto& c : cases)
    {
        EmptyPatterns fixture;
        fixture.setSteps(0, 0, 0xffff);
        fixture.setSteps(1, 1, 0xffff);
        fixture.processor.patterns[0].division.store(c.firstPatternDivision);
        fixture.processor.patternChangeQuantisation.store(c.quantisation);

        PatternRenderRequest request;
        // Pattern 2 for two bars, so that a change put off to the end of a long pattern shows.
        request.patterns = {0, 1, 1};
        request.bars = 1;
        const auto exported = exportAndReadBack(stateOf(fixture.processor), request, folder);

        int64_t lastOfFirst = -1, firstOfSecond = -1;
        for (const auto& event : exported)
        {
            if (!event.on)
                continue;
            if (event.note == 36)
                lastOfFirst = event.tick;
            else if (event.note == 37 && firstOfSecond < 0)
                firstOfSecond = event.tick;
        }
        EXPECT_EQ(firstOfSecond, c.expectedChangeTick) << c.what;
        // This also checks that track 0's note stops before the change, so the first pattern does
        // not overlap the second.
        EXPECT_LT(lastOfFirst, c.expectedChangeTick) << c.what;
    }
}

TEST_F(PatternExport, BadRequestsAndStatesFailWithAMessage)
{
    struct Case
    {
        const char* what;
        std::vector<int> patterns;
        int bars;
        double bpm;
        double rate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The names count patterns from one, so indices 16 and -1 lie outside the sixteen patterns.
    // Each row breaks exactly one field of the request and renders an empty state.
    const Case cases[]{
        {"pattern 17", {16}, 4, kBpm, kRate},
        {"pattern 0", {-1}, 4, kBpm, kRate},
        {"no bars", {0}, 0, kBpm, kRate},
        {"negative bars", {0}, -2, kBpm, kRate},
        {"tempo 0", {0}, 4, 0.0, kRate},
        {"negative tempo", {0}, 4, -120.0, kRate},
        {"tempo not a number", {0}, 4, nan, kRate},
        {"rate 0", {0}, 4, kBpm, 0.0},
    };
    for (const auto& c : cases)
    {
        PatternRenderRequest request;
        request.patterns = c.patterns;
        request.bars = c.bars;
        request.bpm = c.bpm;
        request.sampleRate = c.rate;
        PatternRenderResult rendered;
        const auto result = PatternRender::render({}, request, rendered);
        EXPECT_TRUE(result.failed()) << c.what;
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty()) << c.what;
        // A failed render must leave no events behind.
        EXPECT_TRUE(rendered.events.empty()) << c.what;
    }

    // Twenty bytes that are not a saved state fail with this exact message, while the request
    // keeps its defaults.
    const juce::MemoryBlock notAState("not a Plinkrow state", 20);
    PatternRenderResult rendered;
    const auto result = PatternRender::render(notAState, {}, rendered);
    EXPECT_EQ(result.getErrorMessage(), "The file is not a saved Plinkrow state");
}

TEST_F(PatternExport, AFailedWriteLeavesNothingAndAGoodOneReplacesTheFile)
{
    const auto file = MidiFileExport::build({}, kRate, kBpm, kTicks);
    // A plain file stands where a folder is needed, so no file can be created beneath it.
    const auto blocker = folder.getChildFile("a file");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    const auto inMissingFolder = blocker.getChildFile("export.mid");
    EXPECT_TRUE(MidiFileExport::write(file, inMissingFolder).failed());
    EXPECT_FALSE(inMissingFolder.exists());
    EXPECT_TRUE(MidiFileExport::write(file, folder).failed()) << "a folder is no file";

    const auto target = folder.getChildFile("replaced.mid");
    ASSERT_TRUE(target.replaceWithText("old"));
    ASSERT_TRUE(MidiFileExport::write(file, target).wasOk());
    juce::FileInputStream stream(target);
    juce::MidiFile readBack;
    EXPECT_TRUE(readBack.readFrom(stream));
    // The folder should hold only the blocking file and the replaced file.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false).size(), 2)
        << "no temporary file is left beside it";
}

TEST(MidiFileExport, EventsGoToTheTickNearestTheirSample)
{
    struct Case
    {
        int64_t sample;
        double rate;
        double bpm;
        int ticks;
        int64_t expected;
    };
    // The tick is sample × bpm × ticks / (rate × 60), rounded to the nearest whole tick. At 48 kHz
    // and 120 bpm one sample is 0.04 ticks, so 12 gives 0.48 and rounds to 0, while 13 gives 0.52
    // and rounds to 1. The row 22050 at 44.1 kHz, 137 bpm and 96 ticks gives 109.6, which rounds
    // to 110.
    const Case cases[]{
        {0, 48000.0, 120.0, 960, 0},      {24000, 48000.0, 120.0, 960, 960},
        {6000, 48000.0, 120.0, 960, 240}, {7741, 48000.0, 93.0, 960, 240},
        {12, 48000.0, 120.0, 960, 0},     {13, 48000.0, 120.0, 960, 1},
        {22050, 44100.0, 137.0, 96, 110},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiFileExport::tickOfSample(c.sample, c.rate, c.bpm, c.ticks), c.expected)
            << c.sample << " at " << c.rate << " Hz, " << c.bpm << " bpm, " << c.ticks;
}
} // namespace
