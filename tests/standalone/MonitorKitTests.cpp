/*
 * Checks the standalone monitor drum kit by rendering MIDI hits into silent buffers and measuring
 * what comes out: onset timing, independence from block size, channel handling, additive output,
 * the tone and length of each family, velocity, the hi-hat choke, the Sound switch, reset, voice
 * stealing, rendering without allocation, and output bounds. Every signal is built through render
 * or renderFresh, which cut a hit list into blocks, place each note-on at its offset inside its
 * block and collect the first output channel. The measuring helpers (energy, peak, spectral
 * centroid, decay length) turn that signal into numbers. Most checks compare one render with
 * another rather than with fixed sample values.
 */
#include "support/AllocationCounter.h"

#include "standalone/DrumSound.h"
#include "standalone/MonitorKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Family = DrumSound::Family;

// Every render uses this rate unless a test passes another; at 48000 Hz, 1 ms is 48 samples.
constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kDrumChannel = 10;
constexpr int kNormalVelocity = 100;
// The open hi-hat note, used by the choke test and the note-off test.
constexpr int kOpenHat = 46;

// One note-on to render, placed at an absolute sample position across the whole render; the
// defaults make a kick at normal velocity on channel 10, so {0, 38} is a snare at sample 0.
struct Hit
{
    int sample = 0;
    int note = 36;
    int velocity = kNormalVelocity;
    int channel = kDrumChannel;
};

// Rounds to the nearest sample: 0.1 s at 48000 Hz gives 4800, and 10 ms at 44100 Hz gives 441.
int samplesFor(double seconds, double rate = kRate)
{
    return (int)std::lround(seconds * rate);
}

/** Plays hits through a kit in blocks of `blockSize` and returns what the kit added to the
    first channel of a silent stereo buffer. */
std::vector<float> render(MonitorKit& kit, const std::vector<Hit>& hits, int totalSamples,
                          int blockSize = kBlockSize)
{
    std::vector<float> out;
    out.reserve((size_t)totalSamples);
    juce::AudioBuffer<float> audio(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        // The last block may be shorter. 1000 samples in blocks of 512 render as 512 and then 488,
        // so the kit is only asked for the samples that remain.
        const int length = std::min(blockSize, totalSamples - start);
        midi.clear();
        // Each hit is sent once, in the block that contains its sample, with its position made
        // relative to that block's start; a hit at or past totalSamples never sounds.
        for (const auto& hit : hits)
            if (hit.sample >= start && hit.sample < start + length)
                midi.addEvent(
                    juce::MidiMessage::noteOn(hit.channel, hit.note, (juce::uint8)hit.velocity),
                    hit.sample - start);
        // Clearing before every block means the collected samples are only what the kit added in
        // that block, because the kit adds into the buffer rather than replacing it.
        audio.clear();
        kit.render(midi, audio, length);
        // Only channel 0 is kept; AddsTheSameSignalToEveryChannel checks that the other channels
        // carry the same signal.
        out.insert(out.end(), audio.getReadPointer(0), audio.getReadPointer(0) + length);
    }
    return out;
}

/** A new kit prepared for blocks of kBlockSize; like the app's engine, it may be handed longer
    blocks than that. */
std::vector<float> renderFresh(const std::vector<Hit>& hits, int totalSamples, double rate = kRate,
                               int blockSize = kBlockSize)
{
    MonitorKit kit;
    // The kit is always prepared for kBlockSize, even when render uses another block size, so
    // larger blocks exercise the kit beyond its prepared size.
    kit.prepare(rate, kBlockSize);
    return render(kit, hits, totalSamples, blockSize);
}

// Index of the first non-zero sample, or the signal's length when every sample is exactly zero;
// the timing and switch tests rely on exact silence rather than on a threshold.
int firstSoundingSample(const std::vector<float>& signal)
{
    const auto it = std::find_if(signal.begin(), signal.end(), [](float x) { return x != 0.0f; });
    return (int)(it - signal.begin());
}

// Largest absolute sample; 0 for an empty or silent signal.
float peak(const std::vector<float>& signal)
{
    float result = 0.0f;
    for (float x : signal)
        result = std::max(result, std::abs(x));
    return result;
}

// Sum of squared samples over [start, end). The range is clamped to the signal, so a window that
// runs past either end counts only the samples that exist; the sum is accumulated in double.
double energy(const std::vector<float>& signal, int start, int end)
{
    double sum = 0.0;
    for (int i = std::max(0, start); i < std::min(end, (int)signal.size()); ++i)
        sum += (double)signal[(size_t)i] * signal[(size_t)i];
    return sum;
}

// Subtracts b from a sample by sample over a's length; used to isolate one hit by taking away a
// render made without it.
std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> result(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        result[i] = a[i] - b[i];
    return result;
}

/** Spectral centroid in Hz of the audible band of the first `length` samples, Hann windowed,
    by a plain DFT. */
double spectralCentroid(const std::vector<float>& signal, double rate, int length = 2048)
{
    constexpr double kHighestAudibleHz = 20000.0;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    std::vector<double> windowed((size_t)length), cosines((size_t)length), sines((size_t)length);
    for (int n = 0; n < length; ++n)
    {
        // Hann window, zero at n = 0 and rising to 1 at the middle, so the abrupt start and end of
        // the slice do not smear energy across bins; samples past the signal's end count as zero.
        const double window = 0.5 - 0.5 * std::cos(twoPi * n / length);
        windowed[(size_t)n] = n < (int)signal.size() ? window * signal[(size_t)n] : 0.0;
        // Cosine and sine tables for one full turn, reused for every bin through the index
        // computed below.
        cosines[(size_t)n] = std::cos(twoPi * n / length);
        sines[(size_t)n] = std::sin(twoPi * n / length);
    }
    double weighted = 0.0, total = 0.0;
    // Bins stop at the Nyquist bin or at 20 kHz, whichever is lower. With 2048 samples at 48000 Hz
    // that is bin 853, since 20000 * 2048 / 48000 is about 853.3; at 96000 Hz the limit is bin
    // 426.
    const int lastBin = std::min(length / 2, (int)(kHighestAudibleHz * length / rate));
    // Bin 0, the DC term, is left out so a constant offset cannot pull the centroid down.
    for (int bin = 1; bin < lastBin; ++bin)
    {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < length; ++n)
        {
            // bin * n modulo length picks the table entry for the angle 2π·bin·n/length, so no
            // sine or cosine is recomputed inside the inner loop.
            const size_t turn = (size_t)((long long)bin * n % length);
            re += windowed[(size_t)n] * cosines[turn];
            im -= windowed[(size_t)n] * sines[turn];
        }
        const double magnitude = std::sqrt(re * re + im * im);
        // Each bin's magnitude weights its centre frequency, bin * rate / length; for example, bin
        // 100 at 48000 Hz with 2048 samples is 2343.75 Hz.
        weighted += magnitude * bin * rate / length;
        total += magnitude;
    }
    // A silent signal has no magnitude and gives 0 Hz instead of a division by zero.
    return total > 0.0 ? weighted / total : 0.0;
}

/** Milliseconds from the start until the level stays `decibels` below its loudest, in 10 ms
    windows. */
double decayMs(const std::vector<float>& signal, double rate, double decibels = 30.0)
{
    constexpr double kWindowMs = 10.0;
    // A 10 ms window is 480 samples at 48000 Hz; a partial window at the end is ignored.
    const int window = samplesFor(kWindowMs / 1000.0, rate);
    std::vector<double> levels;
    for (int start = 0; start + window <= (int)signal.size(); start += window)
        levels.push_back(std::sqrt(energy(signal, start, start + window) / window));
    // The threshold is the loudest window's RMS times 10^(-decibels/20), about 0.0316 of it for
    // the default 30 dB.
    const double threshold =
        *std::max_element(levels.begin(), levels.end()) * std::pow(10.0, -decibels / 20.0);
    // Searching from the end finds the last window still at or above the threshold, so a level
    // that dips and comes back is counted up to its final return.
    const auto lastAudible = std::find_if(levels.rbegin(), levels.rend(),
                                          [threshold](double level) { return level >= threshold; });
    // Counts the windows up to and including that one, times 10 ms: if the 25th window is the last
    // audible one, the decay is 250 ms.
    return (double)(levels.rend() - lastAudible) * kWindowMs;
}

// Two measures of one hit: brightness as spectral centroid and length as decay time.
struct Features
{
    double centroidHz = 0.0;
    double decayMs = 0.0;
};

Features featuresOf(int note, double rate = kRate)
{
    // Renders one hit at sample 0 for 4 s on a new kit; the centroid uses only the first 2048
    // samples, while the decay uses the whole render.
    const auto signal = renderFresh({{0, note}}, samplesFor(4.0, rate), rate);
    return {spectralCentroid(signal, rate), decayMs(signal, rate)};
}

struct NamedNote
{
    const char* name;
    int note;
};

// One representative note per family, named for failure messages; each note appears with the same
// family in GeneralMidiNotesBelongToTheirFamily.
const std::vector<NamedNote> familyExamples{
    {"kick", 36},       {"snare", 38},     {"rim", 37},      {"clap", 39},
    {"closed hat", 42}, {"pedal hat", 44}, {"open hat", 46}, {"tom", 45},
    {"crash", 49},      {"ride", 51},      {"shaker", 70},   {"percussion", 56}};

// ---------------------------------------------------------------------------------------------

TEST(MonitorKitFamilies, GeneralMidiNotesBelongToTheirFamily)
{
    struct Case
    {
        std::vector<int> notes;
        Family family;
    };
    // Notes 0, 26, 88 and 127 are outside the listed drum notes and must fall back to percussion.
    // Each note is checked against both familyOf and the family of the sound that forNote returns,
    // so the two cannot disagree.
    const std::vector<Case> cases{
        {{35, 36}, Family::kick},
        {{38, 40}, Family::snare},
        {{37}, Family::rim},
        {{39}, Family::clap},
        {{42}, Family::closedHat},
        {{44}, Family::pedalHat},
        {{46}, Family::openHat},
        {{41, 43, 45, 47, 48, 50}, Family::tom},
        {{49, 52, 55, 57}, Family::crash},
        {{51, 53, 59}, Family::ride},
        {{54, 69, 70, 82}, Family::shaker},
        {{56, 60, 63, 75, 76, 81, 0, 26, 88, 127}, Family::percussion},
    };
    for (const auto& c : cases)
        for (int note : c.notes)
        {
            SCOPED_TRACE("note " + std::to_string(note));
            EXPECT_EQ(DrumSound::familyOf(note), c.family);
            EXPECT_EQ(DrumSound::forNote(note).family, c.family);
        }
}

TEST(MonitorKitTiming, NoteOnSoundsFromItsOwnSampleAndNotBefore)
{
    struct Case
    {
        int sample;
        int blockSize;
    };
    // The positions cover the first and last sample of a block, an exact block boundary (512), a
    // hit after the first block, one-sample blocks, and a block far larger than the prepared 512.
    const std::vector<Case> cases{{0, 512},   {1, 512},   {311, 512}, {511, 512},  {512, 512},
                                  {700, 512}, {1000, 64}, {777, 1},   {5000, 333}, {129, 4096}};
    const std::vector<int> notes{36, 37, 39, 42, 49, 56, 100};
    // A hit may take up to 4 samples to become non-zero, but it must never sound a sample early.
    constexpr int kOnsetSamples = 4;
    for (const auto& c : cases)
        for (int note : notes)
        {
            SCOPED_TRACE("sample " + std::to_string(c.sample) + ", blocks of " +
                         std::to_string(c.blockSize) + ", note " + std::to_string(note));
            // Rendering 2048 samples past the hit leaves room for any onset; the case at 777 in
            // blocks of 1 renders 2825 one-sample blocks.
            const auto out = renderFresh({{c.sample, note}}, c.sample + 2048, kRate, c.blockSize);
            EXPECT_GE(firstSoundingSample(out), c.sample) << "sound before the note-on";
            EXPECT_LT(firstSoundingSample(out), c.sample + kOnsetSamples);
        }
}

TEST(MonitorKitTiming, BlockSplitsDoNotChangeTheSound)
{
    // The hits include pairs on the same sample, neighbours one sample apart, a velocity of 1, and
    // positions off block boundaries, so the splits fall both between and inside hits.
    const std::vector<Hit> groove{{0, 36},        {0, 42, 127}, {3000, 42, 60}, {6000, 38},
                                  {6001, 46},     {9000, 44},   {9000, 39, 90}, {12345, 49},
                                  {15000, 45, 1}, {15001, 50},  {18000, 70},    {20000, 37}};
    const int total = 30000;
    // The reference renders all 30000 samples in one block, far above the prepared size. Each
    // split must match it bit for bit, because EXPECT_EQ compares the vectors exactly.
    const auto reference = renderFresh(groove, total, kRate, total);
    for (int blockSize : {1, 7, 64, 128, 129, 512, 1000, 4096})
    {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        EXPECT_EQ(renderFresh(groove, total, kRate, blockSize), reference);
    }
}

TEST(MonitorKitTiming, EveryMidiChannelSoundsTheSame)
{
    // The reference snare at sample 100 uses the default channel 10, which is also among the
    // channels compared.
    const auto onTen = renderFresh({{100, 38}}, 4096);
    for (int channel = 1; channel <= 16; ++channel)
    {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(renderFresh({{100, 38, kNormalVelocity, channel}}, 4096), onTen);
    }
}

TEST(MonitorKitTiming, NoteOffsLeaveTheHitRinging)
{
    // Two kits prepared the same way get the same open-hat note-on, and only one of them later
    // gets note-offs, so any difference between them comes from the note-offs.
    MonitorKit withOffs, without;
    withOffs.prepare(kRate, kBlockSize);
    without.prepare(kRate, kBlockSize);
    juce::MidiBuffer on, off;
    on.addEvent(juce::MidiMessage::noteOn(kDrumChannel, kOpenHat, (juce::uint8)100), 0);
    off.addEvent(juce::MidiMessage::noteOff(kDrumChannel, kOpenHat), 10);
    // A note-on with velocity 0 is the other MIDI form of a note-off, so both forms are covered.
    off.addEvent(juce::MidiMessage::noteOn(kDrumChannel, kOpenHat, (juce::uint8)0), 20);
    const juce::MidiBuffer none;
    juce::AudioBuffer<float> a(1, kBlockSize), b(1, kBlockSize);
    // The note-off buffer is sent again in every block after the first, and the comparison is
    // exact across all eight blocks, about 85 ms.
    for (int block = 0; block < 8; ++block)
    {
        a.clear();
        b.clear();
        withOffs.render(block == 0 ? on : off, a, kBlockSize);
        without.render(block == 0 ? on : none, b, kBlockSize);
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_EQ(a.getSample(0, i), b.getSample(0, i))
                << "block " << block << ", sample " << i;
    }
}

TEST(MonitorKitOutput, AddsTheSameSignalToEveryChannel)
{
    // The channels start at 0.125, 0.25 and 0.375, so a kit that overwrote the buffer or wrote
    // only some channels would fail the sum below.
    constexpr float kExisting = 0.125f;
    MonitorKit kit;
    kit.prepare(kRate, kBlockSize);
    juce::AudioBuffer<float> audio(3, kBlockSize);
    for (int channel = 0; channel < 3; ++channel)
        juce::FloatVectorOperations::fill(audio.getWritePointer(channel),
                                          kExisting * (float)(channel + 1), kBlockSize);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(kDrumChannel, 38, (juce::uint8)100), 0);
    kit.render(midi, audio, kBlockSize);

    // The expected addition is the first channel of a fresh kit rendering the same snare;
    // requiring it to be non-zero stops the check from passing on silence.
    const auto kitSignal = renderFresh({{0, 38}}, kBlockSize);
    ASSERT_GT(peak(kitSignal), 0.0f);
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_FLOAT_EQ(audio.getSample(channel, i),
                            kExisting * (float)(channel + 1) + kitSignal[(size_t)i])
                << "channel " << channel << ", sample " << i;
}

TEST(MonitorKitOutput, RendersOnlyTheSamplesAsked)
{
    MonitorKit kit;
    kit.prepare(kRate, kBlockSize);
    juce::AudioBuffer<float> audio(1, kBlockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(kDrumChannel, 38, (juce::uint8)100), 0);
    // Asked for 100 samples of a 512-sample buffer, the kit must sound within those 100 and leave
    // samples 100 to 511 at exactly zero.
    kit.render(midi, audio, 100);
    EXPECT_GT(audio.getMagnitude(0, 0, 100), 0.0f);
    EXPECT_EQ(audio.getMagnitude(0, 100, kBlockSize - 100), 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST(MonitorKitSound, EveryFamilySoundsDifferent)
{
    // Two families differ when their brightness or their length clearly does.
    constexpr double kCentroidRatio = 1.3;
    // With twelve families this checks 66 pairs. For example, centroids of 1000 and 1200 Hz differ
    // only by a factor of 1.2, so that pair passes only if one decay is more than 1.5 times the
    // other.
    constexpr double kDecayRatio = 1.5;
    std::vector<Features> features;
    for (const auto& example : familyExamples)
        features.push_back(featuresOf(example.note));

    for (size_t i = 0; i < familyExamples.size(); ++i)
        for (size_t j = i + 1; j < familyExamples.size(); ++j)
        {
            const auto& a = features[i];
            const auto& b = features[j];
            const double centroids =
                std::max(a.centroidHz, b.centroidHz) / std::min(a.centroidHz, b.centroidHz);
            // The shorter decay is floored at 1 ms, so a decay of 0 cannot cause a division by
            // zero.
            const double decays =
                std::max(a.decayMs, b.decayMs) / std::max(1.0, std::min(a.decayMs, b.decayMs));
            EXPECT_TRUE(centroids > kCentroidRatio || decays > kDecayRatio)
                << familyExamples[i].name << " (" << a.centroidHz << " Hz, " << a.decayMs
                << " ms) and " << familyExamples[j].name << " (" << b.centroidHz << " Hz, "
                << b.decayMs << " ms)";
        }
}

TEST(MonitorKitSound, FamiliesSitWhereADrummerExpects)
{
    // Brightness must rise from kick to tom to snare to closed hat, and length must rise from
    // pedal hat through closed hat, open hat and crash to ride.
    const auto kick = featuresOf(36), tom = featuresOf(45), snare = featuresOf(38),
               closedHat = featuresOf(42), pedalHat = featuresOf(44), openHat = featuresOf(46),
               crash = featuresOf(49), ride = featuresOf(51);
    EXPECT_LT(kick.centroidHz, tom.centroidHz);
    EXPECT_LT(tom.centroidHz, snare.centroidHz);
    EXPECT_LT(snare.centroidHz, closedHat.centroidHz);
    EXPECT_LT(pedalHat.decayMs, closedHat.decayMs);
    EXPECT_LT(closedHat.decayMs, openHat.decayMs);
    EXPECT_LT(openHat.decayMs, crash.decayMs);
    EXPECT_LT(crash.decayMs, ride.decayMs);
}

TEST(MonitorKitSound, TomsRiseWithTheNote)
{
    // The pitch of the ringing body, from its zero crossings once the strike's noise is gone.
    const int from = samplesFor(0.05), to = samplesFor(0.3);
    double previous = 0.0;
    for (int note : {41, 43, 45, 47, 48, 50})
    {
        const auto out = renderFresh({{0, note}}, to);
        int crossings = 0;
        for (int i = from + 1; i < to; ++i)
            crossings += (out[(size_t)i - 1] < 0.0f) != (out[(size_t)i] < 0.0f);
        // There are two crossings per cycle, so 50 crossings in 0.25 s give 100 Hz.
        const double hz = crossings / 2.0 / ((to - from) / kRate);
        // Each tom must be at least 5% higher than the previous one; the first only has to exceed
        // 0.
        EXPECT_GT(hz, previous * 1.05) << "note " << note;
        previous = hz;
    }
}

TEST(MonitorKitSound, EnvelopesKeepTheirLengthAtAnySampleRate)
{
    // The mix of a hit's parts shifts a little with the rate (aliasing of the metallic
    // squares); a decay counted in samples would be off by the ratio of the rates.
    constexpr double kTolerance = 0.1;
    // The allowed drift is 10% of the decay at 48000 Hz but never less than two 10 ms windows: a
    // 500 ms decay may be off by 50 ms, and a 100 ms decay by 20 ms.
    constexpr double kTwoMeasuringWindowsMs = 20.0;
    for (const auto& example : familyExamples)
    {
        const double at48 = featuresOf(example.note, 48000.0).decayMs;
        for (double rate : {44100.0, 96000.0})
        {
            SCOPED_TRACE(std::string(example.name) + " at " + std::to_string((int)rate));
            const auto decay = featuresOf(example.note, rate).decayMs;
            EXPECT_NEAR(decay, at48, std::max(kTwoMeasuringWindowsMs, at48 * kTolerance));
        }
    }
}

TEST(MonitorKitSound, VelocitySetsTheLevel)
{
    for (const auto& example : familyExamples)
    {
        SCOPED_TRACE(example.name);
        const auto level = [&](int velocity) {
            return peak(renderFresh({{0, example.note, velocity}}, samplesFor(0.2)));
        };
        // Over the first 0.2 s, the peak at velocity 100 must be more than three times the peak at
        // 40, and the peak at 127 more than 1.2 times the peak at 100.
        const float soft = level(40), normal = level(kNormalVelocity), accent = level(127);
        EXPECT_GT(soft, 0.0f);
        EXPECT_GT(normal, soft * 3.0f);
        EXPECT_GT(accent, normal * 1.2f);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MonitorKitChoke, ClosedAndPedalHatsChokeTheOpenHatButASnareDoesNot)
{
    struct Case
    {
        const char* name;
        int note;
        bool chokes;
    };
    // Only the closed and pedal hats are expected to choke the open hat; the other three notes
    // must leave it ringing.
    const std::vector<Case> cases{{"closed hat", 42, true},
                                  {"pedal hat", 44, true},
                                  {"snare", 38, false},
                                  {"kick", 36, false},
                                  {"crash", 49, false}};
    // This is 4817 samples, 17 past 0.1 s, so the choke falls inside a block (sample 209 of the
    // tenth block) rather than on a block boundary.
    const int chokeAt = samplesFor(0.1) + 17;
    const int total = samplesFor(0.3);
    // Energy is compared over a 20 ms window that starts 20 ms after the choke; the fade is
    // measured over the first 1 ms, 48 samples, after it.
    const int settled = chokeAt + samplesFor(0.02);
    const int window = samplesFor(0.02);
    const int fadeStart = samplesFor(0.001);
    const auto openAlone = renderFresh({{0, kOpenHat}}, total);
    const double openEnergyLater = energy(openAlone, settled, settled + window);
    const double openEnergyAtChoke = energy(openAlone, chokeAt, chokeAt + fadeStart);
    ASSERT_GT(openEnergyLater, 0.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The other hit's noise depends only on its own note's hits, so subtracting it alone
        // leaves what remains of the open hat.
        const auto both = renderFresh({{0, kOpenHat}, {chokeAt, c.note}}, total);
        const auto otherAlone = renderFresh({{chokeAt, c.note}}, total);
        const auto openRemains = difference(both, otherAlone);

        // Before the choke, the open hat must be bit-identical whether or not the other hit
        // follows.
        EXPECT_EQ(energy(openRemains, 0, chokeAt), energy(openAlone, 0, chokeAt));
        const double later = energy(openRemains, settled, settled + window);
        if (c.chokes)
        {
            // A choke must leave less than a millionth of the unchoked energy 20 ms later, yet the
            // first millisecond must keep more than a tenth of it.
            EXPECT_LT(later, openEnergyLater * 1.0e-6);
            EXPECT_GT(energy(openRemains, chokeAt, chokeAt + fadeStart), openEnergyAtChoke * 0.1)
                << "the choke fades, it does not cut";
        }
        else
            EXPECT_NEAR(later, openEnergyLater, openEnergyLater * 1.0e-3);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MonitorKitSwitch, SoundOffIsExactSilenceAndOnAgainWaitsForTheNextNoteOn)
{
    // Whether a block runs while Sound is off or Sound comes back before the next block,
    // the old tail never resumes.
    for (bool blockWhileOff : {true, false})
    {
        SCOPED_TRACE(blockWhileOff ? "a block while off" : "on again before the next block");
        MonitorKit kit;
        kit.prepare(kRate, kBlockSize);
        EXPECT_TRUE(kit.isEnabled());
        // A crash and a kick leave tails ringing when Sound is turned off.
        render(kit, {{0, 49}, {10, 36}}, kBlockSize);

        kit.setEnabled(false);
        EXPECT_FALSE(kit.isEnabled());
        if (blockWhileOff)
        {
            constexpr float kExisting = 0.25f;
            // Both channels hold 0.25 and must keep exactly that value: while Sound is off the kit
            // adds nothing, even for a loud note-on inside the block.
            juce::AudioBuffer<float> audio(2, kBlockSize);
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill(audio.getWritePointer(channel), kExisting,
                                                  kBlockSize);
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(kDrumChannel, 38, (juce::uint8)127), 0);
            kit.render(midi, audio, kBlockSize);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlockSize; ++i)
                    ASSERT_EQ(audio.getSample(channel, i), kExisting);
        }

        kit.setEnabled(true);
        // Four empty blocks after Sound comes back must be exact zeros, so neither the old tails
        // nor, in the first case, the snare sent while off are heard.
        const auto quiet = render(kit, {}, 4 * kBlockSize);
        EXPECT_EQ(peak(quiet), 0.0f) << "an old tail came back";
        const auto again = render(kit, {{100, 36}}, kBlockSize);
        // The first hit afterwards must still start exactly on its sample, 100.
        EXPECT_EQ(firstSoundingSample(again), 100);
    }
}

TEST(MonitorKitSwitch, ResetSilencesEveryVoice)
{
    MonitorKit kit;
    kit.prepare(kRate, kBlockSize);
    // Crash, ride and open hat all start at sample 0, leaving three long tails still sounding when
    // reset is called.
    render(kit, {{0, 49}, {0, 51}, {0, 46}}, kBlockSize);
    kit.reset();
    EXPECT_EQ(peak(render(kit, {}, kBlockSize)), 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST(MonitorKitPool, AFullPoolMakesWayForTheNewHitByStoppingTheOldest)
{
    // Expects a pool of 32 voices: a crash at sample 0 plus 31 rides 100 samples apart fill it,
    // and the kick at sample 3200 then needs a voice.
    constexpr int kPoolSize = 32;
    constexpr int kSpacing = 100;
    constexpr int kQuiet = 30;
    const int newHitAt = kPoolSize * kSpacing;
    // The render runs 0.1 s (4800 samples) past the kick, 8000 samples in all.
    const int total = newHitAt + samplesFor(0.1);

    // The first, a crash, is the oldest of a full pool of rides; the kick takes its voice.
    std::vector<Hit> rides;
    for (int i = 1; i < kPoolSize; ++i)
        rides.push_back({i * kSpacing, 51, kQuiet});
    auto full = rides;
    full.push_back({0, 49, kQuiet});
    full.push_back({newHitAt, 36, kQuiet});
    auto withoutCrash = rides;
    withoutCrash.push_back({newHitAt, 36, kQuiet});

    const auto a = renderFresh(full, total);
    const auto b = renderFresh(withoutCrash, total);
    // Rendering with and without the crash and subtracting leaves only the crash, provided the
    // rides and the kick render identically in both.
    const auto crashPart = difference(a, b);
    // The crash must sound in the 100 samples before the kick and be gone, below 1e-5, from the
    // kick's sample onward.
    EXPECT_GT(energy(crashPart, newHitAt - kSpacing, newHitAt), 0.0);
    EXPECT_LT(peak(std::vector<float>(crashPart.begin() + newHitAt, crashPart.end())), 1.0e-5f);
    EXPECT_GT(energy(b, newHitAt, total), energy(b, newHitAt - kSpacing, newHitAt))
        << "the kick sounds";
}

TEST(MonitorKitPool, RenderNeverAllocatesEvenWhenThePoolOverflows)
{
    if (!plinkrow::test::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "sanitizer builds bring their own allocator";

    MonitorKit kit;
    kit.prepare(kRate, kBlockSize);
    juce::AudioBuffer<float> audio(2, kBlockSize);
    juce::MidiBuffer midi;
    // Reserving 16 KiB before counting starts keeps the buffer's own growth out of the count.
    midi.ensureSize(16 * 1024);
    // Adds 96 note-ons across all 16 channels and, through i * 37 modulo 128, on 96 distinct
    // notes. Each has a note-off 2 samples later, and all fall within one 512-sample block, the
    // last at sample 477.
    for (int i = 0; i < 96; ++i)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1 + i % 16, (i * 37) % 128, (juce::uint8)(1 + i)),
                      i * 5);
        midi.addEvent(juce::MidiMessage::noteOff(1 + i % 16, (i * 37) % 128), i * 5 + 2);
    }
    const juce::MidiBuffer none;

    plinkrow::test::ScopedAllocationCount allocations;
    // Every third block replays the 96 hits, more than the pool holds. Sound is turned off at
    // block 50 and on at block 60, and the kit is reset at block 120, all inside the counted span.
    for (int block = 0; block < 200; ++block)
    {
        kit.render(block % 3 == 0 ? midi : none, audio, kBlockSize);
        if (block == 50)
            kit.setEnabled(false);
        if (block == 60)
            kit.setEnabled(true);
        if (block == 120)
            kit.reset();
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST(MonitorKitOutput, StaysFiniteAndBoundedForAnyNoteVelocityAndChannel)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE("rate " + std::to_string((int)rate));
        // Each of the 128 notes, at velocities 1, 64 and 127, on channel 1 + note % 16 and
        // starting at sample 3, must render finite, non-silent and within ±1 over 0.05 s.
        for (int note = 0; note < 128; ++note)
            for (int velocity : {1, 64, 127})
            {
                const auto out =
                    renderFresh({{3, note, velocity, 1 + note % 16}}, samplesFor(0.05, rate), rate);
                const bool finite =
                    std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); });
                ASSERT_TRUE(finite) << "note " << note << ", velocity " << velocity;
                ASSERT_LE(peak(out), 1.0f) << "note " << note << ", velocity " << velocity;
                ASSERT_GT(peak(out), 0.0f) << "note " << note << ", velocity " << velocity;
            }

        std::vector<Hit> everything;
        // All 128 notes at full velocity within the first five samples, far more hits than the
        // 32-voice pool, must still stay finite and within ±1.
        for (int note = 0; note < 128; ++note)
            everything.push_back({note % 5, note, 127, 1 + note % 16});
        const auto out = renderFresh(everything, samplesFor(1.0, rate), rate);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
        EXPECT_LE(peak(out), 1.0f);
    }
}

TEST(MonitorKitOutput, EightHitsAtOnceStayNearFullScale)
{
    // Eight families hit at velocity 127 on sample 0: in the first 0.5 s the summed peak must stay
    // at or below 1 yet rise above 0.3.
    const std::vector<Hit> eight{{0, 36, 127}, {0, 38, 127}, {0, 39, 127}, {0, 42, 127},
                                 {0, 45, 127}, {0, 49, 127}, {0, 51, 127}, {0, 56, 127}};
    const auto out = renderFresh(eight, samplesFor(0.5));
    EXPECT_LE(peak(out), 1.0f);
    EXPECT_GT(peak(out), 0.3f);
}
} // namespace
