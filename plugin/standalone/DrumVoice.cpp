/*
 * Renders one drum hit from a DrumSound into a mono buffer. start uses the sample rate and fade
 * length that prepare set. It turns the sound's seconds and hertz into per-sample increments and
 * decay coefficients for the body and rattle. Each addTo renders both parts into a scratch array,
 * then mixes it in with gain, a linear attack ramp and a closing fade. The voice and each part
 * keep their own samplesLeft: a part stops being computed once it is inaudible, and the voice
 * stops when its own count reaches zero. choke cuts a playing hit down to the fade.
 */
#include "DrumVoice.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr float kPi = 3.14159265358979f;

/** A hit ends once its louder part has fallen this far; the last few ms fade to zero. */
constexpr float kAudibleRangeDecibels = 60.0f;
constexpr float kFadeSeconds = 0.004f;
/** Below this a part of the hit is inaudible and no longer computed. */
constexpr float kInaudibleLevel = 1.0e-5f;

/** Highest filter cutoff, as a fraction of the sample rate (keeps the filter well away from
    the Nyquist frequency at 44.1 kHz). */
constexpr float kMaxCutoffFraction = 0.45f;

/** The six square waves of the metallic part, in Hz before the sound's pitch scale: the
    inharmonic cluster classic analogue hi-hats use. */
constexpr float kMetalHz[] = {205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
constexpr double kPhaseWrap = 4294967296.0; // 2^32: one cycle of an unsigned phase

constexpr float kNoiseScale = 1.0f / 2147483648.0f; // signed 32-bit to [-1, 1)

/** White noise spreads its power up to half the sample rate; scaling it by the square root
    of this rate over the actual one keeps its power per hertz, so filtered noise sounds as
    loud at 96 kHz as at 48 kHz. */
constexpr float kNoiseReferenceRate = 48000.0f;

/** sin(2 pi phase) for phase in [0, 1): a refined parabola, error below 0.1 %. */
inline float fastSine(float phase) noexcept
{
    // x runs over [-0.5, 0.5), and 8x - 16x|x| is a parabola that peaks at ±1 for x = ±0.25; the
    // refinement bends it toward the sine. At phase 0.25 the parabola is 1 and the refinement term
    // is 0, giving exactly 1.
    constexpr float kRefinement = 0.225f;
    const float x = phase < 0.5f ? phase : phase - 1.0f;
    const float parabola = 8.0f * x - 16.0f * x * std::abs(x);
    return kRefinement * (parabola * std::abs(parabola) - parabola) + parabola;
}

inline float wrapPhase(float phase) noexcept
{
    // Only one cycle is subtracted, so a phase that grew by a whole cycle or more would stay at or
    // above 1.
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

void DrumVoice::prepare(double newSampleRate) noexcept
{
    sampleRate = (float)newSampleRate;
    // The fade lasts 4 ms, for example 192 samples at 48 kHz, and never less than one sample.
    fadeSamples = std::max(1, (int)std::lround(kFadeSeconds * sampleRate));
    // Silences any hit that was set up for the old rate.
    stop();
}

void DrumVoice::start(const DrumSound& sound, float newGain, uint32_t seed) noexcept
{
    soundFamily = sound.family;
    gain = newGain * sound.level;
    const float attackSamples = std::max(1.0f, sound.attackSeconds * sampleRate);
    attackStep = 1.0f / attackSamples;
    attackGain = 0.0f;
    // The hit lasts until a 60 dB fall and never less than the fade: a kick at 48 kHz runs
    // ceil(1.5202 * 48000) = 72970 samples.
    samplesLeft = std::max(fadeSamples,
                           (int)std::ceil(sound.lengthSeconds(kAudibleRangeDecibels) * sampleRate));
    startBody(sound);
    startRattle(sound, seed);
}

void DrumVoice::choke() noexcept
{
    // This only shortens the hit; one already inside its fade keeps its remaining count.
    samplesLeft = std::min(samplesLeft, fadeSamples);
}

void DrumVoice::stop() noexcept
{
    samplesLeft = 0;
    body.samplesLeft = 0;
    rattle.samplesLeft = 0;
}

void DrumVoice::startBody(const DrumSound& sound) noexcept
{
    body = Body{};
    // The increment starts at the start pitch, and its glide part decays toward zero. For a kick
    // at 48 kHz, 50/48000 is fixed, and 110/48000 shrinks by 1/e every 30 ms.
    body.endIncrement = sound.bodyEndHz / sampleRate;
    body.glide = (sound.bodyStartHz - sound.bodyEndHz) / sampleRate;
    body.glideCoefficient = decayCoefficient(sound.bodyGlideSeconds);
    body.overtoneRatio = sound.overtoneRatio;
    body.overtoneLevel = sound.overtoneLevel;
    body.envelope = sound.bodyLevel;
    body.decayCoefficient = decayCoefficient(sound.bodyDecaySeconds);
    body.samplesLeft = samplesUntilInaudible(sound.bodyLevel, sound.bodyDecaySeconds);
}

void DrumVoice::startRattle(const DrumSound& sound, uint32_t seed) noexcept
{
    rattle = Rattle{};
    rattle.noiseState = seed != 0 ? seed : 1u; // xorshift never leaves zero
    // At 96 kHz the noise is scaled by sqrt(0.5), about 0.707, keeping its power per hertz.
    rattle.noiseLevel = sound.noiseLevel * std::sqrt(kNoiseReferenceRate / sampleRate);
    // The sum of six squares ranges from -6 to 6, so the level is divided by six.
    rattle.metalLevel = sound.metalLevel / (float)kNumMetalOscillators;
    static_assert(std::size(kMetalHz) == kNumMetalOscillators);
    for (size_t i = 0; i < rattle.metalIncrements.size(); ++i)
    {
        const double cycles = kMetalHz[i] * sound.metalPitchScale / sampleRate;
        // Increments are 32-bit fractions of a cycle: 800 Hz at 48 kHz is 1/60 cycle, about 71.6
        // million.
        rattle.metalIncrements[i] = (uint32_t)(cycles * kPhaseWrap);
        rattle.metalPhases[i] = seed * (uint32_t)(i + 1); // the cluster starts out of phase
    }
    setRattleFilter(sound);
    rattle.envelope = 1.0f;
    rattle.tailCoefficient = decayCoefficient(sound.rattleDecaySeconds);
    rattle.burstsLeft = sound.rattleBursts;
    rattle.burstSpacingSamples =
        std::max(1, (int)std::lround(sound.burstSpacingSeconds * sampleRate));
    rattle.burstCountdown = rattle.burstSpacingSamples;
    // While bursts remain, the short burst decay applies; renderRattle switches to the tail
    // coefficient after the last burst.
    rattle.decayCoefficient =
        rattle.burstsLeft > 0 ? decayCoefficient(sound.burstDecaySeconds) : rattle.tailCoefficient;
    const float rattleLevel = std::max(sound.noiseLevel, sound.metalLevel);
    // The count covers every burst spacing plus the tail until it falls to kInaudibleLevel.
    rattle.samplesLeft = rattleLevel > 0.0f
                             ? rattle.burstsLeft * rattle.burstSpacingSamples +
                                   samplesUntilInaudible(1.0f, sound.rattleDecaySeconds)
                             : 0;
}

void DrumVoice::setRattleFilter(const DrumSound& sound) noexcept
{
    // The cutoff is capped at 0.45 of the rate so tan(pi * cutoff / rate) stays finite. Damping k
    // is the reciprocal of the resonance, floored at 0.1, so k is at most 10.
    const float cutoff = std::min(sound.rattleCutoffHz, kMaxCutoffFraction * sampleRate);
    const float g = std::tan(kPi * cutoff / sampleRate);
    const float k = 1.0f / std::max(sound.rattleResonance, 0.1f);
    rattle.a1 = 1.0f / (1.0f + g * (g + k));
    rattle.a2 = g * rattle.a1;
    rattle.a3 = g * rattle.a2;
    switch (sound.rattleFilter)
    {
    case DrumSound::FilterMode::lowPass:
        rattle.mix0 = 0.0f, rattle.mix1 = 0.0f, rattle.mix2 = 1.0f;
        break;
    case DrumSound::FilterMode::bandPass:
        rattle.mix0 = 0.0f, rattle.mix1 = k, rattle.mix2 = 0.0f; // unity gain at the centre
        break;
    case DrumSound::FilterMode::highPass:
        // High-pass is the input minus k times the band minus the low output.
        rattle.mix0 = 1.0f, rattle.mix1 = -k, rattle.mix2 = -1.0f;
        break;
    }
}

float DrumVoice::decayCoefficient(float seconds) const noexcept
{
    // This per-sample factor reaches 1/e after the given time: 0.05 s at 48 kHz gives
    // exp(-1/2400), about 0.999583. The one-sample floor keeps zero or negative times finite.
    return std::exp(-1.0f / std::max(seconds * sampleRate, 1.0f));
}

int DrumVoice::samplesUntilInaudible(float level, float decaySeconds) const noexcept
{
    if (level <= kInaudibleLevel)
        return 0;
    // Falling from level to 1e-5 takes ln(level / 1e-5) time constants. With level 1 and a 35 ms
    // decay at 48 kHz that is ceil(11.513 * 0.035 * 48000) = 19342 samples.
    return (int)std::ceil(std::log(level / kInaudibleLevel) * decaySeconds * sampleRate);
}

void DrumVoice::addTo(float* mono, int numSamples) noexcept
{
    // At most kMaxSamplesPerCall samples are added per call, and none past the hit's end.
    numSamples = std::min({numSamples, samplesLeft, kMaxSamplesPerCall});
    if (numSamples <= 0)
        return;

    // The scratch starts at zero and both parts add into it, so a part that has ended contributes
    // nothing.
    std::array<float, kMaxSamplesPerCall> hit{};
    renderBody(hit.data(), std::min(numSamples, body.samplesLeft));
    renderRattle(hit.data(), std::min(numSamples, rattle.samplesLeft));

    const float fadeStep = 1.0f / (float)fadeSamples;
    for (int i = 0; i < numSamples; ++i)
    {
        attackGain = std::min(1.0f, attackGain + attackStep);
        // The fade is 1 until the last fadeSamples samples, then falls linearly toward zero.
        const float fade = std::min(1.0f, (float)(samplesLeft - i) * fadeStep);
        mono[i] += hit[(size_t)i] * gain * attackGain * fade;
    }
    samplesLeft -= numSamples;
    // stop also zeroes both parts' counts, so nothing lingers into the next start.
    if (samplesLeft <= 0)
        stop();
}

void DrumVoice::renderBody(float* out, int numSamples) noexcept
{
    auto& b = body;
    for (int i = 0; i < numSamples; ++i)
    {
        const float increment = b.endIncrement + b.glide;
        b.glide *= b.glideCoefficient;
        b.phase = wrapPhase(b.phase + increment);
        b.overtonePhase = wrapPhase(b.overtonePhase + increment * b.overtoneRatio);
        const float tone = fastSine(b.phase) + b.overtoneLevel * fastSine(b.overtonePhase);
        out[i] += b.envelope * tone;
        b.envelope *= b.decayCoefficient;
    }
    b.samplesLeft -= std::max(numSamples, 0);
}

float DrumVoice::nextNoise() noexcept
{
    uint32_t x = rattle.noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rattle.noiseState = x;
    return (float)(int32_t)x * kNoiseScale;
}

float DrumVoice::nextMetal() noexcept
{
    int high = 0;
    for (size_t i = 0; i < rattle.metalPhases.size(); ++i)
    {
        rattle.metalPhases[i] += rattle.metalIncrements[i];
        // The top bit of each phase is the square's high half; 6 - 2 * high runs from +6 (all low)
        // to -6 (all high).
        high += (int)(rattle.metalPhases[i] >> 31);
    }
    return (float)(kNumMetalOscillators - 2 * high);
}

void DrumVoice::renderRattle(float* out, int numSamples) noexcept
{
    auto& r = rattle;
    const bool hasMetal = r.metalLevel > 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        float source = r.noiseLevel * nextNoise();
        if (hasMetal)
            source += r.metalLevel * nextMetal();

        // This is one step of the trapezoidal state-variable filter; its two states update from
        // band and low.
        const float v3 = source - r.state2;
        const float band = r.a1 * r.state1 + r.a2 * v3;
        const float low = r.state2 + r.a2 * r.state1 + r.a3 * v3;
        r.state1 = 2.0f * band - r.state1;
        r.state2 = 2.0f * low - r.state2;
        const float filtered = r.mix0 * source + r.mix1 * band + r.mix2 * low;

        out[i] += r.envelope * filtered;
        r.envelope *= r.decayCoefficient;
        // Each countdown resets the envelope to 1. For a clap at 48 kHz the spacing is 528
        // samples, so it retriggers at 528, 1056 and 1584, and the tail decay takes over after the
        // third.
        if (r.burstsLeft > 0 && --r.burstCountdown <= 0)
        {
            r.envelope = 1.0f;
            r.burstCountdown = r.burstSpacingSamples;
            if (--r.burstsLeft == 0)
                r.decayCoefficient = r.tailCoefficient;
        }
    }
    r.samplesLeft -= std::max(numSamples, 0);
}
