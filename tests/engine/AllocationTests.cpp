/*
 * Checks that processBlock neither touches the heap nor takes a mutex while it plays. A first test
 * proves the allocation and lock counters notice real allocations and a lock. A long steady run
 * then feeds every step, swing, randomness and dense bound MIDI through the processor. A
 * parameterised suite follows, where each Scenario drives one path on a Rig for 402 blocks and
 * counts only the processBlock calls. Afterwards the scenario checks that its path was really
 * taken. Counting is skipped, and only path checks remain, when ScopedAllocationCount reports it
 * is unavailable.
 */
#include "support/AllocationCounter.h"
#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace plinkrow::test;

// Keeps the optimiser from removing an allocation whose result is otherwise unused.
void keepAlive(void* pointer)
{
    // A static atomic makes the store an observable side effect the optimiser must keep; relaxed
    // order is enough because nothing reads it.
    static std::atomic<void*> sink;
    sink.store(pointer, std::memory_order_relaxed);
}

// The counters see what they are for, in an optimised build too: a buffer growing through the
// C allocator, an object from operator new, and a framework lock.
TEST(AudioThread, CountersSeeAllocationsAndLocks)
{
    if (!ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "sanitizer builds bring their own allocator";

    // Both objects are built before the counters start, so only the growth, the new object and the
    // lock below are counted.
    juce::MidiBuffer growing;
    juce::CriticalSection lock;
    const ScopedLockCount locks;
    const ScopedAllocationCount allocations;
    growing.ensureSize(4096);
    auto owned = std::make_unique<juce::MemoryBlock>(64);
    keepAlive(owned.get());
    {
        const juce::ScopedLock held(lock);
    }
    // At least two: ensureSize grows through the C allocator and make_unique goes through operator
    // new; GE allows the MemoryBlock's own 64 bytes to add more.
    EXPECT_GE(allocations.count(), 2u);
    // Exactly one, from the single ScopedLock in the inner scope.
    EXPECT_EQ(locks.count(), 1u);
}

// Steady playback on the audio thread must not touch the heap: every track on every step,
// swing, randomness, previews, pattern changes, jumps, stops, learning, and blocks full of
// incoming MIDI that bindings and fixed mappings act on, once the host's buffers have room.
TEST(AudioThread, ProcessBlockNeverAllocatesInSteadyPlayback)
{
    if (!ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "sanitizer builds bring their own allocator";

    PlinkrowAudioProcessor p;
    // 0xffff sets all 16 step bits on every track of every pattern, so each step fires.
    for (auto& pattern : p.patterns)
        for (auto& steps : pattern.steps)
            steps.store(0xffff);
    *p.globalSwing = 75.0f;
    *p.globalRandom = 50.0f;
    *p.gateMs = 5.0f;
    p.patternChangeQuantisation.store(0);

    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    ScriptedPlayHead head;
    head.playing = true;
    p.setPlayHead(&head);
    p.setRateAndBufferSizeDetails(rate, blockSize);
    // prepareToPlay may allocate, so it runs here, long before counting starts.
    p.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    // The incoming set has 64 rounds of 6 events, 384 in all, and is copied in every block;
    // reserving 64 KiB up front keeps that copy and the processor's own output from growing the
    // buffer.
    midi.ensureSize(64 * 1024);
    // These match the incoming controllers 1 and 2 on channel 1 and notes 60 and 61 on channel 2
    // below, so every block hits bound messages.
    p.insertMidiBinding(MidiBinding::make(true, 1, 1, MidiAction::SwingAmount, 0));
    p.insertMidiBinding(MidiBinding::make(true, 1, 2, MidiAction::ToggleMute, 3));
    p.insertMidiBinding(MidiBinding::make(false, 2, 60, MidiAction::SelectTrack, 4));
    p.insertMidiBinding(MidiBinding::make(false, 2, 61, MidiAction::NormalVelocity, 0));
    p.enablePreviewDuringPlayback.store(true);

    // Bound and unbound controllers and notes, fixed pattern and track notes, a clock.
    juce::MidiBuffer incoming;
    // Events land at sample i * 8, from 0 to 504, all inside the 512-sample block.
    for (int i = 0; i < 64; ++i)
    {
        const int sample = i * 8;
        // Controller number i on channels cycling 1 to 16, so most of these hit no binding.
        incoming.addEvent(juce::MidiMessage::controllerEvent(1 + i % 16, i, i), sample);
        // Values step by 37 modulo 128, so bound knobs see a new value and toggles see edges.
        incoming.addEvent(juce::MidiMessage::controllerEvent(1, 1 + i % 2, (i * 37) % 128), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(2, 60 + i % 2, (juce::uint8)(1 + i)), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(16, 12 + i % 16, (juce::uint8)100), sample);
        incoming.addEvent(juce::MidiMessage::noteOn(10, 36 + i % 8, (juce::uint8)100), sample);
        incoming.addEvent(juce::MidiMessage::midiClock(), sample);
    }

    // Beats per block at 120 bpm: 120 / (48000 * 60) * 512 is about 0.0213.
    const double ppqPerBlock = 120.0 / (rate * 60.0) * blockSize;
    auto runBlocks = [&](int count)
    {
        for (int block = 0; block < count; ++block)
        {
            head.ppq = *head.ppq + ppqPerBlock;
            // Every 97th block jumps back to zero, block 0 included, so position jumps happen
            // throughout the run.
            if (block % 97 == 0)
                head.ppq = 0.0; // loop back
            // Blocks 0, 211, 422 and so on are stopped, giving stop and restart transitions.
            head.playing = (block % 211) != 0;
            if (block % 13 == 0)
                p.previewTrack.store(block % 8);
            if (block % 29 == 0)
                p.queuedPattern.store(block % 16);
            if (block % 31 == 0)
                p.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleSolo, 1));

            // processBlock rewrites the buffer in place, so it is cleared and refilled into the
            // reserved room each block.
            midi.clear();
            midi.addEvents(incoming, 0, -1, 0);
            p.processBlock(audio, midi);
        }
    };

    // 50 uncounted warm-up blocks let any first-use growth happen before the 3000 counted ones.
    runBlocks(50);
    ScopedAllocationCount allocations;
    runBlocks(3000);
    EXPECT_EQ(allocations.count(), 0u);
}

//==============================================================================
// Each path of processBlock on its own: a scenario prepares the processor (allowed to
// allocate), then changes what the host or the user does before every block. Only the
// processBlock calls are counted, for heap allocations and for mutex locks.

constexpr double kRate = 48000.0;
// The rig always prepares for this size, so every block size a scenario picks fits.
constexpr int kLargestBlock = 4096;
constexpr int kDefaultBlock = 512;
// Incoming controllers alternate low and high, so this gives an odd number of rising edges:
// a toggle ends flipped.
constexpr int kBlocksPerScenario = 402;
// Fast enough that beats and pattern lines pass every few blocks.
constexpr double kScenarioBpm = 600.0;
constexpr int kBoundChannel = 1;
constexpr int kBoundController = 20;

/** A host's listener, attached in every scenario: it only counts. */
struct CountingHostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::atomic<int> changes{0};
};

// Holds one processor together with the fake host around it: play head, listener, audio storage
// and the two alternating MIDI inputs.
struct Rig
{
    PlinkrowAudioProcessor processor;
    ScriptedPlayHead head;
    CountingHostListener hostListener;
    // Storage for the largest block; each block wraps these channels at its own length.
    juce::AudioBuffer<float> audio{2, kLargestBlock};
    juce::MidiBuffer midi;
    // Handed to the processor in turn, one a block.
    std::array<juce::MidiBuffer, 2> incoming;
    int blockSize = kDefaultBlock;
    double bpm = kScenarioBpm;
    double rate = kRate;
    // Set once any processed block's output holds a controller; remoteAction requires it to stay
    // false, so bound controllers must not come out again.
    bool outputHadController = false;

    // The rate is remembered because the test loop derives each block's beat advance from it.
    void prepare(double sampleRate)
    {
        rate = sampleRate;
        processor.setRateAndBufferSizeDetails(rate, kLargestBlock);
        processor.prepareToPlay(rate, kLargestBlock);
    }

    void bindController(MidiAction action, int target)
    {
        processor.insertMidiBinding(
            MidiBinding::make(true, kBoundChannel, kBoundController, action, target));
        // Low, then high: toggles see a rising edge every other block, knobs a new value.
        incoming[0].addEvent(juce::MidiMessage::controllerEvent(kBoundChannel, kBoundController, 0),
                             0);
        // incoming[0] carries value 0 and incoming[1] value 127 on the same controller, so
        // alternating buffers flip the value every block.
        incoming[1].addEvent(
            juce::MidiMessage::controllerEvent(kBoundChannel, kBoundController, 127), 0);
    }
};

struct Scenario
{
    const char* name;
    /** Before the counting starts; may allocate. */
    std::function<void(Rig&)> prepare;
    /** Before each block; may allocate (prepareToPlay), is not counted. */
    std::function<void(Rig&, int block)> beforeBlock;
    /** After the run: whether the path the scenario is about was really taken. */
    std::function<bool(Rig&)> pathTaken;
    /** Mutex locks that the framework takes on this path and that cannot be avoided. */
    bool frameworkLocks = false;
};

void setEveryStep(PlinkrowAudioProcessor& processor)
{
    for (auto& pattern : processor.patterns)
        for (auto& steps : pattern.steps)
            steps.store(PlinkrowModel::kStepMask);
}

// Binds the action in prepare and needs no per-block step; the path counts as taken only if no
// controller reached the output and pathTaken holds. changesParameters becomes frameworkLocks.
Scenario remoteAction(const char* name, MidiAction action, int target,
                      std::function<bool(Rig&)> pathTaken, bool changesParameters)
{
    return {name, [action, target](Rig& rig) { rig.bindController(action, target); }, nullptr,
            [pathTaken](Rig& rig) { return !rig.outputHadController && pathTaken(rig); },
            changesParameters};
}

// True once the processor has reported at least one parameter change to the listener.
bool hostHeardChanges(Rig& rig)
{
    return rig.hostListener.changes.load() > 0;
}

const std::vector<Scenario>& scenarios()
{
    // Built once; the test parameter is an index into it, and the instantiation reads names from
    // it too.
    static const std::vector<Scenario> table{
        {"LearnCaptureSucceeds",
         [](Rig& rig)
         {
             // A controller in one buffer and a note in the other, so capture is tried with both
             // kinds of message.
             rig.incoming[0].addEvent(juce::MidiMessage::controllerEvent(3, 40, 99), 17);
             rig.incoming[1].addEvent(juce::MidiMessage::noteOn(4, 50, (juce::uint8)80), 3);
         },
         [](Rig& rig, int)
         {
             // Clearing the result and rearming the request every block makes each block attempt a
             // capture.
             rig.processor.learnedMessage.store(0);
             rig.processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleMute, 2));
         },
         [](Rig& rig) { return rig.processor.learnedMessage.load() != 0; }},
        {"PatternChangesOnTheNextBeat",
         [](Rig& rig) { rig.processor.patternChangeQuantisation.store(NextBeat); },
         [](Rig& rig, int block)
         {
             // Every 20 blocks one of patterns 1 to 15 is queued, block 0 picking 1; pattern 0 is
             // never queued, so a non-zero playingPattern proves a switch.
             if (block % 20 == 0)
                 rig.processor.selectAndQueuePattern(1 + (block / 20) % 15);
         },
         [](Rig& rig) { return rig.processor.playingPattern.load() != 0; }},
        {"PatternChangesAtTheNextPattern",
         [](Rig& rig) { rig.processor.patternChangeQuantisation.store(NextPattern); },
         [](Rig& rig, int block)
         {
             // Blocks 0, 100, 200, 300 and 400 queue patterns 1 to 5.
             if (block % 100 == 0)
                 rig.processor.selectAndQueuePattern(1 + (block / 100) % 15);
         },
         [](Rig& rig) { return rig.processor.playingPattern.load() != 0; }},
        {"DivisionChanges", nullptr,
         [](Rig& rig, int block)
         {
             for (auto& pattern : rig.processor.patterns)
                 pattern.division.store(block % PlinkrowModel::kNumDivisions);
         },
         [](Rig& rig)
         {
             // The last block is 401, so the bookkeeping must hold 401 % kNumDivisions, the final
             // division set.
             return rig.processor.getTransportBookkeeping().lastDivision ==
                    (kBlocksPerScenario - 1) % PlinkrowModel::kNumDivisions;
         }},
        {"TempoChanges", nullptr,
         [](Rig& rig, int block)
         {
             // Includes extremes such as 48000 and 1e9 bpm; the scenario only counts allocations
             // and locks and checks no path.
             constexpr std::array<double, 7> tempos{120.0,   97.5,  180.0, 999.0,
                                                    48000.0, 1.0e9, 60.0};
             rig.bpm = tempos[(size_t)block % tempos.size()];
         },
         nullptr},
        {"SampleRateChanges", nullptr,
         [](Rig& rig, int block)
         {
             constexpr std::array<double, 5> rates{44100.0, 96000.0, 22050.0, 192000.0, 48000.0};
             // Blocks 0, 50, …, 400 pick indexes 0 to 8 modulo 5; block 400 picks index 3, 192000,
             // which pathTaken checks.
             if (block % 50 == 0)
                 rig.prepare(rates[(size_t)(block / 50) % rates.size()]);
         },
         [](Rig& rig) { return rig.processor.getSampleRate() == 192000.0; }},
        {"BlockSizes", nullptr,
         [](Rig& rig, int block)
         {
             // The sizes run from a single sample up to kLargestBlock, with odd lengths such as 7,
             // 333 and 1021 among them.
             constexpr std::array<int, 7> sizes{1, 64, kLargestBlock, 1021, 7, 333, 4095};
             rig.blockSize = sizes[(size_t)block % sizes.size()];
         },
         nullptr},
        {"NoPlayHead", [](Rig& rig) { rig.processor.setPlayHead(nullptr); },
         [](Rig& rig, int block)
         {
             // Previews are requested with no play head at all.
             if (block % 3 == 0)
                 rig.processor.previewTrack.store(block % PlinkrowModel::kNumTracks);
         },
         nullptr},
        {"PlayHeadWithoutPosition", [](Rig& rig) { rig.head.hasPosition = false; },
         [](Rig& rig, int block)
         {
             if (block % 3 == 0)
                 rig.processor.previewTrack.store(block % PlinkrowModel::kNumTracks);
         },
         nullptr},
        {"StoppedBlocksCountingDownPreviews",
         [](Rig& rig)
         {
             // At 48 kHz a 500 ms gate is 24000 samples, about 47 default blocks, so the preview
             // requested at block 400 is still counting down at the end.
             rig.head.playing = false;
             *rig.processor.gateMs = 500.0f;
         },
         [](Rig& rig, int block)
         {
             if (block % 5 == 0)
                 rig.processor.previewTrack.store(block % PlinkrowModel::kNumTracks);
         },
         [](Rig& rig)
         {
             for (const auto& track : rig.processor.tracks)
                 if (track.noteActive.load() && track.isPreviewNote.load())
                     return true;
             return false;
         }},
        remoteAction("RemoteGateTime", MidiAction::GateTime, 0, hostHeardChanges, true),
        remoteAction("RemoteRandomAmount", MidiAction::RandomAmount, 0, hostHeardChanges, true),
        remoteAction("RemoteAccentVelocity", MidiAction::AccentVelocity, 0, hostHeardChanges, true),
        remoteAction("RemoteToggleSwing", MidiAction::ToggleSwing, 2, hostHeardChanges, true),
        remoteAction("RemoteToggleRandom", MidiAction::ToggleRandom, 3, hostHeardChanges, true),
        remoteAction(
            "RemoteToggleStep", MidiAction::ToggleStep, 5,
            [](Rig& rig) { return (rig.processor.patterns[0].steps[0].load() & (1u << 5)) == 0; },
            false),
        remoteAction(
            "RemoteToggleAccent", MidiAction::ToggleAccent, 6,
            [](Rig& rig) { return rig.processor.patterns[0].accents[0].load() != 0; }, false),
        remoteAction(
            "RemoteToggleSolo", MidiAction::ToggleSolo, 4,
            [](Rig& rig) { return rig.processor.tracks[4].solo.load(); }, false),
        remoteAction(
            "RemoteSelectPattern", MidiAction::SelectPattern, 9,
            [](Rig& rig) { return rig.processor.selectedPattern.load() == 9; }, false),
        {"ParameterChangesWithAHostListener",
         [](Rig& rig)
         {
             rig.bindController(MidiAction::SwingAmount, 0);
             rig.processor.insertMidiBinding(MidiBinding::make(
                 true, kBoundChannel, kBoundController + 1, MidiAction::NormalVelocity, 0));
             // A second bound controller, 21, carries 10 in one buffer and 110 in the other, so
             // NormalVelocity changes every block.
             for (int i = 0; i < 2; ++i)
                 rig.incoming[(size_t)i].addEvent(
                     juce::MidiMessage::controllerEvent(kBoundChannel, kBoundController + 1,
                                                        10 + 100 * i),
                     5);
         },
         [](Rig& rig, int block)
         {
             // The host automates too, between blocks.
             *rig.processor.globalRandom = (float)(block % 100);
         },
         hostHeardChanges, true},
    };
    return table;
}

class ProcessBlockPaths : public ::testing::TestWithParam<size_t>
{
};

// Sanitizer builds cannot count, but still walk every path under their checks.
TEST_P(ProcessBlockPaths, NeitherAllocateNorLock)
{
    const auto& scenario = scenarios()[GetParam()];
    Rig rig;
    // Every step on, so each scenario also plays notes.
    setEveryStep(rig.processor);
    *rig.processor.globalSwing = 60.0f;
    *rig.processor.gateMs = 5.0f;
    // Room for the alternating input plus everything the processor writes, so the buffer never
    // grows during counting.
    rig.midi.ensureSize(256 * 1024);
    rig.head.playing = true;
    rig.processor.setPlayHead(&rig.head);
    // With a listener attached, parameter changes go through the framework's notification path,
    // where its lock may be taken.
    rig.processor.addListener(&rig.hostListener);
    // The scenario's own prepare runs afterwards, so it can override the defaults set here.
    rig.prepare(kRate);
    if (scenario.prepare)
        scenario.prepare(rig);

    size_t allocations = 0;
    size_t locks = 0;
    double ppq = 0.0;
    for (int block = 0; block < kBlocksPerScenario; ++block)
    {
        if (scenario.beforeBlock)
            scenario.beforeBlock(rig, block);
        rig.head.bpm = rig.bpm;
        rig.head.ppq = ppq;
        rig.midi.clear();
        rig.midi.addEvents(rig.incoming[(size_t)block % rig.incoming.size()], 0, -1, 0);
        // Built outside the counted scope, this wraps rig.audio's channels at the block's current
        // length.
        juce::AudioBuffer<float> audio(rig.audio.getArrayOfWritePointers(), 2, rig.blockSize);
        {
            // The counters live only around processBlock, so the uncounted beforeBlock work is
            // excluded.
            const ScopedLockCount lockCount;
            const ScopedAllocationCount allocationCount;
            rig.processor.processBlock(audio, rig.midi);
            allocations += allocationCount.count();
            locks += lockCount.count();
        }
        for (const auto metadata : rig.midi)
            rig.outputHadController =
                rig.outputHadController || metadata.getMessage().isController();
        // Advances by the block's true duration; at 600 bpm, 512 samples and 48 kHz that is 512 *
        // 600 / 2880000, about 0.107 beats.
        ppq += rig.blockSize * rig.bpm / (rig.rate * 60.0);
    }
    // Detached before the rig's members are destroyed.
    rig.processor.removeListener(&rig.hostListener);
    rig.processor.setPlayHead(nullptr);

    // Counts mean nothing where the counter is unavailable; the path check below still runs.
    if (ScopedAllocationCount::isAvailable())
    {
        EXPECT_EQ(allocations, 0u);
        // Only the framework's parameter lock may be taken, and only where parameters change.
        EXPECT_EQ(locks > 0, scenario.frameworkLocks) << locks << " locks";
    }
    if (scenario.pathTaken)
    {
        EXPECT_TRUE(scenario.pathTaken(rig)) << "the scenario missed its path";
    }
}

// One test per table entry, named after its scenario.
INSTANTIATE_TEST_SUITE_P(Scenarios, ProcessBlockPaths,
                         ::testing::Range<size_t>(0, scenarios().size()),
                         [](const auto& info)
                         { return std::string(scenarios()[info.param].name); });
} // namespace
