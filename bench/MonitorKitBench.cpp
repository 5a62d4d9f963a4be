#include "standalone/MonitorKit.h"

#include <benchmark/benchmark.h>

#include <vector>

// The monitor kit's cost per 512-sample block at 48 kHz with a given number of hits ringing.
// As for processBlock, "realtime" is seconds of audio rendered per second of CPU; the share of
// one core the kit takes is 100 % / realtime.
namespace
{
constexpr int kBlockSize = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kBlockSeconds = kBlockSize / kSampleRate;
constexpr int kPoolSize = 32;
constexpr int kDrumChannel = 10;
constexpr int kVelocity = 100;

/** Hits are struck again this often: sooner than any of the ringing sounds below ends, so
    the number sounding stays what the benchmark names. */
constexpr int kBlocksBetweenStrikes = 32;

/** Hits that ring for longer than kBlocksBetweenStrikes blocks: kicks, toms, open hats,
    crashes and rides, the last three the costliest voices. */
const std::vector<int> kRingingNotes{36, 41, 43, 45, 46, 49, 51, 52, 55, 57, 59, 35};

void strike(juce::MidiBuffer& midi, int hits)
{
    midi.clear();
    for (int i = 0; i < hits; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(kDrumChannel,
                                                kRingingNotes[(size_t)i % kRingingNotes.size()],
                                                (juce::uint8)kVelocity),
                      i);
}

void renderWithHitsRinging(benchmark::State& state)
{
    const int hits = (int)state.range(0);
    MonitorKit kit;
    kit.prepare(kSampleRate, kBlockSize);
    juce::AudioBuffer<float> audio(2, kBlockSize);
    juce::MidiBuffer strikes, none;
    strike(strikes, hits);

    int block = 0;
    for (auto _ : state)
    {
        const bool strikeNow = block++ % kBlocksBetweenStrikes == 0;
        if (strikeNow)
            kit.reset();
        audio.clear();
        kit.render(strikeNow ? strikes : none, audio, kBlockSize);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
    state.counters["realtime"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(renderWithHitsRinging)
    ->Name("BM_MonitorKit/voices")
    ->Arg(1)
    ->Arg(8)
    ->Arg(16)
    ->Arg(kPoolSize);
BENCHMARK(renderWithHitsRinging)->Name("BM_MonitorKit/poolOverflow")->Arg(kPoolSize + 8);
} // namespace
