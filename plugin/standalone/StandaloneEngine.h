#pragma once

#include "MonitorKit.h"
#include "StandaloneTransport.h"

#include "engine/SequencerModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <bitset>

/** One block of the standalone app, whichever audio path drives it (the native JACK client or
    the framework's device callback): the transport takes its requests, the processor plays
    the block with the transport as its play head, the transport moves on, and the monitor kit
    sounds the notes the block sends.

    The engine remembers which notes it has sent and not yet ended. The processor forgets its
    notes when it is prepared again (a device restarted, a JACK client reopened), so the first
    block after such a prepare ends them first, and an audio path about to lose its MIDI output
    can end them itself (endSoundingNotes): a synthesiser on the output never keeps a note.

    prepare, release and endSoundingNotes run on the message thread while no block runs;
    processBlock runs on the audio thread and never allocates, locks or logs. */
class StandaloneEngine
{
public:
    /** Room, in bytes, that every MIDI buffer given to processBlock reserves; a few thousand
        events a block before a buffer would have to grow. */
    static constexpr int kMidiBytesPerBlock = 65536;

    StandaloneEngine(juce::AudioProcessor& processor, StandaloneTransport& transport,
                     MonitorKit& kit);
    ~StandaloneEngine();

    /** Message thread. Sets the processor's play head, prepares it and the kit. */
    void prepare(double sampleRate, int maximumBlockSize);
    /** Message thread. Releases the processor's resources and clears its play head. */
    void release();
    /** Message thread, while no block runs. Adds a note-off at samplePosition for every note
        sent and not yet ended, and forgets them. */
    void endSoundingNotes(juce::MidiBuffer& midi, int samplePosition);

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
    void processPiece(juce::MidiBuffer& midi, int numSamples) noexcept;
    void endNotesForgottenByPrepare(juce::MidiBuffer& midi) noexcept;
    void addNoteOffsForSoundingNotes(juce::MidiBuffer& midi, int samplePosition) noexcept;
    void trackSoundingNotes(const juce::MidiBuffer& midi) noexcept;
    bool hasSoundingNotes() const noexcept;

    juce::AudioProcessor& processor;
    StandaloneTransport& transport;
    MonitorKit& kit;
    double sampleRate = 48000.0;
    int maximumBlockSize = 0;
    juce::AudioBuffer<float> processorAudio;
    juce::MidiBuffer pieceMidi;
    juce::MidiBuffer blockOutput;
    std::array<std::bitset<PlinkrowModel::kNumMidiNotes>, PlinkrowModel::kNumMidiChannels>
        soundingNotes;
    bool noteOffsPending = false;

    JUCE_DECLARE_NON_COPYABLE(StandaloneEngine)
};
