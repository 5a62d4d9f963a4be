/*
 * Runs each audio block of the standalone app. processBlock has planSegments cut the block into
 * segments for the chosen sync source, and playSegment splits each segment into pieces no longer
 * than the prepared block size. playPiece gives each piece's MIDI, without clock messages, to the
 * processor, with the transport begun either on its own requests or on the followed segment, and
 * collects the processor's output and any sent clock in blockOutput. That output is copied back to
 * the caller, note-offs go ahead of it when a prepare left notes sounding, soundingNotes records
 * it, and the kit renders it. prepare must come before processBlock: until then maximumBlockSize
 * is 0 and every block returns silent and with no MIDI.
 */
#include "StandaloneEngine.h"

#include "engine/PluginProcessor.h"

StandaloneEngine::StandaloneEngine(juce::AudioProcessor& processorToRun,
                                   StandaloneTransport& transportToUse, MonitorKit& kitToUse)
    : processor(processorToRun), transport(transportToUse), kit(kitToUse)
{
}

StandaloneEngine::~StandaloneEngine()
{
    // The processor keeps no pointer to this engine's transport once the engine is gone.
    processor.setPlayHead(nullptr);
}

void StandaloneEngine::prepare(double newSampleRate, int newMaximumBlockSize)
{
    sampleRate = newSampleRate;
    // A size of zero or less becomes 1, so the piece loop in playSegment always advances by at
    // least one sample.
    maximumBlockSize = juce::jmax(1, newMaximumBlockSize);

    // The transport is the processor's play head from here until release or destruction.
    processor.setPlayHead(&transport);
    processor.setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);
    processor.prepareToPlay(sampleRate, maximumBlockSize);

    // One scratch buffer serves input and output, so it takes the larger channel count and at
    // least one: 0 inputs and 2 outputs give 2 channels.
    const int channels =
        juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1);
    // Reserved here on the message thread so that blocks within these sizes never grow a buffer on
    // the audio thread.
    processorAudio.setSize(channels, maximumBlockSize);
    pieceMidi.ensureSize(kMidiBytesPerBlock);
    clockMidi.ensureSize(kClockBytesPerBlock);
    blockOutput.ensureSize(kMidiBytesPerBlock);
    jackFollower.reset();
    clockFollower.prepare(sampleRate);
    clockSender.reset();
    // Only a Plinkrow processor has this flag; any other processor skips the step.
    if (auto* plinkrow = dynamic_cast<PlinkrowAudioProcessor*>(&processor))
        plinkrow->followPlayHeadExactly.store(true);
    kit.prepare(sampleRate, maximumBlockSize);
    // Notes still marked from before this prepare get their note-offs at the start of the next
    // block.
    noteOffsPending = hasSoundingNotes();
}

void StandaloneEngine::release()
{
    processor.releaseResources();
    processor.setPlayHead(nullptr);
    kit.reset();
}

void StandaloneEngine::endSoundingNotes(juce::MidiBuffer& midi, int samplePosition)
{
    addNoteOffsForSoundingNotes(midi, samplePosition);
    // The call above has cleared every bit, so the flag drops too and the next block adds no
    // second set.
    noteOffsPending = false;
}

void StandaloneEngine::processBlock(juce::AudioBuffer<float>& audio,
                                    juce::MidiBuffer& midi) noexcept
{
    // The device callback path has no JACK reading, so the JACK source reports its server as gone.
    processBlock(audio, midi, nullptr);
}

void StandaloneEngine::processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi,
                                    const JackTransportReading* jackTransport) noexcept
{
    const int numSamples = audio.getNumSamples();
    // The output starts silent, and the early return below leaves it that way.
    audio.clear();
    if (maximumBlockSize <= 0 || numSamples <= 0)
    {
        midi.clear();
        return;
    }

    // Planned from the block's MIDI (the clock's messages) before anything is played.
    const bool ownTransport = sync.source.load() == SyncSource::Internal &&
                              !(jackTransport != nullptr && sync.jackTimebaseMaster.load());
    const int count = planSegments(midi, numSamples, jackTransport);

    blockOutput.clear();
    for (int i = 0; i < count; ++i)
        playSegment(segments[(size_t)i], ownTransport, midi);

    // Copied back rather than swapped, so that each buffer keeps the room it was given.
    midi.clear();
    // The copy keeps the events in sample order, with clock and processor output from all pieces
    // already shifted to block positions.
    midi.addEvents(blockOutput, 0, -1, 0);
    // Ending forgotten notes comes before tracking, so the block's own note-ons are recorded after
    // the old notes are cleared.
    endNotesForgottenByPrepare(midi);
    trackSoundingNotes(midi);
    kit.render(midi, audio, numSamples);
}

int StandaloneEngine::planSegments(const juce::MidiBuffer& midi, int numSamples,
                                   const JackTransportReading* jackTransport) noexcept
{
    const auto source = sync.source.load();
    // A source switch restarts both followers, so no state from an earlier use of a source carries
    // into the new one.
    if (source != lastSource)
    {
        jackFollower.reset();
        clockFollower.prepare(sampleRate);
        lastSource = source;
    }

    // Default single segment over the whole block at the transport's published position and tempo;
    // the JACK source plays it as it is when the cycle gave no reading.
    auto& only = segments[0];
    only = SyncSegment{};
    only.length = numSamples;
    only.ppq = transport.getPpqPosition();
    only.bpm = transport.getTempo();

    switch (source)
    {
    case SyncSource::MidiClock:
    {
        // The follower reads the clock messages in the block's MIDI, fills the segment array and
        // returns how many segments cover the block.
        const int count = clockFollower.follow(midi, numSamples, transport.getTempo(), segments);
        publishFollowed(clockFollower.isPlaying(), clockFollower.getTempo(),
                        clockFollower.hasLostClock() ? SyncLoss::ClockSilent : SyncLoss::None);
        return count;
    }
    case SyncSource::JackTransport:
        if (jackTransport == nullptr)
        {
            publishFollowed(false, 0.0, SyncLoss::JackServerGone);
            return 1;
        }
        only = jackFollower.follow(*jackTransport, transport.getTempo(), false);
        // Whatever the follower returned, the segment is made to cover exactly this block.
        only.start = 0;
        only.length = numSamples;
        // Without bar-beat-tick information no tempo is published; a tempo of 0 makes the window
        // show the app's own tempo instead.
        publishFollowed(only.playing, jackTransport->hasBbt ? only.bpm : 0.0, SyncLoss::None);
        return 1;
    case SyncSource::Internal:
    default:
        if (jackTransport != nullptr && sync.jackTimebaseMaster.load())
        {
            only = jackFollower.follow(*jackTransport, transport.getTempo(), true);
            only.start = 0;
            only.length = numSamples;
            publishFollowed(only.playing, only.bpm, SyncLoss::None);
        }
        else
        {
            publishFollowed(transport.isPlaying(), transport.getTempo(), SyncLoss::None);
        }
        return 1;
    }
}

void StandaloneEngine::publishFollowed(bool playing, double tempo, SyncLoss loss) noexcept
{
    sync.followedPlaying.store(playing);
    sync.followedTempo.store(tempo);
    sync.loss.store(loss);
}

void StandaloneEngine::playSegment(const SyncSegment& segment, bool ownTransport,
                                   const juce::MidiBuffer& midi) noexcept
{
    // Segments longer than the prepared block (a device that delivers more than it announced)
    // are played in pieces.
    for (int offset = 0; offset < segment.length; offset += maximumBlockSize)
    {
        // With a prepared size of 512 and a segment of 1200 samples, the pieces are 512, 512 and
        // 176 long at offsets 0, 512 and 1024.
        const int length = juce::jmin(maximumBlockSize, segment.length - offset);
        SyncSegment piece = segment;
        piece.start = 0;
        piece.length = length;
        // Later pieces take their song position from the segment at their offset, so a split
        // segment keeps moving at its tempo.
        piece.ppq = offset == 0 ? segment.ppq : segment.ppqAt(offset, sampleRate);
        playPiece(segment.start + offset, length, ownTransport ? nullptr : &piece, midi);
    }
}

void StandaloneEngine::playPiece(int start, int length, const SyncSegment* followed,
                                 const juce::MidiBuffer& midi) noexcept
{
    pieceMidi.clear();
    // MidiBuffer iterates in sample order, so events before the piece are skipped and the loop
    // stops at the first event past it.
    for (const auto metadata : midi)
    {
        if (metadata.samplePosition < start)
            continue;
        if (metadata.samplePosition >= start + length)
            break;
        if (!MidiClockFollower::isClockMessage(metadata.data, metadata.numBytes))
            pieceMidi.addEvent(metadata.data, metadata.numBytes, metadata.samplePosition - start);
    }

    // The view points into processorAudio's existing channels with the piece's length, so no
    // memory is allocated.
    juce::AudioBuffer<float> view(processorAudio.getArrayOfWritePointers(),
                                  processorAudio.getNumChannels(), length);
    if (followed != nullptr)
        transport.beginFollowedBlock(sampleRate, *followed);
    else
        transport.beginBlock(sampleRate, length);

    // Taken before processBlock, so the clock sent describes the position this piece started from.
    SyncSegment played;
    played.length = length;
    if (const auto position = transport.getPosition(); position.hasValue())
    {
        played.playing = position->getIsPlaying();
        played.ppq = position->getPpqPosition().orFallback(0.0);
        played.bpm = position->getBpm().orFallback(0.0);
    }
    // Only the piece at sample 0 sets what lastBlockPlayed and lastBlockStartPpq report.
    if (start == 0)
    {
        lastPlaying = played.playing;
        lastStartPpq = played.ppq;
    }

    // pieceMidi goes in holding the piece's input and comes back holding what the processor sends.
    processor.processBlock(view, pieceMidi);
    transport.endBlock();

    clockMidi.clear();
    // With "Send clock" off, the sender is told the transport is stopped.
    if (!sync.sendClock.load())
        played.playing = false;
    clockSender.addMessages(played, sampleRate, clockMidi);

    // Both are added starting at sample 0 of the piece, shifted by start to their place in the
    // block, with the clock added before the processor's output.
    blockOutput.addEvents(clockMidi, 0, length, start);
    blockOutput.addEvents(pieceMidi, 0, length, start);
}

double StandaloneEngine::timebasePositionAt(uint32_t frame) const noexcept
{
    if (jackFollower.isRolling())
        return jackFollower.ppqAtFrame(frame);
    // When the JACK transport is not rolling, the position comes from a stopped reading at that
    // frame and the app's own tempo.
    JackTransportReading stopped;
    stopped.frame = frame;
    stopped.sampleRate = sampleRate;
    return JackTransportFollower::positionOf(stopped, transport.getTempo(), true);
}

double StandaloneEngine::timebaseTempo() const noexcept
{
    return jackFollower.isRolling() ? jackFollower.getTempo() : transport.getTempo();
}

// The note-offs go before everything the block sent, so that a note the block starts again at
// its first sample is not ended by them.
void StandaloneEngine::endNotesForgottenByPrepare(juce::MidiBuffer& midi) noexcept
{
    if (!noteOffsPending)
        return;
    noteOffsPending = false;
    // blockOutput serves as scratch here: the note-offs at sample 0 first, then the block's
    // events, and all of it copied back into midi.
    blockOutput.clear();
    addNoteOffsForSoundingNotes(blockOutput, 0);
    blockOutput.addEvents(midi, 0, -1, 0);
    midi.clear();
    midi.addEvents(blockOutput, 0, -1, 0);
}

void StandaloneEngine::addNoteOffsForSoundingNotes(juce::MidiBuffer& midi,
                                                   int samplePosition) noexcept
{
    for (size_t channel = 0; channel < soundingNotes.size(); ++channel)
    {
        auto& notes = soundingNotes[channel];
        // Checking any() ends a channel's scan once its last sounding note has been cleared.
        for (size_t note = 0; notes.any() && note < notes.size(); ++note)
        {
            if (!notes.test(note))
                continue;
            notes.reset(note);
            // Bitset index 0 is MIDI channel 1.
            midi.addEvent(juce::MidiMessage::noteOff((int)channel + 1, (int)note), samplePosition);
        }
    }
}

void StandaloneEngine::trackSoundingNotes(const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // Only note-on and note-off use this index, and those always carry channel 1 to 16, so it
        // stays within 0 to 15.
        const auto channel = (size_t)(message.getChannel() - 1);
        // In JUCE a note-on with velocity 0 is not isNoteOn but counts as isNoteOff, so it clears
        // the bit.
        if (message.isNoteOn())
            soundingNotes[channel].set((size_t)message.getNoteNumber());
        else if (message.isNoteOff())
            soundingNotes[channel].reset((size_t)message.getNoteNumber());
    }
}

bool StandaloneEngine::hasSoundingNotes() const noexcept
{
    for (const auto& notes : soundingNotes)
        if (notes.any())
            return true;
    return false;
}
