/*
 * These tests cover the standalone app's sync pieces below the window. The JACK follower turns
 * transport readings into song positions. The MIDI clock follower turns clock bytes, arriving in
 * blocks, into playing segments. The input queue places arriving messages within a block. The
 * clock sender turns segments back into clock bytes, and the standalone engine combines all of
 * these with the processor. The helpers feed scripts of timed messages in fixed-size blocks and
 * record results at absolute frames, so expectations can be stated on one continuous timeline.
 * Everything runs at 48 kHz.
 */
#include "support/AllocationCounter.h"

#include "engine/MidiBytes.h"
#include "engine/PluginProcessor.h"
#include "standalone/JackTransportFollower.h"
#include "standalone/MidiClockFollower.h"
#include "standalone/MidiClockSender.h"
#include "standalone/MidiInputQueue.h"
#include "standalone/StandaloneEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace
{
// At this rate and 120 bpm, a quarter note is 24000 frames and a clock falls every 1000 frames.
// Several tests rely on these round numbers.
constexpr double kRate = 48000.0;
constexpr uint8_t kClock = 0xf8;
constexpr uint8_t kStart = 0xfa;
constexpr uint8_t kContinue = 0xfb;
constexpr uint8_t kStop = 0xfc;
constexpr uint8_t kSongPosition = 0xf2;
// With 24 clocks to a quarter note, a sixteenth is 6 clocks.
constexpr int kClocksPerSixteenth = 6;
// Space reserved in each MidiBuffer up front, so filling it within a counted run does not need to
// grow it.
constexpr int kMidiCapacity = 64 * 1024;

/** Frames of `count` clocks at a tempo from `first`, rounded to the nearest frame as a clock
    source with a sample clock would send them. */
std::vector<int64_t> clockFrames(int64_t first, double bpm, int count)
{
    // For example, 120 bpm gives 60 * 48000 / 2880 = 1000 frames per clock, and 90 bpm gives about
    // 1333.3. Each clock is rounded from `first` by its own index, so rounding errors do not add
    // up.
    const double interval = 60.0 * kRate / (bpm * 24.0);
    std::vector<int64_t> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(first + (int64_t)std::llround(i * interval));
    return frames;
}

/** Frame of the first sample at or past `ppq` on a timeline from `ppq0` at `startFrame`, by the
    processor's arithmetic. */
int64_t firstFrameAtOrPast(double ppq, int64_t startFrame, double ppq0, double bpm)
{
    // The ceiling may land one frame off because of floating-point error. The two loops move the
    // offset to the smallest one whose position, computed as the processor computes it, is at or
    // past `ppq`. For example, 1.25 from 1.1 at 120 bpm gives 0.15 * 24000 = 3600 frames.
    const double perSample = bpm / (kRate * 60.0);
    auto offset = (int64_t)std::ceil((ppq - ppq0) / perSample);
    while (offset > 0 && ppq0 + (double)(offset - 1) * perSample >= ppq)
        --offset;
    while (ppq0 + (double)offset * perSample < ppq)
        ++offset;
    return startFrame + offset;
}

struct TimedMessage
{
    int64_t frame = 0;
    std::vector<uint8_t> bytes;
};

//==============================================================================
// The JACK transport

JackTransportReading rollingAt(uint32_t frame, int cycle)
{
    // The reading carries no bar/beat/tick. The cycle length goes in as numFrames.
    JackTransportReading reading;
    reading.rolling = true;
    reading.frame = frame;
    reading.numFrames = cycle;
    reading.sampleRate = kRate;
    return reading;
}

/** A bar/beat/tick for a position, with the tick rounded down as masters count it. */
JackTransportReading withBbt(JackTransportReading reading, double ppq, double bpm)
{
    // The bar and beat are counted with 4 beats to a bar. For example, 5.5 quarter notes give
    // beats 5, bar 2, beat 2, and half a beat's ticks.
    reading.hasBbt = true;
    reading.bpm = bpm;
    const double ticks = std::floor(ppq * reading.ticksPerBeat);
    const auto beats = (int64_t)std::floor(ticks / reading.ticksPerBeat);
    reading.bar = (int32_t)(beats / 4) + 1;
    reading.beat = (int32_t)(beats % 4) + 1;
    reading.tick = ticks - (double)beats * reading.ticksPerBeat;
    return reading;
}

TEST(JackTransportFollower, PositionOfAReadingTakesTheExactFrameWhenItAgreesWithTheBarBeatTick)
{
    struct Case
    {
        const char* what;
        uint32_t frame;
        double bbtPpq; // < 0: no bar/beat/tick
        double bpm;
        bool ownTimeline;
        double expected;
    };
    // This is 1/24000 quarter notes per frame, so 24000 frames make one quarter note.
    const double perFrameAt120 = 120.0 / (kRate * 60.0);
    // Where the bar/beat/tick agrees with the frame (the second case), the exact frame position is
    // taken. Where it disagrees (10 against the frame's 2.0), the bar/beat/tick wins. When
    // Plinkrow is the master, its own frame timeline wins.
    const Case cases[]{
        {"no master: the frame at the own tempo", 24000, -1.0, 120.0, false, 24000 * perFrameAt120},
        {"a master's tick rounded down", 12345, 12345 * perFrameAt120, 120.0, false,
         12345 * perFrameAt120},
        {"a master with a tempo map: its bar/beat/tick", 48000, 10.0, 120.0, false, 10.0},
        {"Plinkrow is the master: its own timeline", 48000, 10.0, 120.0, true, 2.0},
    };
    for (const auto& c : cases)
    {
        auto reading = rollingAt(c.frame, 256);
        if (c.bbtPpq >= 0.0)
            reading = withBbt(reading, c.bbtPpq, c.bpm);
        EXPECT_DOUBLE_EQ(JackTransportFollower::positionOf(reading, c.bpm, c.ownTimeline),
                         c.expected)
            << c.what;
    }
}

TEST(JackTransportFollower, GarbageFromTheTransportGivesAPlaceInTheSong)
{
    auto reading = withBbt(rollingAt(48000, 256), 2.0, 120.0);
    // A bar/beat/tick far outside any song falls back to the frame's position, 48000 frames at 120
    // bpm = 2.0.
    reading.bar = std::numeric_limits<int32_t>::max();
    reading.tick = 1.0e300;
    EXPECT_DOUBLE_EQ(JackTransportFollower::positionOf(reading, 120.0, false), 2.0)
        << "a bar/beat/tick far out of any song: the frame's position";

    reading.sampleRate = 1.0e-300;
    EXPECT_DOUBLE_EQ(JackTransportFollower::positionOf(reading, 120.0, false), 2.0)
        << "a sample rate no server runs at: 48 kHz";

    JackTransportFollower follower;
    // An absurd tempo from the master is clamped to the model's maximum.
    reading.bpm = 1.0e300;
    EXPECT_LE(follower.follow(reading, 120.0, false).bpm, PlinkrowModel::kMaxTempoBpm);
}

TEST(JackTransportFollower, ARollRunsOnByTheFramesWhateverTheMastersDriftingTicksSay)
{
    JackTransportFollower follower;
    constexpr int kCycle = 1024;
    const double perFrame = 120.0 / (kRate * 60.0);
    double masterTicks = 0.0;
    for (uint32_t frame = 0; frame < 100 * kCycle; frame += kCycle)
    {
        // A master that loses the fraction of a tick every cycle, as jack_transport does.
        auto reading = withBbt(rollingAt(frame, kCycle), masterTicks / 1920.0, 120.0);
        // At 1024 frames a cycle, the master's ticks grow by floor(81.92) = 81. The master falls
        // about 0.92 ticks further behind every cycle, yet the position must still come from the
        // frames alone.
        masterTicks += std::floor(kCycle * 1920.0 * perFrame);
        // The own tempo of 100 is passed, but the master's 120 is what the segment carries.
        const auto segment = follower.follow(reading, 100.0, false);
        ASSERT_TRUE(segment.playing);
        EXPECT_EQ(segment.bpm, 120.0);
        EXPECT_DOUBLE_EQ(segment.ppq, frame * perFrame) << "frame " << frame;
    }
}

TEST(JackTransportFollower, ALocateStartsAfreshAndATempoChangeGoesOnFromWhereItIs)
{
    JackTransportFollower follower;
    constexpr int kCycle = 256;
    // A roll from frame 0 starts at position 0. The next cycle goes on by that cycle's frames at
    // 120 bpm.
    EXPECT_EQ(follower.follow(rollingAt(0, kCycle), 120.0, false).ppq, 0.0);
    EXPECT_EQ(follower.follow(rollingAt(kCycle, kCycle), 120.0, false).ppq,
              kCycle * 120.0 / (kRate * 60.0));

    // Located to one second: 2 quarter notes at 120 bpm.
    EXPECT_DOUBLE_EQ(follower.follow(rollingAt(48000, kCycle), 120.0, false).ppq, 2.0);

    // The own tempo changes to 60 at frame 48256: the position goes on from there at 60.
    const double at48256 = 2.0 + kCycle * 120.0 / (kRate * 60.0);
    // The step from 48000 to 48256 still runs at the earlier 120 bpm. The new tempo applies only
    // from this reading on, as the next expectation shows.
    EXPECT_DOUBLE_EQ(follower.follow(rollingAt(48000 + kCycle, kCycle), 60.0, false).ppq, at48256);
    EXPECT_DOUBLE_EQ(follower.follow(rollingAt(48000 + 2 * kCycle, kCycle), 60.0, false).ppq,
                     at48256 + kCycle * 60.0 / (kRate * 60.0));

    // A reading that is not rolling yields a segment that is not playing.
    JackTransportReading stopped = rollingAt(96000, kCycle);
    stopped.rolling = false;
    EXPECT_FALSE(follower.follow(stopped, 60.0, false).playing);
}

//==============================================================================
// MIDI clock in

/** A follower fed a script of timed messages in blocks of a given size; collects the segments
    with absolute start frames. */
struct ClockScript
{
    // The same follower is reused across blocks, so its state carries from block to block as it
    // would in the engine.
    explicit ClockScript(int blockSize) : block(blockSize)
    {
        follower.prepare(kRate);
        midi.ensureSize(kMidiCapacity);
    }

    void add(int64_t frame, std::vector<uint8_t> bytes) { messages.push_back({frame, bytes}); }
    void addClocks(const std::vector<int64_t>& frames)
    {
        for (const auto frame : frames)
            add(frame, {kClock});
    }

    /** Runs blocks until `end`; returns every segment with its absolute start. */
    std::vector<SyncSegment> runUntil(int64_t end)
    {
        // Every block, each message whose frame falls in [position, position + block) is placed at
        // its offset. The segments returned must cover the block without a gap. Their starts are
        // shifted to absolute frames so that all blocks can be searched together. Calling again
        // after adding messages goes on from where the last run stopped.
        std::vector<SyncSegment> all;
        while (position < end)
        {
            midi.clear();
            for (const auto& message : messages)
                if (message.frame >= position && message.frame < position + block)
                    midi.addEvent(message.bytes.data(), (int)message.bytes.size(),
                                  (int)(message.frame - position));
            const int count = follower.follow(midi, block, 120.0, segments);
            int covered = 0;
            for (int i = 0; i < count; ++i)
            {
                auto segment = segments[(size_t)i];
                EXPECT_EQ(segment.start, covered) << "segments leave a gap";
                covered += segment.length;
                segment.start += (int)position;
                all.push_back(segment);
            }
            EXPECT_EQ(covered, block);
            position += block;
        }
        return all;
    }

    int block;
    MidiClockFollower follower;
    MidiClockFollower::Segments segments{};
    juce::MidiBuffer midi;
    std::vector<TimedMessage> messages;
    int64_t position = 0;
};

/** The song position the segments give at an absolute frame. */
std::optional<double> positionAt(const std::vector<SyncSegment>& segments, int64_t frame)
{
    // No value is returned where the segment is not playing or where no segment covers the frame.
    for (const auto& segment : segments)
        if (frame >= segment.start && frame < segment.start + segment.length)
            return segment.playing
                       ? std::optional<double>(segment.ppqAt((int)(frame - segment.start), kRate))
                       : std::nullopt;
    return std::nullopt;
}

TEST(MidiClockFollower, EachClockIsItsSongPositionOnItsOwnFrameAndNothingRunsAhead)
{
    // Block sizes of 1000 and 1024 sit beside powers of two, so clocks fall at varied offsets and
    // across block boundaries.
    for (const int block : {64, 256, 1000, 1024})
    {
        ClockScript script(block);
        script.add(500, {kStart});
        const auto frames120 = clockFrames(700, 120.0, 48);
        // A beat at 90 bpm, then the clock comes late once (a 3-clock gap).
        auto frames90 = clockFrames(frames120.back() + 1333, 90.0, 24);
        script.addClocks(frames120);
        script.addClocks(frames90);
        // The late clock still counts as just the next clock, whatever the gap before it.
        const int64_t late = frames90.back() + 3 * 1333;
        script.add(late, {kClock});
        const auto segments = script.runUntil(late + 2000);

        // Start arrives at frame 500, but playing begins only at the first clock, on frame 700.
        EXPECT_FALSE(positionAt(segments, 699).has_value()) << "plays before the first clock";
        std::vector<int64_t> all = frames120;
        all.insert(all.end(), frames90.begin(), frames90.end());
        all.push_back(late);
        for (size_t k = 0; k < all.size(); ++k)
        {
            const auto at = positionAt(segments, all[k]);
            ASSERT_TRUE(at.has_value()) << "block " << block << " clock " << k;
            // Clock k sits exactly on k/24 quarter notes. For example, clock 24 sits on 1.0.
            EXPECT_EQ(*at, (double)k / 24.0) << "block " << block << " clock " << k;
            // The sample before a clock is short of its position.
            if (k > 0)
            {
                const auto before = positionAt(segments, all[k] - 1);
                ASSERT_TRUE(before.has_value());
                // The sample before each clock is short of the clock's position, which shows the
                // position never runs ahead of the clock.
                EXPECT_LT(*before, (double)k / 24.0) << "block " << block << " clock " << k;
            }
        }
    }
}

TEST(MidiClockFollower, TheTempoFollowsTheLastBeatOfClockIntervals)
{
    ClockScript script(256);
    // 49 clocks make 48 intervals, two beats at 120 bpm, before the tempo is read.
    const auto frames120 = clockFrames(100, 120.0, 49);
    const auto frames90 = clockFrames(frames120.back() + 1333, 90.0, 24);
    script.addClocks(frames120);
    script.runUntil(frames120.back() + 1);
    EXPECT_NEAR(script.follower.getTempo(), 120.0, 0.05);
    EXPECT_FALSE(script.follower.isPlaying()) << "clocks alone do not start playing";

    script.addClocks(frames90);
    script.runUntil(frames90.back() + 1);
    // After a beat of 90 bpm clocks, the tempo has moved to 90.
    EXPECT_NEAR(script.follower.getTempo(), 90.0, 0.05);
}

TEST(MidiClockFollower, StopSongPositionContinueAndSilence)
{
    ClockScript script(256);
    script.add(0, {kStart});
    const auto first = clockFrames(100, 120.0, 24);
    script.addClocks(first);
    const int64_t stopAt = first.back() + 500;
    script.add(stopAt, {kStop});
    // Song position 8 sixteenths (beat 3), then continue at the next clock.
    script.add(stopAt + 3000, {kSongPosition, 8, 0});
    script.add(stopAt + 3001, {kContinue});
    // Playing resumes only at the first of these clocks, not at the Continue.
    const auto resumed = clockFrames(stopAt + 4000, 120.0, 12);
    script.addClocks(resumed);
    // Then silence: two beats at 120 bpm are 48000 frames.
    const auto segments = script.runUntil(resumed.back() + 60000);

    EXPECT_TRUE(positionAt(segments, stopAt - 1).has_value());
    EXPECT_FALSE(positionAt(segments, stopAt).has_value()) << "Stop stops at its frame";
    EXPECT_FALSE(positionAt(segments, resumed.front() - 1).has_value());
    EXPECT_EQ(*positionAt(segments, resumed.front()), 8.0 * kClocksPerSixteenth / 24.0);
    // At 120 bpm two beats are 48000 frames, so the last frame still playing is 47999 after the
    // last clock.
    EXPECT_TRUE(positionAt(segments, resumed.back() + 47999).has_value());
    EXPECT_FALSE(positionAt(segments, resumed.back() + 48000).has_value())
        << "a clock silent for two beats stops";
    EXPECT_TRUE(script.follower.hasLostClock());
}

TEST(MidiInputQueue, SpreadsMessagesOverTheBlockByWhenTheyArrived)
{
    // 256 frames are 5.33 ms of block.
    constexpr int kBlock = 256;
    const double blockMs = kBlock * 1000.0 / kRate;
    MidiInputQueue queue;
    const struct
    {
        double arrivalMs;
        int expectedPosition;
    } cases[]{{990.0, 0}, {1000.0, 0}, {1002.5, 120}, {1004.9, 235}, {1010.0, kBlock - 1}};
    for (const auto& c : cases)
        ASSERT_TRUE(queue.push(juce::MidiMessage::midiClock(), c.arrivalMs));

    juce::MidiBuffer midi;
    queue.popAllSpreadInto(midi, 1000.0, blockMs, kBlock);
    std::vector<int> positions;
    for (const auto metadata : midi)
        positions.push_back(metadata.samplePosition);
    std::vector<int> expected;
    for (const auto& c : cases)
        expected.push_back(c.expectedPosition);
    EXPECT_EQ(positions, expected);
}

//==============================================================================
// MIDI clock out

std::vector<TimedMessage> sendSegments(const std::vector<SyncSegment>& segments)
{
    // A single sender handles every segment, so its state carries over. Each segment is sent as
    // its own block starting at 0. Messages are recorded at the running frame and must fall inside
    // their segment.
    MidiClockSender sender;
    juce::MidiBuffer midi;
    std::vector<TimedMessage> sent;
    int64_t frame = 0;
    for (auto segment : segments)
    {
        midi.clear();
        segment.start = 0;
        sender.addMessages(segment, kRate, midi);
        for (const auto metadata : midi)
        {
            EXPECT_GE(metadata.samplePosition, 0);
            EXPECT_LT(metadata.samplePosition, segment.length);
            sent.push_back(
                {frame + metadata.samplePosition,
                 std::vector<uint8_t>(metadata.data, metadata.data + metadata.numBytes)});
        }
        frame += segment.length;
    }
    return sent;
}

/** A rolling transport from ppq0 at `bpm`, cut into blocks of `block` samples. */
std::vector<SyncSegment> rolling(double ppq0, double bpm, int block, int blocks)
{
    // Each block's position advances by block * perSample from ppq0, so consecutive segments join
    // without a jump.
    std::vector<SyncSegment> segments;
    const double perSample = bpm / (kRate * 60.0);
    for (int i = 0; i < blocks; ++i)
        segments.push_back({0, block, true, ppq0 + (double)i * block * perSample, bpm});
    return segments;
}

TEST(MidiClockSender, ClocksFallOnTheFirstSampleAtOrPastEachTwentyFourthOfAQuarterNote)
{
    for (const double bpm : {120.0, 137.0})
    {
        auto segments = rolling(0.0, bpm, 300, 200);
        // A stopped segment after 200 blocks of 300, so Stop is expected at frame 60000.
        segments.push_back({0, 300, false, 0.0, bpm});
        const auto sent = sendSegments(segments);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front().bytes, std::vector<uint8_t>{kStart});
        EXPECT_EQ(sent.front().frame, 0);
        EXPECT_EQ(sent.back().bytes, std::vector<uint8_t>{kStop});
        EXPECT_EQ(sent.back().frame, 200 * 300);

        // Clock k belongs on the first frame at or past k * 60 * rate / (24 * bpm).
        const double framesPerClock = 60.0 * kRate / (24.0 * bpm);
        int64_t clock = 0;
        for (const auto& message : sent)
        {
            if (message.bytes != std::vector<uint8_t>{kClock})
                continue;
            // The small subtraction keeps a product that floating-point error puts just above a
            // whole frame from rounding up a frame too late.
            EXPECT_EQ(message.frame, (int64_t)std::ceil(clock * framesPerClock - 1.0e-9))
                << bpm << " bpm, clock " << clock;
            ++clock;
        }
        // For example, at 120 bpm: ceil(60000 / 1000) = 60 clocks, on frames 0 through 59000.
        EXPECT_EQ(clock, (int64_t)std::ceil(200 * 300 / framesPerClock)) << bpm << " bpm";
    }
}

TEST(MidiClockSender, StartsElsewhereAndJumpsTellTheSongPosition)
{
    // Starts at 1.1 quarter notes: the receiver is told sixteenth 5 and goes on at its clock.
    auto segments = rolling(1.1, 120.0, 256, 40);
    // A jump to 8 quarter notes while playing.
    const auto after = rolling(8.0, 120.0, 256, 10);
    segments.insert(segments.end(), after.begin(), after.end());
    const auto sent = sendSegments(segments);

    ASSERT_GE(sent.size(), 3u);
    // 1.1 quarter notes are 4.4 sixteenths, so the receiver is told sixteenth 5, which is 1.25
    // quarter notes. The first clock falls on that place's frame.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{kSongPosition, 5, 0}));
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>{kContinue});
    EXPECT_EQ(sent[2].bytes, std::vector<uint8_t>{kClock});
    EXPECT_EQ(sent[2].frame, firstFrameAtOrPast(1.25, 0, 1.1, 120.0));

    // The jump comes at frame 10240 and lands on 8 quarter notes = 32 sixteenths. Stop, the
    // pointer, Continue and the clock must all share that frame, in this order.
    const int64_t jump = 40 * 256;
    std::vector<std::vector<uint8_t>> atJump;
    for (const auto& message : sent)
        if (message.frame == jump)
            atJump.push_back(message.bytes);
    ASSERT_GE(atJump.size(), 4u);
    EXPECT_EQ(atJump[0], std::vector<uint8_t>{kStop});
    EXPECT_EQ(atJump[1], (std::vector<uint8_t>{kSongPosition, 32, 0}));
    EXPECT_EQ(atJump[2], std::vector<uint8_t>{kContinue});
    EXPECT_EQ(atJump[3], std::vector<uint8_t>{kClock});
}

TEST(MidiClockSender, APlacePastTheSongPositionsRangeStillClocksFromWherePlayingIs)
{
    // A million quarter notes: the pointer says its largest value, the clocks go on from here.
    const auto sent = sendSegments(rolling(1.0e6, 120.0, 1000, 3));
    ASSERT_GE(sent.size(), 2u);
    // The pointer's largest value, with both 7-bit bytes full.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{kSongPosition, 0x7f, 0x7f}));
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>{kContinue});
    std::vector<int64_t> clocks;
    for (const auto& message : sent)
        if (message.bytes == std::vector<uint8_t>{kClock})
            clocks.push_back(message.frame);
    // 1e6 quarter notes sit on a whole clock, so one clock falls at the start of each 1000-frame
    // block at 120 bpm.
    EXPECT_EQ(clocks, (std::vector<int64_t>{0, 1000, 2000}));
}

TEST(MidiClockSender, ACorrectionBackOfLessThanAClockSendsNoClockTwice)
{
    // The second block starts 0.01 quarter note behind where the first ended, which is less than
    // one clock (about 0.042). Clocks 0, 1 and 2 must each be sent once.
    std::vector<SyncSegment> segments{{0, 1000, true, 0.0, 120.0},
                                      {0, 1000, true, 1.0 / 24.0 - 0.01, 120.0},
                                      {0, 1000, true, 2.0 / 24.0, 120.0}};
    int clocks = 0;
    for (const auto& message : sendSegments(segments))
        clocks += message.bytes == std::vector<uint8_t>{kClock} ? 1 : 0;
    EXPECT_EQ(clocks, 3);
}

//==============================================================================
// The engine

/** The app's engine on a new user's processor, with every MIDI event it returns recorded at its
    absolute frame. */
struct SyncRig
{
    // The processor, transport and kit are declared before the engine, so they exist when the
    // engine is built from them. The audio buffer is allocated once at the largest block.
    explicit SyncRig(int cycle) : block(cycle), engine(processor, transport, kit), audio(2, 8192)
    {
        engine.prepare(kRate, 8192);
        midi.ensureSize(kMidiCapacity);
    }
    ~SyncRig() { engine.release(); }

    void add(int64_t frame, std::vector<uint8_t> bytes) { incoming.push_back({frame, bytes}); }

    // The same JACK reading is used for every block in one call, so callers that move the frame
    // call once per cycle. Passing record as false keeps the output vector from growing during
    // counted runs.
    void runUntil(int64_t end, const JackTransportReading* jack = nullptr, bool record = true)
    {
        while (position < end)
        {
            midi.clear();
            for (const auto& message : incoming)
                if (message.frame >= position && message.frame < position + block)
                    midi.addEvent(message.bytes.data(), (int)message.bytes.size(),
                                  (int)(message.frame - position));
            // A view over the first `block` samples of the preallocated buffer.
            juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), 2, block);
            engine.processBlock(view, midi, jack);
            // The engine's output is read back from the same buffer the input was placed in.
            for (const auto metadata : midi)
                if (record)
                    out.push_back(
                        {position + metadata.samplePosition,
                         std::vector<uint8_t>(metadata.data, metadata.data + metadata.numBytes)});
            position += block;
        }
    }

    // Only channel-10 note-ons with a velocity above 0 count.
    std::vector<int64_t> noteOnFrames() const
    {
        std::vector<int64_t> frames;
        for (const auto& message : out)
            if (message.bytes.size() == 3 && message.bytes[0] == PlinkrowMidi::kNoteOnChannel10 &&
                message.bytes[2] > 0)
                frames.push_back(message.frame);
        return frames;
    }

    int block;
    PlinkrowAudioProcessor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<TimedMessage> incoming;
    std::vector<TimedMessage> out;
    int64_t position = 0;
};

TEST(StandaloneEngineSync, StepsOnClocksSoundOnTheClocksFramesAtAnyTempoAndStopEndsThem)
{
    for (const int cycle : {128, 256, 1024})
    {
        SyncRig rig(cycle);
        // Both tempo runs are 96 clocks, four beats each.
        rig.engine.getSync().source.store(SyncSource::MidiClock);
        rig.add(50, {kStart});
        auto frames = clockFrames(300, 120.0, 96);
        const auto slower = clockFrames(frames.back() + 1333, 90.0, 96);
        frames.insert(frames.end(), slower.begin(), slower.end());
        for (const auto frame : frames)
            rig.add(frame, {kClock});
        const int64_t stopAt = frames.back() + 700;
        rig.add(stopAt, {kStop});
        rig.runUntil(stopAt + 20000);

        std::set<int64_t> sixteenthFrames;
        // A sixteenth is every 6th clock counted from the first clock.
        for (size_t k = 0; k < frames.size(); k += kClocksPerSixteenth)
            sixteenthFrames.insert(frames[k]);
        const auto noteOns = rig.noteOnFrames();
        ASSERT_FALSE(noteOns.empty());
        EXPECT_EQ(noteOns.front(), frames.front()) << "the first step sounds on the first clock";
        for (const auto frame : noteOns)
            EXPECT_TRUE(sixteenthFrames.count(frame) == 1)
                << "cycle " << cycle << ": a note-on at " << frame << " is on no sixteenth's clock";

        // Nothing of the clock goes through, and every note has ended by the stop.
        std::map<int, bool> sounding;
        for (const auto& message : rig.out)
        {
            EXPECT_FALSE(
                MidiClockFollower::isClockMessage(message.bytes.data(), (int)message.bytes.size()));
            // A note-on with a velocity above 0 marks the note as sounding. Any other 3-byte
            // message on that note, a velocity-0 note-on included, marks it as ended.
            if (message.bytes.size() == 3 && (message.bytes[0] & 0xf0) == 0x90 &&
                message.bytes[2] > 0)
                sounding[message.bytes[1]] = true;
            else if (message.bytes.size() == 3)
                sounding[message.bytes[1]] = false;
        }
        for (const auto& [note, on] : sounding)
            EXPECT_FALSE(on) << "note " << note << " still sounds after Stop";
        // After four beats at 90 bpm, the followed tempo is 90 and playing has stopped.
        EXPECT_NEAR(rig.engine.getSync().followedTempo.load(), 90.0, 0.05);
        EXPECT_FALSE(rig.engine.getSync().followedPlaying.load());
    }
}

TEST(StandaloneEngineSync, AJackRollPlaysTheSameAsTheOwnTransportFromItsStartFrame)
{
    constexpr int kCycle = 256;
    constexpr int64_t kSamples = 4 * 48000;

    SyncRig own(kCycle);
    own.transport.play();
    own.runUntil(kSamples);

    SyncRig followed(kCycle);
    followed.engine.getSync().source.store(SyncSource::JackTransport);
    // The roll carries no bar/beat/tick, so its position comes from the frame at the own tempo, as
    // the own transport's does.
    JackTransportReading reading = rollingAt(0, kCycle);
    while (followed.position < kSamples)
    {
        // The frame is moved to the rig's position every cycle, so the roll runs on without a
        // locate.
        reading.frame = (uint32_t)followed.position;
        followed.runUntil(followed.position + kCycle, &reading);
    }
    ASSERT_FALSE(own.out.empty());
    ASSERT_EQ(followed.out.size(), own.out.size());
    for (size_t i = 0; i < own.out.size(); ++i)
    {
        EXPECT_EQ(followed.out[i].frame, own.out[i].frame) << i;
        EXPECT_EQ(followed.out[i].bytes, own.out[i].bytes) << i;
    }
}

TEST(StandaloneEngineSync, FollowingAndSendingClockNeverAllocatesOrLocks)
{
    if (!plinkrow::test::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocations cannot be counted in this build";
    constexpr int kCycle = 256;
    struct Case
    {
        const char* what;
        SyncSource source;
    };
    // The third case is Internal with the timebase master on, sending clock of its own.
    const Case cases[]{{"MIDI clock", SyncSource::MidiClock},
                       {"JACK transport", SyncSource::JackTransport},
                       {"JACK timebase master", SyncSource::Internal}};
    for (const auto& c : cases)
    {
        SyncRig rig(kCycle);
        auto& sync = rig.engine.getSync();
        sync.source.store(c.source);
        sync.sendClock.store(true);
        sync.jackTimebaseMaster.store(c.source == SyncSource::Internal);
        rig.add(10, {kStart});
        for (const auto frame : clockFrames(100, 120.0, 200))
            rig.add(frame, {kClock});
        rig.add(150000, {kStop});
        JackTransportReading reading = rollingAt(0, kCycle);

        const auto runWith = [&](int64_t end, bool record)
        {
            while (rig.position < end)
            {
                reading.frame = (uint32_t)rig.position;
                rig.runUntil(rig.position + kCycle, &reading, record);
            }
        };
        // Four cycles run before counting, so whatever the first blocks set up falls outside the
        // counted span.
        runWith(4 * kCycle, true);
        {
            plinkrow::test::ScopedAllocationCount allocations;
            plinkrow::test::ScopedLockCount locks;
            // The counted run goes past the Stop at frame 150000 without recording, so the test's
            // own vector adds no allocations.
            runWith(160000, false);
            EXPECT_EQ(allocations.count(), 0u) << c.what;
            EXPECT_EQ(locks.count(), 0u) << c.what;
        }
    }
}

TEST(StandaloneEngineSync, SendClockAddsTheClockOfTheOwnTransportWithoutAllocating)
{
    constexpr int kCycle = 256;
    // 188 * 256 = 48128, a little past two quarter notes at 120 bpm.
    constexpr int64_t kStopFrame = 188 * kCycle;
    SyncRig rig(kCycle);
    rig.engine.getSync().sendClock.store(true);
    rig.transport.play();
    rig.runUntil(kCycle);
    {
        plinkrow::test::ScopedAllocationCount allocations;
        // The count is checked only where allocations can be counted, but the block is run either
        // way.
        rig.runUntil(2 * kCycle, nullptr, false);
        if (plinkrow::test::ScopedAllocationCount::isAvailable())
        {
            EXPECT_EQ(allocations.count(), 0u);
        }
    }
    rig.runUntil(kStopFrame);
    rig.transport.stop();
    rig.runUntil(kStopFrame + 2 * kCycle);

    std::vector<int64_t> clocks;
    std::vector<int64_t> stops;
    for (const auto& message : rig.out)
    {
        if (message.bytes == std::vector<uint8_t>{kClock})
            clocks.push_back(message.frame);
        if (message.bytes == std::vector<uint8_t>{kStop})
            stops.push_back(message.frame);
    }
    EXPECT_EQ(rig.out.front().bytes, std::vector<uint8_t>{kStart});
    EXPECT_EQ(stops, std::vector<int64_t>{kStopFrame});
    // 24 a quarter note: every 1000 frames at 120 bpm and 48 kHz, up to the stop (but not the
    // two blocks left out of the record above).
    for (size_t k = 0; k < clocks.size(); ++k)
        EXPECT_EQ(clocks[k] % 1000, 0) << clocks[k];
    EXPECT_EQ(clocks.front(), 0);
    // The last clock before the stop is (48128 − 1) / 1000 * 1000 = 48000.
    EXPECT_EQ(clocks.back(), (kStopFrame - 1) / 1000 * 1000);
}
} // namespace
