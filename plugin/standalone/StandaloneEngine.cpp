#include "StandaloneEngine.h"

StandaloneEngine::StandaloneEngine(juce::AudioProcessor& processorToRun,
                                   StandaloneTransport& transportToUse, MonitorKit& kitToUse)
    : processor(processorToRun), transport(transportToUse), kit(kitToUse)
{
}

StandaloneEngine::~StandaloneEngine()
{
    processor.setPlayHead(nullptr);
}

void StandaloneEngine::prepare(double newSampleRate, int newMaximumBlockSize)
{
    sampleRate = newSampleRate;
    maximumBlockSize = juce::jmax(1, newMaximumBlockSize);

    processor.setPlayHead(&transport);
    processor.setRateAndBufferSizeDetails(sampleRate, maximumBlockSize);
    processor.prepareToPlay(sampleRate, maximumBlockSize);

    const int channels =
        juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1);
    processorAudio.setSize(channels, maximumBlockSize);
    pieceMidi.ensureSize(kMidiBytesPerBlock);
    blockOutput.ensureSize(kMidiBytesPerBlock);
    kit.prepare(sampleRate, maximumBlockSize);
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
    noteOffsPending = false;
}

void StandaloneEngine::processBlock(juce::AudioBuffer<float>& audio,
                                    juce::MidiBuffer& midi) noexcept
{
    const int numSamples = audio.getNumSamples();
    audio.clear();
    if (maximumBlockSize <= 0 || numSamples <= 0)
    {
        midi.clear();
        return;
    }

    if (numSamples <= maximumBlockSize)
    {
        processPiece(midi, numSamples);
        endNotesForgottenByPrepare(midi);
        trackSoundingNotes(midi);
        kit.render(midi, audio, numSamples);
        return;
    }

    // A device that delivers more than it announced: the block is played in pieces, each
    // with the incoming MIDI of its span, and the pieces' output is joined again.
    blockOutput.clear();
    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        const int length = juce::jmin(maximumBlockSize, numSamples - start);
        pieceMidi.clear();
        pieceMidi.addEvents(midi, start, length, -start);
        processPiece(pieceMidi, length);
        blockOutput.addEvents(pieceMidi, 0, length, start);
    }
    // Copied back rather than swapped, so that each buffer keeps the room it was given.
    midi.clear();
    midi.addEvents(blockOutput, 0, -1, 0);
    endNotesForgottenByPrepare(midi);
    trackSoundingNotes(midi);
    kit.render(midi, audio, numSamples);
}

// The note-offs go before everything the block sent, so that a note the block starts again at
// its first sample is not ended by them.
void StandaloneEngine::endNotesForgottenByPrepare(juce::MidiBuffer& midi) noexcept
{
    if (!noteOffsPending)
        return;
    noteOffsPending = false;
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
        for (size_t note = 0; notes.any() && note < notes.size(); ++note)
        {
            if (!notes.test(note))
                continue;
            notes.reset(note);
            midi.addEvent(juce::MidiMessage::noteOff((int)channel + 1, (int)note), samplePosition);
        }
    }
}

void StandaloneEngine::trackSoundingNotes(const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        const auto channel = (size_t)(message.getChannel() - 1);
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

void StandaloneEngine::processPiece(juce::MidiBuffer& midi, int numSamples) noexcept
{
    juce::AudioBuffer<float> view(processorAudio.getArrayOfWritePointers(),
                                  processorAudio.getNumChannels(), numSamples);
    transport.beginBlock(sampleRate, numSamples);
    processor.processBlock(view, midi);
    transport.endBlock();
}
