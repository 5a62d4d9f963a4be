// The standalone app's engine under whatever a studio sends it: the fuzz bytes choose blocks,
// each with its size, the sync source and the clock-out choice, what the JACK transport query
// said (rolling or not, frames that run on or jump, any bar/beat/tick and tempo, garbage too)
// and incoming MIDI clock (clocks, Start, Stop, Continue, song position pointers with any data
// bytes) at any offsets. After every block the engine's output must hold:
//   - every event inside the block, in time order;
//   - no MIDI clock message of the input passed on unless it is one the engine sends (at most
//     one Start/Continue/Stop and song position per piece, clocks at most one a sample);
//   - no second note-on of a note before its note-off, and no note-off of a silent note;
//   - every note ended within its gate time plus one block, and none sounding after a block
//     that ended stopped.

#include "NoteLedger.h"
#include "ProcessorSupport.h"

#include "standalone/MidiClockFollower.h"
#include "standalone/StandaloneEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <limits>

using plinkrow::fuzz::require;

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kPreparedBlockSize = 2048;
// Longer blocks than prepared are played in pieces.
constexpr int kMaxBlockSize = 3 * kPreparedBlockSize;
constexpr int kMaxBlocks = 48;
constexpr int kMaxIncomingMessages = 12;
constexpr int kMidiBytes = StandaloneEngine::kMidiBytesPerBlock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTempos[]{120.0, 90.0, 0.0, -1.0, 1.0e9, kNaN, 4.9e-324, 300.0, 1000.0};
constexpr uint8_t kClockBytes[]{0xf8, 0xf8, 0xf8, 0xf8, 0xfa, 0xfb, 0xfc, 0xf2};

class StudioScript
{
public:
    StudioScript(const uint8_t* data, size_t size)
        : script(data, size), engine(processor, transport, kit), audio(2, kMaxBlockSize)
    {
        midi.ensureSize(kMidiBytes);
        engine.prepare(kSampleRate, kPreparedBlockSize);
    }

    ~StudioScript() { engine.release(); }

    void run()
    {
        for (int block = 0; block < kMaxBlocks && script.remaining_bytes() > 0; ++block)
            runBlock();
    }

private:
    void runBlock()
    {
        const int numSamples = script.ConsumeIntegralInRange(1, kMaxBlockSize);
        chooseSync();
        if (script.ConsumeBool())
            transport.setTempo(script.PickValueInArray(kTempos));
        if (script.ConsumeIntegralInRange(0, 7) == 0)
            script.ConsumeBool() ? transport.play() : transport.stop();
        const auto reading = readJackTransport(numSamples);
        writeIncomingMidi(numSamples);

        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, numSamples);
        engine.processBlock(block, midi, script.ConsumeBool() ? &reading : nullptr);
        check(numSamples);
        position += numSamples;
    }

    void chooseSync()
    {
        auto& sync = engine.getSync();
        if (script.ConsumeIntegralInRange(0, 3) == 0)
            sync.source.store(
                (SyncSource)script.ConsumeIntegralInRange(0, SyncSources::kCount - 1));
        if (script.ConsumeIntegralInRange(0, 3) == 0)
            sync.sendClock.store(script.ConsumeBool());
        if (script.ConsumeIntegralInRange(0, 3) == 0)
            sync.jackTimebaseMaster.store(script.ConsumeBool());
    }

    JackTransportReading readJackTransport(int numSamples)
    {
        JackTransportReading reading;
        reading.rolling = script.ConsumeBool();
        switch (script.ConsumeIntegralInRange(0, 3))
        {
        case 0:
            jackFrame += (uint32_t)numSamples; // Runs on.
            break;
        case 1:
            jackFrame = script.ConsumeIntegral<uint32_t>();
            break;
        default:
            break; // Stands still, as it does while stopped.
        }
        reading.frame = jackFrame;
        reading.numFrames = numSamples;
        reading.sampleRate =
            script.ConsumeBool() ? kSampleRate : script.ConsumeFloatingPoint<double>();
        reading.hasBbt = script.ConsumeBool();
        if (reading.hasBbt)
        {
            reading.bar = script.ConsumeIntegral<int32_t>();
            reading.beat = script.ConsumeIntegral<int32_t>();
            reading.tick = script.ConsumeFloatingPoint<double>();
            reading.ticksPerBeat =
                script.ConsumeBool() ? 1920.0 : script.ConsumeFloatingPoint<double>();
            reading.beatsPerBar =
                script.ConsumeBool() ? 4.0 : script.ConsumeFloatingPoint<double>();
            reading.beatType = script.ConsumeBool() ? 4.0 : script.ConsumeFloatingPoint<double>();
            reading.bpm = script.ConsumeBool() ? script.PickValueInArray(kTempos)
                                               : script.ConsumeFloatingPoint<double>();
        }
        return reading;
    }

    void writeIncomingMidi(int numSamples)
    {
        midi.clear();
        numIncoming = script.ConsumeIntegralInRange(0, kMaxIncomingMessages);
        for (int i = 0; i < numIncoming; ++i)
        {
            const int at = script.ConsumeIntegralInRange(0, numSamples - 1);
            const uint8_t status = script.PickValueInArray(kClockBytes);
            if (status == 0xf2)
            {
                const uint8_t message[3]{status, script.ConsumeIntegral<uint8_t>(),
                                         script.ConsumeIntegral<uint8_t>()};
                midi.addEvent(message, 3, at);
            }
            else
            {
                midi.addEvent(&status, 1, at);
            }
        }
    }

    void check(int numSamples)
    {
        int previousClockSample = -1;
        for (const auto metadata : midi)
        {
            if (metadata.numBytes == 1 && metadata.data[0] == 0xf8)
            {
                require(metadata.samplePosition > previousClockSample,
                        "two clocks sent on one sample");
                previousClockSample = metadata.samplePosition;
            }
            require(!MidiClockFollower::isClockMessage(metadata.data, metadata.numBytes) ||
                        engine.getSync().sendClock.load() || metadata.data[0] == 0xfc,
                    "a clock message sent while Send clock is off");
        }
        const int gate = plinkrow::fuzz::gateSamplesOf(processor, kSampleRate);
        notes.readBlock(midi, position, numSamples, gate);
        notes.requireEndedInTime(position);
        if (!processor.isHostPlaying())
            notes.requireOnlyPreviewsSounding(processor);
    }

    FuzzedDataProvider script;
    PlinkrowAudioProcessor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    plinkrow::fuzz::NoteLedger notes;
    uint32_t jackFrame = 0;
    int numIncoming = 0;
    int64_t position = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plinkrow::fuzz::useScratchHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StudioScript(data, size).run();
    return 0;
}
