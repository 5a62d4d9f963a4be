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
}

void StandaloneEngine::release()
{
    processor.releaseResources();
    processor.setPlayHead(nullptr);
    kit.reset();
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
    kit.render(midi, audio, numSamples);
}

void StandaloneEngine::processPiece(juce::MidiBuffer& midi, int numSamples) noexcept
{
    juce::AudioBuffer<float> view(processorAudio.getArrayOfWritePointers(),
                                  processorAudio.getNumChannels(), numSamples);
    transport.beginBlock(sampleRate, numSamples);
    processor.processBlock(view, midi);
    transport.endBlock();
}
