/*
 * Synthesises drum hits from the note-ons of a block and adds them to the audio. render walks the
 * MIDI in order and renders the voices up to each note-on's sample before starting the hit, so
 * each hit begins on its own sample. Impl owns a fixed pool of 32 voices: a hit takes a free one
 * or else steals the one started earliest. Voices are mixed in chunks into a scratch buffer,
 * scaled, soft-clipped and added to every channel. setEnabled reaches the audio thread only
 * through two atomics, and render sounds only after prepare has had a positive sample rate.
 */
#include "MonitorKit.h"

#include "DrumVoice.h"
#include "engine/MidiBytes.h"
#include "engine/SequencerModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int kNumVoices = 32;

/** Velocity to level: a square law, so an accent stands out from a normal hit. */
constexpr float kVelocityCurveExponent = 2.0f;
constexpr float kMaxVelocity = 127.0f;

/** Headroom for several hits at once; above the knee the kit's sum bends smoothly towards
    full scale instead of clipping. */
constexpr float kKitGain = 0.35f;
constexpr float kSoftClipKnee = 0.6f;

constexpr uint8_t kStatusMask = 0xf0;
constexpr int kNoteOnBytes = 3;
constexpr uint8_t kDataByteMask = 0x7f;

/** Below the knee the signal passes unchanged; above it the curve flattens towards 1 with
    a continuous slope. */
float softClip(float x) noexcept
{
    const float magnitude = std::abs(x);
    if (magnitude <= kSoftClipKnee)
        return x;
    // At x = 1.0, over is (1 - 0.6) / 0.4 = 1 and bent is 0.6 + 0.4 * 1 / 2 = 0.8; as over grows,
    // bent nears 1, and at the knee its slope is 1.
    const float over = (magnitude - kSoftClipKnee) / (1.0f - kSoftClipKnee);
    const float bent = kSoftClipKnee + (1.0f - kSoftClipKnee) * over / (1.0f + over);
    return std::copysign(bent, x);
}

float velocityGain(int velocity) noexcept
{
    // Full velocity gives 1, and velocity 64 gives about (64 / 127)^2 = 0.25.
    return std::pow((float)velocity / kMaxVelocity, kVelocityCurveExponent);
}

/** Each hit of a note has its own noise, and the same hits give the same sound. */
uint32_t noiseSeed(int note, uint32_t hitOfNote) noexcept
{
    constexpr uint32_t kNoteMultiplier = 0x9e3779b9u;
    constexpr uint32_t kHitMultiplier = 0x85ebca6bu;
    // Unsigned arithmetic wraps, so the seed is defined for any hit count; the +1s keep note 0 and
    // a note's first hit from making either product zero.
    return ((uint32_t)(note + 1) * kNoteMultiplier) ^ ((hitOfNote + 1) * kHitMultiplier);
}

bool isChoker(DrumSound::Family family) noexcept
{
    return family == DrumSound::Family::closedHat || family == DrumSound::Family::pedalHat;
}
} // namespace

struct MonitorKit::Impl
{
    std::array<DrumVoice, kNumVoices> voices;
    std::array<uint64_t, kNumVoices> startOrder{};
    std::array<uint32_t, PlinkrowModel::kNumMidiNotes> hitsOfNote{};
    std::array<float, DrumVoice::kMaxSamplesPerCall> mix{};
    uint64_t hitsStarted = 0;
    uint32_t switchOffsSeen = 0;
    bool prepared = false;

    void silence() noexcept
    {
        for (auto& voice : voices)
            voice.stop();
        // Zeroing the hit counts makes the hits after a silence repeat the noise from each note's
        // first hit.
        hitsOfNote.fill(0);
    }

    size_t voiceForNewHit() const noexcept
    {
        size_t oldest = 0;
        for (size_t i = 0; i < voices.size(); ++i)
        {
            // A free voice is taken at once; reaching the end means every voice is active, and
            // oldest then has the smallest start order of them all.
            if (!voices[i].isActive())
                return i;
            if (startOrder[i] < startOrder[oldest])
                oldest = i;
        }
        return oldest;
    }

    void startHit(int note, int velocity) noexcept
    {
        const auto sound = DrumSound::forNote(note);
        // A closed or pedal hat cuts off any open hat still ringing before the new hit takes a
        // voice.
        if (isChoker(sound.family))
            for (auto& voice : voices)
                if (voice.isActive() && voice.family() == DrumSound::Family::openHat)
                    voice.choke();

        const size_t slot = voiceForNewHit();
        auto& hits = hitsOfNote[(size_t)note];
        voices[slot].start(sound, velocityGain(velocity), noiseSeed(note, hits++));
        // The counter grows with every hit, so two voices never share a start order.
        startOrder[slot] = ++hitsStarted;
    }

    void renderSpan(juce::AudioBuffer<float>& audio, int start, int end) noexcept
    {
        for (int chunkStart = start; chunkStart < end; chunkStart += DrumVoice::kMaxSamplesPerCall)
        {
            const int length = std::min(DrumVoice::kMaxSamplesPerCall, end - chunkStart);
            // When no voice sounds, the chunk adds nothing and the audio is left untouched.
            if (!renderChunk(length))
                continue;
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            {
                float* out = audio.getWritePointer(channel, chunkStart);
                for (int i = 0; i < length; ++i)
                    out[i] += mix[(size_t)i];
            }
        }
    }

    /** Mixes the voices into `mix`; false when none sounds. */
    bool renderChunk(int length) noexcept
    {
        bool anySounding = false;
        std::fill(mix.begin(), mix.begin() + length, 0.0f);
        for (auto& voice : voices)
        {
            if (!voice.isActive())
                continue;
            voice.addTo(mix.data(), length);
            anySounding = true;
        }
        // Gain and soft clip act on the summed kit, not on each voice, so the bend grows with the
        // number of hits sounding together.
        if (anySounding)
            for (int i = 0; i < length; ++i)
                mix[(size_t)i] = softClip(kKitGain * mix[(size_t)i]);
        return anySounding;
    }
};

MonitorKit::MonitorKit() : impl(std::make_unique<Impl>()) {}

MonitorKit::~MonitorKit() = default;

void MonitorKit::prepare(double sampleRate, int)
{
    for (auto& voice : impl->voices)
        voice.prepare(sampleRate);
    impl->silence();
    // Until a positive sample rate arrives, render adds nothing.
    impl->prepared = sampleRate > 0.0;
}

void MonitorKit::setEnabled(bool shouldSound) noexcept
{
    // The counter rises before the flag falls, and render compares it with the count it last saw,
    // so a switch off and on again between two blocks still silences the voices.
    if (!shouldSound)
        timesSwitchedOff.fetch_add(1);
    enabled.store(shouldSound);
}

bool MonitorKit::isEnabled() const noexcept
{
    return enabled.load();
}

void MonitorKit::render(const juce::MidiBuffer& midi, juce::AudioBuffer<float>& audio,
                        int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // This is read before the enabled test, so voices are stopped even while Sound is off and do
    // not ring on when it returns.
    const uint32_t switchOffs = timesSwitchedOff.load();
    if (switchOffs != impl->switchOffsSeen)
    {
        impl->switchOffsSeen = switchOffs;
        impl->silence();
    }

    // Rendering never writes past the buffer's own length.
    numSamples = std::min(numSamples, audio.getNumSamples());
    if (!enabled.load() || !impl->prepared || numSamples <= 0)
        return;

    int position = 0;
    for (const auto event : midi)
    {
        // A note-on with velocity 0 counts as a note-off and is skipped.
        const bool isNoteOn = event.numBytes >= kNoteOnBytes &&
                              (event.data[0] & kStatusMask) == PlinkrowMidi::kNoteOnStatus &&
                              event.data[2] > 0;
        if (!isNoteOn)
            continue; // note-offs too: drums ring out
        // A note-on past the block's end starts on its last sample, and one earlier than the
        // previous note-on starts on the previous one's sample.
        const int at = std::clamp(event.samplePosition, position, numSamples - 1);
        impl->renderSpan(audio, position, at);
        position = at;
        impl->startHit(event.data[1] & kDataByteMask, event.data[2] & kDataByteMask);
    }
    impl->renderSpan(audio, position, numSamples);
}

void MonitorKit::reset() noexcept
{
    impl->silence();
}
