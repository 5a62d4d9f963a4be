#pragma once

#include "ScriptedPlayHead.h"

#include "engine/PluginProcessor.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace plinkrow::test
{
/** One MIDI event as the host received it, at its absolute sample position. */
struct CapturedEvent
{
    int64_t sample = 0;
    std::vector<uint8_t> bytes;

    bool operator==(const CapturedEvent& other) const
    {
        return sample == other.sample && bytes == other.bytes;
    }
    bool isNoteOn() const { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0; }
    bool isNoteOff() const { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x80; }
    int note() const { return bytes.size() > 1 ? bytes[1] : -1; }
    int velocity() const { return bytes.size() > 2 ? bytes[2] : -1; }
};

std::ostream& operator<<(std::ostream& os, const CapturedEvent& event);

CapturedEvent noteOn(int64_t sample, int note, int velocity);
CapturedEvent noteOff(int64_t sample, int note);

/** Plays a processor as a host would: a scripted play head, blocks of any size, and a record
    of every MIDI event the processor returns, with absolute sample positions. */
class BlockRunner
{
public:
    BlockRunner(PlinkrowAudioProcessor& processor, double sampleRate, int maxBlockSize = 4096);
    ~BlockRunner();

    /** Starts the transport at a song position; following blocks advance it continuously.
        Until then the play head reports exactly what the test wrote into it. */
    void startTransport(double ppq, double bpm = 120.0);
    void stopTransport();
    /** From the next block on the play head reports exactly what the test writes into it. */
    void reportOnlyWhatIsWritten() { drivesSongPosition = false; }
    /** Moves the song position for the next block, as a loop or a locate would. */
    void jumpTo(double ppq);

    /** Runs one block; `input` events are handed to the processor with the block. */
    void runBlock(int numSamples, const juce::MidiBuffer& input = {});
    /** Runs blocks of `blockSize` until `totalSamples` more samples have been processed. */
    void run(int64_t totalSamples, int blockSize);

    std::vector<CapturedEvent> noteOns() const;
    std::vector<CapturedEvent> eventsOfNote(int note) const;

    PlinkrowAudioProcessor& processor;
    ScriptedPlayHead playHead;
    std::vector<CapturedEvent> events;
    int64_t position = 0;
    double sampleRate;

private:
    double ppqPerSample() const;

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    bool drivesSongPosition = false;
    int64_t transportStartSample = 0;
    double transportStartPpq = 0.0;
};
} // namespace plinkrow::test
