#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The standalone app's built-in drum synthesiser: it sounds the notes the sequencer plays so
    that a musician hears the groove with no other software. Synthesised voices, no samples.
    General MIDI drum notes are voiced by family (kicks, snares, rim, clap, closed, pedal and
    open hi-hats, toms, crash, ride, shakers and percussion); velocity sets the level; a closed
    or pedal hi-hat chokes an open one.

    prepare runs on the message thread while no block runs and allocates everything; render
    runs on the audio thread and never allocates, locks or logs. */
class MonitorKit
{
public:
    MonitorKit();
    ~MonitorKit();

    /** Message thread, while no block runs. */
    void prepare(double sampleRate, int maximumBlockSize);

    /** Any thread. Sound off silences the kit at once (from the next block). */
    void setEnabled(bool shouldSound) noexcept;
    bool isEnabled() const noexcept;

    /** Audio thread. Starts a voice for every note-on of `midi` at its own sample and adds the
        block's sound to every channel of `audio` (samples 0 to numSamples). */
    void render(const juce::MidiBuffer& midi, juce::AudioBuffer<float>& audio,
                int numSamples) noexcept;

    /** Audio thread or while no block runs. Silences every voice. */
    void reset() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::atomic<bool> enabled{true};
    /** Counts the times Sound was turned off, so that render clears the voices even when
        Sound is on again before its next block. */
    std::atomic<uint32_t> timesSwitchedOff{0};

    JUCE_DECLARE_NON_COPYABLE(MonitorKit)
};
