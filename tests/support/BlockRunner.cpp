/*
 * Plays a processor as a host would and keeps every MIDI event it returns at an absolute sample
 * position. The constructor attaches the scripted play head and prepares the processor, and the
 * destructor detaches it. runBlock sets the play head's song position from the samples elapsed
 * since startTransport or jumpTo. It then copies the input into a reused MIDI buffer, processes,
 * and appends the output events offset by the block's start. run cuts a span into blocks, and
 * noteOns and eventsOfNote filter what was kept.
 */
#include "BlockRunner.h"

#include <iomanip>

namespace plinkrow::test
{
// Prints, for example, "@480 [99 24 64]": two hex digits per byte, with std::dec restored after
// each byte.
std::ostream& operator<<(std::ostream& os, const CapturedEvent& event)
{
    os << "@" << event.sample << " [";
    for (size_t i = 0; i < event.bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << (int)event.bytes[i]
           << std::dec;
    return os << "]";
}

CapturedEvent noteOn(int64_t sample, int note, int velocity)
{
    // 0x99 is note-on and 0x89 note-off on MIDI channel 10.
    return {sample, {0x99, (uint8_t)note, (uint8_t)velocity}};
}

CapturedEvent noteOff(int64_t sample, int note)
{
    return {sample, {0x89, (uint8_t)note, 0}};
}

BlockRunner::BlockRunner(PlinkrowAudioProcessor& p, double rate, int maxBlockSize)
    : processor(p), sampleRate(rate), audio(2, maxBlockSize)
{
    processor.setPlayHead(&playHead);
    processor.setRateAndBufferSizeDetails(sampleRate, maxBlockSize);
    processor.prepareToPlay(sampleRate, maxBlockSize);
    midi.ensureSize(64 * 1024);
}

BlockRunner::~BlockRunner()
{
    // The play head is a member of this runner, so the processor must stop pointing at it before
    // it goes.
    processor.setPlayHead(nullptr);
}

double BlockRunner::ppqPerSample() const
{
    // At 120 bpm and 48000 Hz this is 120 / 2,880,000, so one quarter note is 24000 samples; with
    // no bpm set it is 0.
    return playHead.bpm.value_or(0.0) / (sampleRate * 60.0);
}

void BlockRunner::startTransport(double ppq, double bpm)
{
    playHead.playing = true;
    playHead.bpm = bpm;
    drivesSongPosition = true;
    jumpTo(ppq);
}

void BlockRunner::stopTransport()
{
    playHead.playing = false;
}

void BlockRunner::jumpTo(double ppq)
{
    transportStartSample = position;
    transportStartPpq = ppq;
}

void BlockRunner::runBlock(int numSamples, const juce::MidiBuffer& input)
{
    // Example: started at ppq 4 at position 0, at 120 bpm and 48000 Hz, a block starting at sample
    // 48000 reports ppq 6.
    if (drivesSongPosition && playHead.playing)
        playHead.ppq =
            transportStartPpq + (double)(position - transportStartSample) * ppqPerSample();

    jassert(numSamples <= audio.getNumSamples());
    juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                   numSamples);
    midi.clear();
    // The processor replaces the buffer's contents with its output, which the loop below reads.
    midi.addEvents(input, 0, -1, 0);
    processor.processBlock(block, midi);

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        events.push_back({position + metadata.samplePosition,
                          std::vector<uint8_t>(data, data + metadata.numBytes)});
    }
    position += numSamples;
}

void BlockRunner::run(int64_t totalSamples, int blockSize)
{
    const int64_t end = position + totalSamples;
    // The last block takes what remains: 1000 samples in blocks of 256 run as 256, 256, 256 and
    // 232.
    while (position < end)
        runBlock((int)std::min<int64_t>(blockSize, end - position));
}

std::vector<CapturedEvent> BlockRunner::noteOns() const
{
    std::vector<CapturedEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn())
            result.push_back(e);
    return result;
}

std::vector<CapturedEvent> BlockRunner::eventsOfNote(int note) const
{
    std::vector<CapturedEvent> result;
    // This matches on the second byte only, so note-offs and any other message with that byte are
    // included.
    for (const auto& e : events)
        if (e.note() == note)
            result.push_back(e);
    return result;
}
} // namespace plinkrow::test
