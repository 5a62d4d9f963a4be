#pragma once

#include "MidiInputQueue.h"
#include "StandaloneEngine.h"
#include "TimedMidiOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** The app's audio path through the framework's devices (ALSA audio and MIDI, or whatever the
    settings chose) when no JACK server runs: the device's callback plays the standalone engine
    block by block. MIDI from the enabled inputs enters the next block at the place its arrival
    had in the time of the block before, so that incoming MIDI clock keeps its spacing. The block's
   MIDI leaves on the default MIDI output when its samples are heard: each event at the block's
   callback time plus the device's output latency plus its sample's offset, so that it goes with the
   kit's sound. When the device stops (or the MIDI output changes), the notes still sounding are
   ended on the output they were sent to.

    audioDeviceAboutToStart and audioDeviceStopped run on the message thread, the I/O callback
    on the device's audio thread, handleIncomingMidiMessage on the MIDI input thread. */
class DeviceCallback : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    DeviceCallback(StandaloneEngine& engine, juce::AudioDeviceManager& deviceManager);
    ~DeviceCallback() override;

    /** Message thread. Whether a device is running the engine now. */
    bool isRunning() const noexcept { return running.load(); }

    void
    audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                     float* const* outputChannelData, int numOutputChannels,
                                     int numSamples,
                                     const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

private:
    // Room for two output channels of the largest block a device may deliver unannounced.
    static constexpr int kMaximumDeviceBlock = 8192;

    StandaloneEngine& engine;
    juce::AudioDeviceManager& deviceManager;
    MidiInputQueue incoming;
    juce::MidiBuffer blockMidi;
    juce::AudioBuffer<float> blockAudio;
    TimedMidiOutput timedOutput;
    juce::MidiOutput* midiOutput = nullptr;
    double sampleRate = 48000.0;
    double outputLatencyMs = 0.0;
    std::atomic<bool> running{false};

    JUCE_DECLARE_NON_COPYABLE(DeviceCallback)
};
