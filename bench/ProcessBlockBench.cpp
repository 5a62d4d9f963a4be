#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

// processBlock cost per 512-sample block at 48 kHz. The "realtime" counter is seconds of
// audio processed per second of CPU: the real-time factor of one instance.
namespace
{
constexpr int kBlockSize = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kBpm = 120.0;

using plinkrow::test::ScriptedPlayHead;

ScriptedPlayHead transportAt120(bool playing)
{
    ScriptedPlayHead head;
    head.playing = playing;
    head.bpm = kBpm;
    head.ppq = 0.0;
    return head;
}

void runBlocks(benchmark::State& state, PlinkrowAudioProcessor& processor, ScriptedPlayHead& head)
{
    processor.setPlayHead(&head);
    processor.setRateAndBufferSizeDetails(kSampleRate, kBlockSize);
    processor.prepareToPlay(kSampleRate, kBlockSize);

    juce::AudioBuffer<float> audio(2, kBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);
    const double ppqPerBlock = kBpm / (kSampleRate * 60.0) * kBlockSize;

    for (auto _ : state)
    {
        midi.clear();
        processor.processBlock(audio, midi);
        benchmark::DoNotOptimize(midi.data.getRawDataPointer());
        *head.ppq += ppqPerBlock;
    }
    state.counters["realtime"] =
        benchmark::Counter(kBlockSize / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProcessBlockBusy(benchmark::State& state)
{
    PlinkrowAudioProcessor processor;
    for (auto& steps : processor.patterns[0].steps)
        steps.store(0xffff);
    *processor.globalSwing = 75.0f;
    *processor.globalRandom = 50.0f;
    auto head = transportAt120(true);
    runBlocks(state, processor, head);
}

void BM_ProcessBlockStoppedFloor(benchmark::State& state)
{
    PlinkrowAudioProcessor processor;
    auto head = transportAt120(false);
    runBlocks(state, processor, head);
}

// The dearest block a host can ask for: 4096 samples, every step of every track on in every
// pattern at the finest division, the shortest gate (a note-off between any two steps), played
// at tempos from music to corrupted values. Reports the mean and the worst block of the run
// (the worst includes whatever the machine's scheduler adds) and the events of the fullest block.
constexpr int kLargeBlockSize = 4096;
constexpr int kFinestDivision = PlinkrowModel::kNumDivisions - 1;
const double kHostTempos[]{120.0, 1000.0, 48000.0,
                           1.0e6, 1.0e9,  std::numeric_limits<double>::quiet_NaN()};
// A sample rate so low that at the fastest tempo every track steps at every sample: the most
// events a block can hold whatever the tempo, which only the writing order keeps cheap.
constexpr double kFloodSampleRate = 100.0;

void runLargeBlocks(benchmark::State& state, double bpm, double sampleRate)
{
    state.SetLabel(std::isnan(bpm) ? "NaN bpm" : std::to_string((long long)bpm) + " bpm");

    PlinkrowAudioProcessor processor;
    for (auto& pattern : processor.patterns)
    {
        for (auto& steps : pattern.steps)
            steps.store(PlinkrowModel::kStepMask);
        for (auto& accents : pattern.accents)
            accents.store(PlinkrowModel::kStepMask);
        pattern.division.store(kFinestDivision);
    }
    *processor.gateMs = 1.0f;

    ScriptedPlayHead head;
    head.playing = true;
    head.bpm = bpm;
    head.ppq = 0.0;
    processor.setPlayHead(&head);
    processor.setRateAndBufferSizeDetails(sampleRate, kLargeBlockSize);
    processor.prepareToPlay(sampleRate, kLargeBlockSize);

    juce::AudioBuffer<float> audio(2, kLargeBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(1024 * 1024);
    const double ppqPerBlock = bpm / (sampleRate * 60.0) * kLargeBlockSize;

    double worstSeconds = 0.0;
    int events = 0;
    for (auto _ : state)
    {
        midi.clear();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(audio, midi);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        worstSeconds = std::max(worstSeconds, elapsed.count());
        benchmark::DoNotOptimize(midi.data.getRawDataPointer());
        events = std::max(events, midi.getNumEvents());
        if (std::isfinite(ppqPerBlock))
            *head.ppq += ppqPerBlock;
    }
    state.counters["worst_ms"] = worstSeconds * 1000.0;
    state.counters["budget_ms"] = kLargeBlockSize / sampleRate * 1000.0;
    state.counters["events"] = events;
}

void BM_ProcessBlockWorstCase(benchmark::State& state)
{
    runLargeBlocks(state, kHostTempos[state.range(0)], kSampleRate);
}

void BM_ProcessBlockEventFlood(benchmark::State& state)
{
    runLargeBlocks(state, PlinkrowModel::kMaxTempoBpm, kFloodSampleRate);
}

BENCHMARK(BM_ProcessBlockBusy);
BENCHMARK(BM_ProcessBlockWorstCase)
    ->DenseRange(0, (int)std::size(kHostTempos) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessBlockEventFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessBlockStoppedFloor);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
