// A host script through processBlock. The fuzz bytes choose a sample rate, then blocks: each
// with its size, what the play head reports (playing or not, any tempo and position, absurd
// and non-finite ones too, or no play head or no position at all), incoming MIDI, host
// parameter changes, edits of the model, a preview and a learn request. After every block the
// processor's output must hold:
//   - every event inside the block, in time order;
//   - no second note-on of a note before its note-off, and no note-off of a silent note;
//   - every note ended within its gate time plus one block, every sequencer note at a stop;
//   - at most a bounded number of events (see maxGeneratedEvents).
// The run ends with one stopped block, after which only previews may still sound.

#include "NoteLedger.h"
#include "ProcessorSupport.h"
#include "support/ScriptedPlayHead.h"

#include "engine/MidiBytes.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

using plinkrow::fuzz::require;

namespace
{
constexpr int kMaxBlockSize = 4096;
constexpr int kMaxBlocks = 64;
constexpr int kMaxIncomingEvents = 4;
constexpr int kMaxParameterChanges = 3;
constexpr int kMaxModelEdits = 3;
constexpr int kNumChannels = 2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kNumTracks = PlinkrowModel::kNumTracks;
constexpr int kMostStepsPerBeat = *std::max_element(PlinkrowModel::divisionStepsPerBeat.begin(),
                                                    PlinkrowModel::divisionStepsPerBeat.end());

constexpr double kSampleRates[]{44100.0,  48000.0,  96000.0, 22050.0, 8000.0,   1.0,  11.0,
                                192000.0, 768000.0, 1.0e7,   0.0,     -48000.0, kNaN, kInfinity};
constexpr double kTempos[]{120.0,  60.0,   174.0, 999.0,     1000.0,     1001.0,   1.0e9,  0.0,
                           -120.0, 1.0e-9, kNaN,  kInfinity, -kInfinity, 4.9e-324, 30000.0};
constexpr double kPositions[]{0.0,    4.0,    -1.0, 0.999999,  1.0e15,     -1.0e15, 1.0e300,
                              4.0e18, 9.3e18, kNaN, kInfinity, -kInfinity, 63.75,   -0.0001};

//==============================================================================
/** The most note events one block may generate. Within a block the grid moves at most at the
    fastest tempo the processor follows; a track's step changes at most twice per pair of steps
    (swing delays the odd step, it never adds one), so a track sees at most span * steps per beat
    + 2 step changes, and never more than one a sample. Each may send a note-off and a note-on;
    a pattern or division change re-arms the tracks (two more changes each), and a locate, a stop,
    the end of a gate and a preview add a note-off or a note-on pair per track. */
size_t maxGeneratedEvents(int numSamples, double sampleRate)
{
    double steps = 0.0;
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
    {
        const double span = numSamples * PlinkrowModel::kMaxTempoBpm / (60.0 * sampleRate);
        steps = std::min((double)numSamples, std::ceil(span * kMostStepsPerBeat) + 2.0);
    }
    constexpr double kRearms = 2.0;
    constexpr double kOtherEventsPerTrack = 3.0;
    return (size_t)(kNumTracks * (2.0 * (steps + kRearms) + kOtherEventsPerTrack));
}

//==============================================================================
/** Reads the script from the fuzz bytes and plays it on one processor. */
class HostScript
{
public:
    HostScript(const uint8_t* data, size_t size) : script(data, size)
    {
        sampleRate = script.PickValueInArray(kSampleRates);
        processor.setPlayHead(&playHead);
        processor.setRateAndBufferSizeDetails(sampleRate, kMaxBlockSize);
        processor.prepareToPlay(sampleRate, kMaxBlockSize);
    }

    void run()
    {
        for (int block = 0; block < kMaxBlocks && script.remaining_bytes() > 0; ++block)
            runScriptedBlock();

        processor.setPlayHead(&playHead);
        playHead.hasPosition = true;
        playHead.playing = false;
        midi.clear();
        processAndCheck(kMaxBlockSize);
    }

private:
    void runScriptedBlock()
    {
        const int numSamples = script.ConsumeIntegralInRange(1, kMaxBlockSize);
        setTransport(numSamples);
        writeIncomingMidi(numSamples);
        changeParameters();
        editModel();
        requestPreviewAndLearn();
        processAndCheck(numSamples);
        if (script.ConsumeBool())
            processor.completeMidiLearn();
    }

    void setTransport(int numSamples)
    {
        enum Report
        {
            NoPlayHead,
            NoPosition,
            Stopped,
            Playing,
            PlayingWithoutPosition,
            kNumReports
        };
        const auto report = script.ConsumeIntegralInRange<int>(0, kNumReports - 1);
        processor.setPlayHead(report == NoPlayHead ? nullptr : &playHead);
        playHead.hasPosition = report != NoPosition;
        playHead.playing = report == Playing || report == PlayingWithoutPosition;

        switch (script.ConsumeIntegralInRange(0, 3))
        {
        case 0:
            break; // The tempo stays.
        case 1:
            playHead.bpm = script.PickValueInArray(kTempos);
            break;
        case 2:
            playHead.bpm = script.ConsumeFloatingPoint<double>();
            break;
        default:
            playHead.bpm = std::nullopt;
            break;
        }

        // A host moves on by what it played, unless the script jumps.
        if (playHead.ppq && playHead.bpm && playHead.playing)
            *playHead.ppq += *playHead.bpm * previousBlockSize / (60.0 * sampleRate);
        switch (script.ConsumeIntegralInRange(0, 4))
        {
        case 0:
            break; // Continues.
        case 1:
            playHead.ppq = script.PickValueInArray(kPositions);
            break;
        case 2:
            playHead.ppq = script.ConsumeFloatingPoint<double>();
            break;
        case 3:
            playHead.ppq =
                playHead.ppq.value_or(0.0) + script.ConsumeFloatingPointInRange(-4.0, 4.0);
            break;
        default:
            playHead.ppq = std::nullopt;
            break;
        }
        if (report == PlayingWithoutPosition)
            playHead.ppq = std::nullopt;
        previousBlockSize = numSamples;
    }

    void writeIncomingMidi(int numSamples)
    {
        midi.clear();
        numIncoming = script.ConsumeIntegralInRange(0, kMaxIncomingEvents);
        for (int i = 0; i < numIncoming; ++i)
        {
            const auto message = incomingMessage();
            midi.addEvent(message.data(), (int)message.size(),
                          script.ConsumeIntegralInRange(0, numSamples - 1));
        }
    }

    /** Incoming notes on the drum channel are the tracks' notes only, which the processor
        always consumes: the drum channel's notes in the output are then the processor's own. */
    std::array<uint8_t, 3> incomingMessage()
    {
        const auto value = script.ConsumeIntegral<uint8_t>() & 0x7f;
        const auto drumChannel = (uint8_t)(PlinkrowModel::kDrumChannel - 1);
        switch (script.ConsumeIntegralInRange(0, 5))
        {
        case 0:
        {
            const int track = script.ConsumeIntegralInRange(0, kNumTracks - 1);
            const auto status =
                script.ConsumeBool() ? PlinkrowMidi::kNoteOnStatus : PlinkrowMidi::kNoteOffStatus;
            return {(uint8_t)(status | drumChannel),
                    (uint8_t)processor.tracks[(size_t)track].midiNote.load(), (uint8_t)value};
        }
        case 1:
        {
            const auto pattern = script.ConsumeIntegralInRange(0, PlinkrowModel::kNumPatterns - 1);
            return {
                (uint8_t)(PlinkrowMidi::kNoteOnStatus | (PlinkrowModel::kPatternSelectChannel - 1)),
                (uint8_t)(PlinkrowModel::kFirstPatternSelectNote + pattern), (uint8_t)value};
        }
        case 2:
        {
            const auto slot = script.ConsumeIntegralInRange(0, PlinkrowModel::kMaxMidiBindings - 1);
            const auto word = processor.midiBindings[(size_t)slot].load();
            if (MidiBinding::isValid(word))
                return boundMessage(word, value);
            [[fallthrough]];
        }
        case 3:
            return {(uint8_t)(0xb0 | script.ConsumeIntegralInRange(0, 15)),
                    (uint8_t)(script.ConsumeIntegral<uint8_t>() & 0x7f), (uint8_t)value};
        default:
        {
            // A note on any other channel.
            int channel = script.ConsumeIntegralInRange(0, 14);
            if (channel >= drumChannel)
                ++channel;
            const auto status =
                script.ConsumeBool() ? PlinkrowMidi::kNoteOnStatus : PlinkrowMidi::kNoteOffStatus;
            return {(uint8_t)(status | channel),
                    (uint8_t)(script.ConsumeIntegral<uint8_t>() & 0x7f), (uint8_t)value};
        }
        }
    }

    std::array<uint8_t, 3> boundMessage(uint64_t word, uint8_t value)
    {
        const auto channel = (uint8_t)(MidiBinding::channel(word) - 1);
        const auto number = (uint8_t)MidiBinding::number(word);
        if (MidiBinding::isCC(word))
            return {(uint8_t)(0xb0 | channel), number, value};
        // A bound note on the drum channel that is not a track's note would pass through.
        const bool passesAsDrumNote = channel == PlinkrowModel::kDrumChannel - 1;
        return {(uint8_t)((passesAsDrumNote ? 0xb0 : PlinkrowMidi::kNoteOnStatus) | channel),
                number, value};
    }

    void changeParameters()
    {
        const auto& parameters = processor.getParameters();
        const int count = script.ConsumeIntegralInRange(0, kMaxParameterChanges);
        for (int i = 0; i < count; ++i)
        {
            auto* parameter = parameters[script.ConsumeIntegralInRange(0, parameters.size() - 1)];
            constexpr float kEdges[]{0.0f, 1.0f, 0.5f, -1.0f, 2.0f};
            parameter->setValueNotifyingHost(script.ConsumeBool()
                                                 ? script.PickValueInArray(kEdges)
                                                 : script.ConsumeProbability<float>());
        }
    }

    void editModel()
    {
        using Layer = ModelOperations::StepLayer;
        const int count = script.ConsumeIntegralInRange(0, kMaxModelEdits);
        for (int i = 0; i < count; ++i)
        {
            const int pattern = script.ConsumeIntegralInRange(0, PlinkrowModel::kNumPatterns - 1);
            const int track = script.ConsumeIntegralInRange(0, kNumTracks - 1);
            auto& edited = processor.patterns[(size_t)pattern];
            switch (script.ConsumeIntegralInRange(0, 9))
            {
            case 0:
            case 1:
                ModelOperations::toggleStepBit(edited, Layer::Steps, track,
                                               script.ConsumeIntegralInRange(0, 15));
                break;
            case 2:
                ModelOperations::toggleStepBit(edited, Layer::Accents, track,
                                               script.ConsumeIntegralInRange(0, 15));
                break;
            case 3:
                edited.length[(size_t)track].store(
                    script.ConsumeIntegralInRange(1, PlinkrowModel::kNumSteps));
                break;
            case 4:
                edited.division.store(
                    script.ConsumeIntegralInRange(0, PlinkrowModel::kNumDivisions - 1));
                break;
            case 5:
                ModelOperations::toggleMute(processor.tracks, track);
                break;
            case 6:
                ModelOperations::toggleSolo(processor.tracks, track);
                break;
            case 7:
                processor.selectPatternForEditing(pattern);
                break;
            case 8:
                processor.selectAndQueuePattern(pattern);
                break;
            default:
                processor.patternChangeQuantisation.store(script.ConsumeIntegralInRange(0, 2));
                break;
            }
        }
    }

    void requestPreviewAndLearn()
    {
        if (script.ConsumeBool())
        {
            processor.enablePreviewDuringPlayback.store(script.ConsumeBool());
            processor.selectTrackAndPreview(script.ConsumeIntegralInRange(0, kNumTracks - 1));
        }
        if (script.ConsumeBool())
        {
            const auto action =
                (MidiAction)script.ConsumeIntegralInRange(kFirstMidiAction, kLastMidiAction);
            processor.learnRequest.store(
                MidiLearn::makeRequest(action, script.ConsumeIntegralInRange(0, 15)));
        }
    }

    void processAndCheck(int numSamples)
    {
        std::array<float*, kNumChannels> channels{};
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c] = audio[c].data();
        juce::AudioBuffer<float> buffer(channels.data(), kNumChannels, numSamples);

        const int gateBefore = plinkrow::fuzz::gateSamplesOf(processor, sampleRate);
        if (tracing)
            traceBlockStart(numSamples);
        processor.processBlock(buffer, midi);
        if (tracing)
            traceOutput();
        const int gate = std::max(gateBefore, plinkrow::fuzz::gateSamplesOf(processor, sampleRate));

        size_t generated = 0, passed = 0;
        for (const auto metadata : midi)
            ++(plinkrow::fuzz::NoteLedger::isGenerated(metadata.data, metadata.numBytes) ? generated
                                                                                         : passed);
        require(passed <= (size_t)numIncoming, "more events passed through than came in");
        require(generated <= maxGeneratedEvents(numSamples, sampleRate),
                "more events in a block than the tempo limit allows");

        notes.readBlock(midi, position, numSamples, gate);
        notes.requireEndedInTime(position);
        if (!processor.isHostPlaying())
            notes.requireOnlyPreviewsSounding(processor);
        position += numSamples;
        numIncoming = 0;
    }

    void traceBlockStart(int numSamples) const
    {
        std::fprintf(stderr, "block at %lld, %d samples, rate %g: ", (long long)position,
                     numSamples, sampleRate);
        if (processor.getPlayHead() == nullptr)
            std::fprintf(stderr, "no play head");
        else if (!playHead.hasPosition)
            std::fprintf(stderr, "no position");
        else
            std::fprintf(stderr, "%s bpm %g ppq %g", playHead.playing ? "playing" : "stopped",
                         playHead.bpm.value_or(-0.0), playHead.ppq.value_or(-0.0));
        std::fprintf(stderr, ", gate %g ms, velocities %d/%d\n", (double)processor.gateMs->get(),
                     processor.normalVelocity->get(), processor.accentVelocity->get());
        for (const auto metadata : midi)
            std::fprintf(stderr, "  in  %4d: %s\n", metadata.samplePosition,
                         metadata.getMessage().getDescription().toRawUTF8());
    }

    void traceOutput() const
    {
        for (const auto metadata : midi)
            std::fprintf(stderr, "  out %4d: %s\n", metadata.samplePosition,
                         metadata.getMessage().getDescription().toRawUTF8());
    }

    /** Set PLINKROW_FUZZ_TRACE to see each block and its events when replaying an input. */
    const bool tracing = std::getenv("PLINKROW_FUZZ_TRACE") != nullptr;
    FuzzedDataProvider script;
    PlinkrowAudioProcessor processor;
    plinkrow::test::ScriptedPlayHead playHead;
    juce::MidiBuffer midi;
    std::array<std::array<float, kMaxBlockSize>, kNumChannels> audio{};
    plinkrow::fuzz::NoteLedger notes;
    double sampleRate = 0.0;
    int previousBlockSize = 0;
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
    HostScript(data, size).run();
    return 0;
}
