/*
 * Drives the standalone engine from a device's audio callback. audioDeviceAboutToStart sizes the
 * engine and buffers for the device's block and rate, then opens the timed MIDI output. Each I/O
 * callback clears the outputs, spreads queued MIDI input into the block, renders it, schedules the
 * block's MIDI and copies the audio out. audioDeviceStopped ends the sounding notes and releases
 * the engine. The running flag is set last on start and cleared first on stop.
 */
#include "DeviceCallback.h"

namespace
{
constexpr double kFallbackSampleRate = 48000.0;
} // namespace

DeviceCallback::DeviceCallback(StandaloneEngine& engineToRun, juce::AudioDeviceManager& manager)
    : engine(engineToRun), deviceManager(manager)
{
}

DeviceCallback::~DeviceCallback() = default;

void DeviceCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    const int blockSize = juce::jmax(1, device->getCurrentBufferSizeSamples());
    const double deviceRate = device->getCurrentSampleRate();
    // A device that reports no rate gets the fallback, so every later milliseconds-of-samples
    // conversion has a positive rate.
    sampleRate = deviceRate > 0.0 ? deviceRate : kFallbackSampleRate;
    // A block's sound is heard once the block before it has played and the device's own
    // latency has passed.
    outputLatencyMs = TimedMidiOutput::millisecondsOf(
        blockSize + juce::jmax(0, device->getOutputLatencyInSamples()), sampleRate);
    engine.prepare(sampleRate, blockSize);
    // Both buffers are sized here on the message thread so the audio callback only reuses them;
    // blockAudio keeps at least kMaximumDeviceBlock samples, so a block larger than announced
    // still fits.
    blockMidi.ensureSize(StandaloneEngine::kMidiBytesPerBlock);
    blockAudio.setSize(2, juce::jmax(blockSize, kMaximumDeviceBlock));
    midiOutput = deviceManager.getDefaultMidiOutput();
    if (midiOutput != nullptr)
        timedOutput.start(*midiOutput);
    // Messages queued while no device ran are dropped, so they cannot land in the first block.
    incoming.clear();
    running.store(true);
}

void DeviceCallback::audioDeviceStopped()
{
    running.store(false);
    timedOutput.stop();
    juce::MidiBuffer noteOffs;
    // The note-offs all sit at sample 0 and go out at once, since the timed output was stopped
    // just before.
    engine.endSoundingNotes(noteOffs, 0);
    if (midiOutput != nullptr && !noteOffs.isEmpty())
        midiOutput->sendBlockOfMessagesNow(noteOffs);
    midiOutput = nullptr;
    engine.release();
}

void DeviceCallback::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    incoming.push(message, juce::Time::getMillisecondCounterHiRes());
}

void DeviceCallback::audioDeviceIOCallbackWithContext(const float* const*, int,
                                                      float* const* outputChannelData,
                                                      int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    // Outputs are cleared first, so every early return below leaves silence.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear(outputChannelData[channel], numSamples);

    if (numSamples <= 0 || numSamples > blockAudio.getNumSamples())
        return;

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    // For example, a 256-sample block plus 128 samples of device latency at 48 kHz gives
    // outputLatencyMs = 8, so this block's MIDI is due 8 ms from now.
    const double blockDueMs = nowMs + outputLatencyMs;
    const double blockMs = TimedMidiOutput::millisecondsOf(numSamples, sampleRate);
    blockMidi.clear();
    // What came during the last block's time enters this block at the same places.
    incoming.popAllSpreadInto(blockMidi, nowMs - blockMs, blockMs, numSamples);

    juce::AudioBuffer<float> audio(blockAudio.getArrayOfWritePointers(),
                                   blockAudio.getNumChannels(), numSamples);
    engine.processBlock(audio, blockMidi);

    if (midiOutput != nullptr)
        timedOutput.schedule(blockMidi, blockDueMs, sampleRate);

    // Output channels beyond the engine's take its last channel: with four outputs and two engine
    // channels, outputs 2 and 3 both copy channel 1.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (auto* out = outputChannelData[channel])
            juce::FloatVectorOperations::copy(
                out, audio.getReadPointer(juce::jmin(channel, audio.getNumChannels() - 1)),
                numSamples);
}
