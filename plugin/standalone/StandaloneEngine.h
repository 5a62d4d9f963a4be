#pragma once

#include "MonitorKit.h"
#include "StandaloneTransport.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One block of the standalone app, whichever audio path drives it (the native JACK client or
    the framework's device callback): the transport takes its requests, the processor plays
    the block with the transport as its play head, the transport moves on, and the monitor kit
    sounds the notes the block sends.

    prepare and release run on the message thread while no block runs; processBlock runs on
    the audio thread and never allocates, locks or logs. */
class StandaloneEngine
{
public:
    StandaloneEngine(juce::AudioProcessor& processor, StandaloneTransport& transport,
                     MonitorKit& kit);
    ~StandaloneEngine();

    /** Message thread. Sets the processor's play head, prepares it and the kit. */
    void prepare(double sampleRate, int maximumBlockSize);
    /** Message thread. Releases the processor's resources and clears its play head. */
    void release();

    /** Audio thread. `midi` holds the block's incoming MIDI on entry and what the processor
        sends on return; `audio` (any number of channels, as long as the block) receives the kit's
        sound. Blocks longer than the prepared size are played in pieces. The caller
        reserves room in `midi` for a block's output, so that nothing grows here. */
    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) noexcept;

    /** Any thread, while no prepare runs: the sample rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }
    juce::AudioProcessor& getProcessor() noexcept { return processor; }
    StandaloneTransport& getTransport() noexcept { return transport; }
    MonitorKit& getKit() noexcept { return kit; }

private:
    // Room for a few thousand events a block before the MIDI buffers would have to grow.
    static constexpr int kMidiBytesPerBlock = 32768;

    void processPiece(juce::MidiBuffer& midi, int numSamples) noexcept;

    juce::AudioProcessor& processor;
    StandaloneTransport& transport;
    MonitorKit& kit;
    double sampleRate = 48000.0;
    int maximumBlockSize = 0;
    juce::AudioBuffer<float> processorAudio;
    juce::MidiBuffer pieceMidi;
    juce::MidiBuffer blockOutput;

    JUCE_DECLARE_NON_COPYABLE(StandaloneEngine)
};
