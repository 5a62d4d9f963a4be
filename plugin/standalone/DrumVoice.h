#pragma once

#include "DrumSound.h"

#include <array>
#include <cstdint>

/** One sounding drum hit, rendered sample by sample from a DrumSound.

    Every member function runs on the audio thread (or while no block runs); none allocates,
    locks or logs. The voice knows its length when it starts, so a hit sounds the same however
    the blocks around it are cut. */
class DrumVoice
{
public:
    /** The most samples one call to addTo renders. */
    static constexpr int kMaxSamplesPerCall = 128;

    /** Sets the sample rate for the hits started from now on. */
    void prepare(double sampleRate) noexcept;

    /** Starts a hit of `sound` at `gain`, with its noise seeded by `seed`; whatever the voice
        was playing stops at once. */
    void start(const DrumSound& sound, float gain, uint32_t seed) noexcept;

    /** Fades the hit out within a few milliseconds, without a click. */
    void choke() noexcept;

    /** Silences the voice at once. */
    void stop() noexcept;

    bool isActive() const noexcept { return samplesLeft > 0; }
    DrumSound::Family family() const noexcept { return soundFamily; }

    /** Adds the next `numSamples` (at most kMaxSamplesPerCall) of the hit to `mono`. */
    void addTo(float* mono, int numSamples) noexcept;

private:
    static constexpr int kNumMetalOscillators = 6;

    struct Body
    {
        int samplesLeft = 0;
        float phase = 0.0f;
        float overtonePhase = 0.0f;
        float endIncrement = 0.0f;
        float glide = 0.0f;
        float glideCoefficient = 0.0f;
        float overtoneRatio = 1.0f;
        float overtoneLevel = 0.0f;
        float envelope = 0.0f;
        float decayCoefficient = 0.0f;
    };

    struct Rattle
    {
        int samplesLeft = 0;
        uint32_t noiseState = 1;
        float noiseLevel = 0.0f;
        float metalLevel = 0.0f;
        std::array<uint32_t, kNumMetalOscillators> metalPhases{};
        std::array<uint32_t, kNumMetalOscillators> metalIncrements{};
        // State-variable filter (trapezoidal), output = v0 * mix0 + band * mix1 + low * mix2.
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        float mix0 = 0.0f, mix1 = 0.0f, mix2 = 0.0f;
        float state1 = 0.0f, state2 = 0.0f;
        float envelope = 0.0f;
        float decayCoefficient = 0.0f;
        float tailCoefficient = 0.0f;
        int burstsLeft = 0;
        int burstCountdown = 0;
        int burstSpacingSamples = 0;
    };

    void startBody(const DrumSound& sound) noexcept;
    void startRattle(const DrumSound& sound, uint32_t seed) noexcept;
    void setRattleFilter(const DrumSound& sound) noexcept;
    void renderBody(float* out, int numSamples) noexcept;
    void renderRattle(float* out, int numSamples) noexcept;
    float nextNoise() noexcept;
    float nextMetal() noexcept;
    float decayCoefficient(float seconds) const noexcept;
    int samplesUntilInaudible(float level, float decaySeconds) const noexcept;

    float sampleRate = 48000.0f;
    int fadeSamples = 1;
    DrumSound::Family soundFamily = DrumSound::Family::percussion;
    int samplesLeft = 0;
    float gain = 0.0f;
    float attackGain = 1.0f;
    float attackStep = 1.0f;
    Body body;
    Rattle rattle;
};
