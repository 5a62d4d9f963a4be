#pragma once

#include "BlockEventList.h"
#include "EditHistory.h"
#include "HostTransportFollower.h"
#include "MidiRemote.h"
#include "ModelOperations.h"
#include "SequencerModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The sequencer's audio processor: owns the whole model and the 21 host parameters.

    Threads: `processBlock` and what it calls run on the audio thread and never allocate,
    lock or touch files. Everything else runs on the message thread. The editor reads and
    writes the public members directly; every member that both threads touch is an atomic
    (relaxed where a plain word written whole is enough).

    The member definitions are spread over files by concern: PluginProcessor.cpp (shell),
    Parameters.cpp, Playback.cpp, StepWalk.cpp, RemoteControl.cpp, ModelOperations.cpp (the
    intents), MidiMapLoading.cpp, StateDocument.cpp and CreateEditor.cpp. */
class PlinkrowAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numTracks = PlinkrowModel::kNumTracks;
    static constexpr int numSteps = PlinkrowModel::kNumSteps;
    static constexpr int numPatterns = PlinkrowModel::kNumPatterns;
    static constexpr int maxMidiBindings = PlinkrowModel::kMaxMidiBindings;

    PlinkrowAudioProcessor();
    ~PlinkrowAudioProcessor() override;

    //==============================================================================
    // Identity, buses and programs: any thread; constant answers, nothing allocated except
    // the name's string and the editor (message thread).
    const juce::String getName() const override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    //==============================================================================
    // Host callbacks
    /** Whatever thread the host prepares on, while no block runs. Resets the transport
        bookkeeping and makes room for the events of the largest block; sends nothing. */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Message thread, while the host runs no block: the host counts as not playing. */
    void releaseResources() override;

    /** Audio thread. Clears the audio, routes incoming MIDI, plays previews, counts down
        note-offs and walks the step grid, writing events at exact sample positions. A tempo
        above PlinkrowModel::kMaxTempoBpm plays at that tempo; a tempo, position or sample
        rate that is not finite, or a tempo or rate that is not positive, counts as no
        transport. The cost of a block is linear in its samples and events. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** The thread the host saves on (the message thread in the standalone app). Writes the
        whole persistent model as one tree. */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** The thread the host restores on (the message thread in the standalone app), while
        blocks may run. Rebuilds the model from a tree; anything else changes nothing. */
    /** Any thread but the audio thread. Whether the bytes are a saved Plinkrow state, one that
        setStateInformation takes. */
    static bool isStateDocument(const void* data, int sizeInBytes);
    void setStateInformation(const void* data, int sizeInBytes) override;

    //==============================================================================
    // Model operations
    /** Audio thread. Sends a note-off at samplePosition for every sounding sequencer note;
        preview notes are left to their countdown. */
    void releaseNotes(int samplePosition, PlinkrowMidi::BlockEventList& events);

    //==============================================================================
    // Intents: what a user asks for, the same from the window and from the remote control.
    /** Any thread. Whether a track may be previewed now: always while the host is stopped,
        while it plays only when the preference allows it. */
    bool isPreviewAllowed() const noexcept;

    /** Any thread (audio thread from the remote control, message thread from the window).
        Selects a track and asks the audio thread to preview it when the preview rule allows.
        Returns true when a preview was asked for; a track outside the model changes nothing. */
    bool selectTrackAndPreview(int track) noexcept;

    /** Audio thread (the remote control). Selects a pattern and queues it to play; the walk
        switches to it at the next change line, or at the next stop. */
    void selectAndQueuePattern(int pattern) noexcept;

    /** Message thread (the window). Selects a pattern; while the host plays it is queued,
        while it is stopped it plays at once and any queued pattern is dropped. */
    void selectPatternForEditing(int pattern) noexcept;

    /** Any thread (the remote control calls it on the audio thread). Flips one step or accent
        of the selected track in the selected pattern; returns the bit's new state. */
    bool toggleStepOfSelection(ModelOperations::StepLayer layer, int step) noexcept;

    //==============================================================================
    // MIDI remote control
    /** Audio thread, from the routing of incoming MIDI. Runs one action; targets outside the
        action's range and unknown actions do nothing. Parameter changes reach the host
        through setValueNotifyingHost. */
    void executeMidiAction(MidiAction action, int target, int value);

    /** Any thread: the remote actions call it on the audio thread, the editor's knobs on the
        message thread. Sets the normal (`NormalVelocity`) or accent (`AccentVelocity`) velocity,
       clamped to its settable range (model/ParameterTable.h), and keeps the accent strictly above
       the normal one by dragging the other along. Parameters change through setValueNotifyingHost,
       and only when their value really changes. Called by remote actions and by the editor's knobs.
     */
    void setVelocityKeepingAccentAbove(MidiAction which, int value);

    /** Any thread. The first occupied binding slot, in slot order, that drives this action and
        target; 0 when there is none. A linear scan of the table; allocates nothing. */
    uint64_t firstBindingFor(MidiAction action, int target) const noexcept;
    /** Any thread. Whether some binding drives this action and target. */
    bool hasBindingFor(MidiAction action, int target) const noexcept
    {
        return firstBindingFor(action, target) != 0;
    }

    /** The transport bookkeeping the audio thread keeps between blocks. */
    struct TransportBookkeeping
    {
        int64_t lastSixteenth = -1;
        double expectedPpq = 0.0;
        bool wasPlaying = false;
        int32_t lastDivision = PlinkrowModel::kDefaultDivision;
    };
    /** While no block runs (tests, diagnostics): a copy of the bookkeeping. */
    TransportBookkeeping getTransportBookkeeping() const noexcept
    {
        return {lastSixteenth, expectedPpq, wasPlaying, lastDivision};
    }

    /** Any thread. Whether the host's transport was playing in the last block processed, with
        a tempo and position that can be played; published once per block by the audio thread.
        The message thread asks this instead of the play head, which may be read only inside
        processBlock. */
    bool isHostPlaying() const noexcept { return hostPlaying.load(std::memory_order_relaxed); }

    /** Message thread. Empties every binding slot that drives this action and target. */
    void removeMidiBinding(MidiAction action, int target);

    /** Message thread (the editor's timer). Turns a captured learn message and the pending
        request into a binding in the lowest free slot. Returns true when a binding was stored,
        so the caller can refresh what shows bindings. */
    bool completeMidiLearn();

    /** Message thread, or the thread the host restores the state on. Stores a binding word
        the way learning does: first empties the slots
        that drive the same action and target or listen to the same message, then takes the
        lowest empty slot. Returns false when the table is full and the binding was dropped. */
    bool insertMidiBinding(uint64_t bindingWord);

    /** Message thread, or the thread the host constructs the processor or restores its state
        on. Loads a MIDI map by identifier ("chromatic", "whitekeys") or file name
        from the user's MIDI maps folder and applies its notes and names. A missing, invalid or
        out-of-folder map changes nothing. */
    void setCurrentMidiMap(const juce::String& mapId);

    /** Message thread, or wherever a MIDI map is loaded (see setCurrentMidiMap). Stores a
        track's display name; a real change marks the map modified. */
    void setTrackName(int track, const juce::String& name);

    /** Message thread. Stores a track's note (clamped to 0-127); a real change marks the map
        modified. */
    void setTrackNote(int track, int note);

    //==============================================================================
    // The model. Declaration order is construction order.
    std::atomic<int32_t> previewTrack{-1};
    std::atomic<bool> enablePreviewDuringPlayback{false};
    /** Set by a play head whose positions are exact to the sample (the standalone app's, which
        follows JACK or MIDI clock): a block whose position differs from where playback would
        continue by up to one MIDI clock (1/24 quarter note) is taken at the play head's word
        instead of as a locate, without playing a step twice. Hosts round their positions, so
        plug-ins leave it off and keep their own exact count through such small differences. */
    std::atomic<bool> followPlayHeadExactly{false};
    std::array<std::atomic<uint64_t>, maxMidiBindings> midiBindings{};
    std::atomic<uint32_t> learnRequest{0};
    std::atomic<uint32_t> learnedMessage{0};
    std::array<TrackState, numTracks> tracks;

    // Written by the audio thread, read by the editor's timer.
    std::atomic<bool> hostPlaying{false};
    /** The last usable tempo the host reported (bounded like playback's), 0 before any: what a
        pattern dragged out of the window plays at. */
    std::atomic<double> lastHostBpm{0.0};
    std::atomic<int32_t> currentStep{-1};
    std::array<std::atomic<int32_t>, numTracks> trackStep;

    juce::AudioParameterFloat* globalSwing = nullptr;
    juce::AudioParameterFloat* globalRandom = nullptr;
    juce::AudioParameterFloat* gateMs = nullptr;
    std::array<juce::AudioParameterBool*, numTracks> trackSwingEnabled{};
    std::array<juce::AudioParameterBool*, numTracks> trackRandomEnabled{};
    juce::AudioParameterInt* normalVelocity = nullptr;
    juce::AudioParameterInt* accentVelocity = nullptr;

    juce::String midiMapId{"whitekeys"};
    std::array<Pattern, numPatterns> patterns;
    std::atomic<int32_t> playingPattern{0};
    std::atomic<int32_t> selectedPattern{0};
    std::atomic<int32_t> queuedPattern{-1};
    std::atomic<int32_t> selectedTrack{0};
    std::atomic<int32_t> patternChangeQuantisation{PatternChangeQuantisation::NextPattern};
    PlinkrowInstanceConfig instanceConfig;
    bool midiMapModified = false;

    /** Message thread only: the undo and redo history of the window's edits. It lives here so
        that it outlives the window; loading a state clears it. */
    EditHistory editHistory{*this};

protected:
    /** Timing of one playing block, fixed at its start. */
    struct BlockTiming
    {
        double startPpq = 0.0;
        double ppqPerSample = 0.0;
        // Positions are counted from an anchor (the last start, locate or tempo change), so
        // that a position does not depend on how the host cut the time into blocks.
        double anchorPpq = 0.0;
        int64_t samplesFromAnchor = 0;
        int numSamples = 0;
        int gateSamples = 1;
        /** The step grid is not evaluated below this position: it already played there. */
        double gridResumesAtPpq = -std::numeric_limits<double>::infinity();
        /** Position of the last grid sample before this block while playback continues, NaN
            after a start or locate: a pattern-change line between the two is crossed at the
            block's first grid sample, however far the host moved the position meanwhile. */
        double previousGridPpq = std::numeric_limits<double>::quiet_NaN();

        bool isGridHeldAt(int sample) const noexcept { return ppqAt(sample) < gridResumesAtPpq; }

        double ppqAt(int sample) const noexcept
        {
            return anchorPpq + (double)(samplesFromAnchor + sample) * ppqPerSample;
        }

        /** Where the step grid is read at a sample: a millionth of a sample on, so that a
            step, beat or pattern line falling exactly on the sample is not read a rounding
            error before it (and sounded a sample late). */
        double gridPpqAt(int sample) const noexcept
        {
            constexpr double kGridReadingSamples = 1.0e-6;
            return anchorPpq +
                   ((double)(samplesFromAnchor + sample) + kGridReadingSamples) * ppqPerSample;
        }
    };

    // The note-off countdown of a stopped block, and the walk of a playing block (countdown
    // and step grid together, sample by sample). Both have a plain per-sample form in the
    // tests that these must match event for event.
    virtual void countDownNoteOffs(PlinkrowMidi::BlockEventList& events, int numSamples);
    virtual void walkPlayingBlock(const BlockTiming& timing, PlinkrowMidi::BlockEventList& events);

    /** Everything that happens on the step grid at one sample of a playing block: sixteenth
        counter, pattern change, division change and every track's step decision. Returns a
        mask of the tracks that started a note. */
    uint32_t evaluateSample(int sample, const BlockTiming& timing,
                            PlinkrowMidi::BlockEventList& events);
    void advanceSixteenthCounter(double ppq) noexcept;
    bool isPatternChangeBoundary(double ppq, double ppqPerSample) const noexcept;
    int64_t stepIndexOfTrack(int track, double ppq) const noexcept;
    bool triggerStep(int track, int step, int sample, const BlockTiming& timing,
                     PlinkrowMidi::BlockEventList& events);
    void endNoteAfterCountdown(int track, int sample, PlinkrowMidi::BlockEventList& events);

private:
    void createParameters();
    void applyStartupPreferences();

    void readBindingsFromState(const juce::ValueTree& state);
    void readParametersFromState(const juce::ValueTree& state);
    void readTracksFromState(const juce::ValueTree& state);
    void readPatternsFromState(const juce::ValueTree& state);
    void seedRandomGenerators() noexcept;
    void writeStarterGroove() noexcept;

    void routeIncomingMidi(juce::MidiBuffer& midi);
    bool routeMidiEvent(const uint8_t* data, int numBytes);
    bool runBoundAction(uint64_t binding, bool isCC, bool isNoteOn, int channel, int number,
                        int value);
    int findMidiBinding(bool isCC, int channel, int number) const noexcept;
    static void setFromRemote(juce::RangedAudioParameter& parameter, float value);

    void writeBlockEvents(bool playing, BlockTiming& timing);
    void playPendingPreview(int gateSamples);
    juce::Optional<juce::AudioPlayHead::PositionInfo> readHostPosition(int numSamples);
    bool readPlayingTransport(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                              BlockTiming& timing) const;
    void enterStoppedState();
    void startPlayingBlock(BlockTiming& timing);
    int firstSampleOfGrid(int sample, const BlockTiming& timing) const noexcept;
    void setPositionAnchor(double ppq, double ppqPerSample) noexcept;
    int gateSamplesForCurrentRate() const noexcept;
    int nextSampleToEvaluate(int sample, const BlockTiming& timing) const noexcept;
    int nextStepChangeOfTrack(int track, int sample, const BlockTiming& timing) const noexcept;
    int nextPatternBoundary(int sample, const BlockTiming& timing) const noexcept;
    bool randomDecision(int track, float randomness, bool fallback) noexcept;
    uint32_t advanceGenerator(int track) noexcept;
    void rearmTracks() noexcept;
    int playingPatternIndex() const noexcept;
    double swingFractionOf(int track) const noexcept;
    double pairLengthOfPlayingPattern() const noexcept;

    juce::MidiBuffer passThroughBuffer;
    // The events this block writes, merged into the host's buffer when it ends.
    PlinkrowMidi::BlockEventList blockEvents;

    // Audio thread only (and prepareToPlay): what the last blocks left for the next one.
    bool ccWasHigh[PlinkrowModel::kNumMidiChannels][PlinkrowModel::kNumMidiNotes]{};
    int64_t lastSixteenth = -1;
    double expectedPpq = 0.0;
    bool wasPlaying = false;
    int32_t lastDivision = PlinkrowModel::kDefaultDivision;
    HostTransportFollower lv2Transport;
    double hostExpectedPpq = 0.0;
    double anchorPpq = 0.0;
    double anchorPpqPerSample = 0.0;
    int64_t samplesSinceAnchor = 0;
    double gridResumesAtPpq = -std::numeric_limits<double>::infinity();
    double lastGridPpq = std::numeric_limits<double>::quiet_NaN();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowAudioProcessor)
};
