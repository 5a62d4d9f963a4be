#pragma once

#include "JackTransportFollower.h"
#include "MidiClockFollower.h"
#include "MidiClockSender.h"
#include "MonitorKit.h"
#include "StandaloneTransport.h"
#include "SyncSource.h"

#include "engine/SequencerModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <bitset>

/** One block of the standalone app, whichever audio path drives it (the native JACK client or
    the framework's device callback): the transport takes its requests, the processor plays
    the block with the transport as its play head, the transport moves on, and the monitor kit
    sounds the notes the block sends.

    The transport follows the source the sync settings name: the app's own ("Internal"), the
    JACK transport (from the cycle's transport reading the JACK client hands in; with the JACK
    timebase master choice, "Internal" follows the JACK transport at the app's own tempo), or
    MIDI clock arriving with the block's MIDI. MIDI clock and song position messages never
    reach the processor. A source that changes its transport inside a block (MIDI clock) has
    the block played in segments. With "Send clock" on, MIDI clock for what plays is added to
    the block's output.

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
    /** Room for the MIDI clock messages of one piece of a block. */
    static constexpr int kClockBytesPerBlock = 16384;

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
    /** Audio thread. The same for a JACK cycle, with what the cycle's transport query said. */
    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi,
                      const JackTransportReading* jackTransport) noexcept;

    /** The sync choices (message thread writes them) and what the followed source reports. */
    SyncSettings& getSync() noexcept { return sync; }
    /** Audio thread (JACK's process thread, for the timebase master): the song position at a
        JACK frame on the timeline the JACK transport was followed on, and its tempo. */
    double timebasePositionAt(uint32_t frame) const noexcept;
    double timebaseTempo() const noexcept;
    /** Audio thread, after processBlock: whether the block began playing, and its position. */
    bool lastBlockPlayed() const noexcept { return lastPlaying; }
    double lastBlockStartPpq() const noexcept { return lastStartPpq; }

    /** Any thread, while no prepare runs: the sample rate of the last prepare. */
    double getSampleRate() const noexcept { return sampleRate; }
    juce::AudioProcessor& getProcessor() noexcept { return processor; }
    StandaloneTransport& getTransport() noexcept { return transport; }
    MonitorKit& getKit() noexcept { return kit; }

private:
    int planSegments(const juce::MidiBuffer& midi, int numSamples,
                     const JackTransportReading* jackTransport) noexcept;
    void playSegment(const SyncSegment& segment, bool ownTransport,
                     const juce::MidiBuffer& midi) noexcept;
    void playPiece(int start, int length, const SyncSegment* followed,
                   const juce::MidiBuffer& midi) noexcept;
    void publishFollowed(bool playing, double tempo, SyncLoss loss) noexcept;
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
    juce::MidiBuffer clockMidi;
    juce::MidiBuffer blockOutput;
    SyncSettings sync;
    JackTransportFollower jackFollower;
    MidiClockFollower clockFollower;
    MidiClockSender clockSender;
    MidiClockFollower::Segments segments{};
    SyncSource lastSource = SyncSource::Internal;
    bool lastPlaying = false;
    double lastStartPpq = 0.0;
    std::array<std::bitset<PlinkrowModel::kNumMidiNotes>, PlinkrowModel::kNumMidiChannels>
        soundingNotes;
    bool noteOffsPending = false;

    JUCE_DECLARE_NON_COPYABLE(StandaloneEngine)
};
