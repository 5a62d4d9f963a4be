#include "support/ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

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

BENCHMARK(BM_ProcessBlockBusy);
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
