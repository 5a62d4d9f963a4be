// Plays a fresh Plinkrow instance (the starter groove) offline, the way a host would, and prints
// every MIDI event it returns, one per line:
//
//     <sample> on <note> <velocity>
//     <sample> off <note> <velocity>
//     <sample> other <hex bytes>          (anything that is not a channel-10 note message)
//
// <sample> counts from the first sample of the roll. The host tests compare what a real host
// recorded against this, so it has to model a host exactly: fixed blocks from sample 0, the song
// position reported at the start of every block, and transport changes at the samples given.
//
// Options:
//   --rate HZ              sample rate (48000)
//   --bpm X                tempo (120)
//   --block N              block size (512); a transport change inside a block splits it there
//   --samples N            length of the render (4 s)
//   --start-ppq X          song position at sample 0 (0)
//   --locate SAMPLE:PPQ    from SAMPLE on the song position continues from PPQ while rolling
//   --stop-at SAMPLE       the transport stops at SAMPLE
//   --play-at SAMPLE:PPQ   the transport starts rolling at SAMPLE from PPQ
// --locate, --stop-at and --play-at may be repeated.
//
// The render never sees the user's files: HOME and the XDG folders point at a temporary folder
// for the whole run, so the instance is always the one a new user gets.

#include "support/ScriptedPlayHead.h"
#include "support/TemporaryHome.h"

#include "engine/MidiBytes.h"
#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct TransportChange
{
    enum Kind
    {
        Locate,
        Stop,
        Play
    };

    int64_t sample = 0;
    Kind kind = Locate;
    double ppq = 0.0;
};

struct Options
{
    double rate = 48000.0;
    double bpm = 120.0;
    int block = 512;
    int64_t samples = 4 * 48000;
    bool samplesGiven = false;
    double startPpq = 0.0;
    std::vector<TransportChange> changes;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "plinkrow_offline_render: %s\n"
                 "usage: plinkrow_offline_render [--rate HZ] [--bpm X] [--block N] [--samples N]\n"
                 "         [--start-ppq X] [--locate SAMPLE:PPQ]... [--stop-at SAMPLE]...\n"
                 "         [--play-at SAMPLE:PPQ]...\n",
                 problem.c_str());
    std::exit(2);
}

double parseNumber(const std::string& text, const std::string& option)
{
    try
    {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value))
            return value;
    }
    catch (const std::exception&)
    {
    }
    usage("not a number for " + option + ": '" + text + "'");
}

int64_t parseSample(const std::string& text, const std::string& option)
{
    const double value = parseNumber(text, option);
    if (value < 0.0 || value != std::floor(value) || value > 1.0e15)
        usage("not a sample position for " + option + ": '" + text + "'");
    return (int64_t)value;
}

TransportChange parseChange(const std::string& text, const std::string& option,
                            TransportChange::Kind kind)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        usage(option + " wants SAMPLE:PPQ, got '" + text + "'");
    return {parseSample(text.substr(0, colon), option), kind,
            parseNumber(text.substr(colon + 1), option)};
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage("missing value after " + option);
        const std::string value = argv[++i];

        if (option == "--rate")
            o.rate = parseNumber(value, option);
        else if (option == "--bpm")
            o.bpm = parseNumber(value, option);
        else if (option == "--block")
            o.block = (int)parseSample(value, option);
        else if (option == "--samples")
        {
            o.samples = parseSample(value, option);
            o.samplesGiven = true;
        }
        else if (option == "--start-ppq")
            o.startPpq = parseNumber(value, option);
        else if (option == "--locate")
            o.changes.push_back(parseChange(value, option, TransportChange::Locate));
        else if (option == "--stop-at")
            o.changes.push_back({parseSample(value, option), TransportChange::Stop, 0.0});
        else if (option == "--play-at")
            o.changes.push_back(parseChange(value, option, TransportChange::Play));
        else
            usage("unknown option " + option);
    }

    if (!(o.rate > 0.0) || !(o.bpm > 0.0))
        usage("rate and tempo must be positive");
    if (o.block < 1 || o.block > (1 << 20))
        usage("block size must be 1 to 1048576");
    if (!o.samplesGiven)
        o.samples = (int64_t)std::llround(4.0 * o.rate);
    // Changes at the same sample apply in the order given.
    std::stable_sort(o.changes.begin(), o.changes.end(),
                     [](const auto& a, const auto& b) { return a.sample < b.sample; });
    return o;
}

/** The song position a rolling transport reports `elapsed` samples after it was at `fromPpq`,
    rounded once: the sum is formed in samples times beats per minute, which stays a whole
    number when the start is on a sample, and divided last. A host that counts its position in
    samples and converts it (jalv's frame, Ardour's sample position) gets the same double, where
    adding a rounded beat offset to the start could land one unit lower and move a step that
    falls exactly on a sample to the next one. */
double ppqAfter(double fromPpq, int64_t elapsed, double bpm, double rate)
{
    const double samplesPerMinute = 60.0 * rate;
    return (fromPpq * samplesPerMinute + (double)elapsed * bpm) / samplesPerMinute;
}

void printEvent(int64_t sample, const uint8_t* data, int size)
{
    const bool isNote = size == 3 && (data[0] == PlinkrowMidi::kNoteOnChannel10 ||
                                      data[0] == PlinkrowMidi::kNoteOffChannel10);
    if (isNote)
    {
        const bool on = data[0] == PlinkrowMidi::kNoteOnChannel10 && data[2] > 0;
        std::printf("%" PRId64 " %s %d %d\n", sample, on ? "on" : "off", data[1], data[2]);
        return;
    }
    std::printf("%" PRId64 " other", sample);
    for (int i = 0; i < size; ++i)
        std::printf(" %02x", data[i]);
    std::printf("\n");
}

int render(const Options& o)
{
    PlinkrowAudioProcessor processor;
    plinkrow::test::ScriptedPlayHead playHead;
    playHead.bpm = o.bpm;
    playHead.playing = true;

    processor.setPlayHead(&playHead);
    processor.setRateAndBufferSizeDetails(o.rate, o.block);
    processor.prepareToPlay(o.rate, o.block);

    juce::AudioBuffer<float> audio(2, o.block);
    juce::MidiBuffer midi;
    midi.ensureSize(64 * 1024);

    // The rolling transport is at `anchorPpq` at sample `anchorSample`.
    int64_t anchorSample = 0;
    double anchorPpq = o.startPpq;
    size_t nextChange = 0;

    int64_t position = 0;
    while (position < o.samples)
    {
        while (nextChange < o.changes.size() && o.changes[nextChange].sample <= position)
        {
            const auto& change = o.changes[nextChange++];
            if (change.kind == TransportChange::Stop)
            {
                playHead.playing = false;
                continue;
            }
            playHead.playing = true;
            anchorSample = position;
            anchorPpq = change.ppq;
        }

        // A block ends at the next multiple of the block size, the end of the render or the next
        // transport change, whichever comes first.
        int64_t end = std::min<int64_t>((position / o.block + 1) * o.block, o.samples);
        if (nextChange < o.changes.size())
            end = std::min(end, o.changes[nextChange].sample);
        const int numSamples = (int)(end - position);

        if (playHead.playing)
            playHead.ppq = ppqAfter(anchorPpq, position - anchorSample, o.bpm, o.rate);

        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(),
                                       numSamples);
        midi.clear();
        processor.processBlock(block, midi);
        for (const auto metadata : midi)
            printEvent(position + metadata.samplePosition, metadata.data, metadata.numBytes);

        position = end;
    }

    processor.setPlayHead(nullptr);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    plinkrow::test::TemporaryHome home;
    home.coverCacheAndDataForTheRun();

    juce::ScopedJuceInitialiser_GUI juce;
    return render(options);
}
