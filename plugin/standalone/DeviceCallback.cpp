#include "DeviceCallback.h"

DeviceCallback::DeviceCallback(StandaloneEngine& engineToRun, juce::AudioDeviceManager& manager)
    : engine(engineToRun), deviceManager(manager)
{
}

DeviceCallback::~DeviceCallback() = default;

void DeviceCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    const int blockSize = juce::jmax(1, device->getCurrentBufferSizeSamples());
    engine.prepare(device->getCurrentSampleRate(), blockSize);
    blockMidi.ensureSize(kMidiBytesPerBlock);
    blockAudio.setSize(2, juce::jmax(blockSize, kMaximumDeviceBlock));
    midiOutput = deviceManager.getDefaultMidiOutput();
    incoming.clear();
    running.store(true);
}

void DeviceCallback::audioDeviceStopped()
{
    running.store(false);
    midiOutput = nullptr;
    engine.release();
}

void DeviceCallback::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    incoming.push(message);
}

void DeviceCallback::audioDeviceIOCallbackWithContext(const float* const*, int,
                                                      float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[channel], numSamples);

    if (numSamples <= 0 || numSamples > blockAudio.getNumSamples())
        return;

    blockMidi.clear();
    incoming.popAllInto(blockMidi, 0);

    juce::AudioBuffer<float> audio(blockAudio.getArrayOfWritePointers(),
                                   blockAudio.getNumChannels(), numSamples);
    engine.processBlock(audio, blockMidi);

    if (midiOutput != nullptr && !blockMidi.isEmpty())
        midiOutput->sendBlockOfMessagesNow(blockMidi);

    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (auto* out = outputChannelData[channel])
            juce::FloatVectorOperations::copy(
                out, audio.getReadPointer(juce::jmin(channel, audio.getNumChannels() - 1)),
                numSamples);
}
