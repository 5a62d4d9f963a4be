// The standalone app's audio path under a real JACK server, driven line by line from stdin:
// a fresh Plinkrow processor with the app's transport, monitor kit, engine and native JACK
// client "Plinkrow", plus two helper clients of its own:
//
//   PlinkrowSend:out                  a MIDI output that sends one message on request, at a
//                                     chosen offset of a cycle, and says at which JACK frame
//   PlinkrowRecord:in_1, in_2         a recorder of two audio inputs, frame for frame from its
//                                     first cycle on, saved on request
//
// The caller connects the ports (PlinkrowSend:out to Plinkrow:midi_in, Plinkrow:out_1/out_2 to
// the recorder), so the graph runs sender, Plinkrow, recorder in that order within each cycle.
//
// Commands, one a line; each answers with one line on stdout:
//   play | stop              transport; answers "rolling from frame F" / "stopped at frame F
//                            while a note sounded" (a stop waits, bounded, for a cycle that
//                            starts with a note sounding past its end: see MidiSender),
//                            F being the JACK frame time of the first cycle that rolled/stopped
//   sound on | sound off     the monitor kit; answers "sound on" / "sound off"
//   send OFFSET HEX...       sends the bytes at OFFSET in the sender's next cycle; answers
//                            "sent HEX... at frame F offset O" once Plinkrow has played that
//                            cycle and the next one
//   learn ACTION TARGET      arms MIDI learn for an action number and target; "learning"
//   wait-learn SECONDS       completes the learn as the editor would; answers "learned note|cc
//                            channel C number N action A target T" or "learn timed out"
//   muted TRACK              "track T muted yes|no"
//   record                   the recorder starts again from its next cycle (it records from
//                            its first one anyway); "recording"
//   save PATH                stops the recorder and writes its frames as interleaved float32
//                            (native byte order); "recorded PATH from frame F frames N gaps G"
//   status                   "client NAME rate R cycle C reopen yes|no"
//   quit
// First lines: "kit sounds offline yes|no" (whether the monitor kit, outside JACK, makes any
// sound for a note), then "ready client NAME rate R cycle C", or "error: REASON" and exit 1.
//
// Options: --bpm X (120), --record-seconds N (30).
// HOME and the XDG folders point at a temporary folder for the whole run.

#include "support/TemporaryHome.h"

#include "engine/MidiBytes.h"
#include "engine/PluginProcessor.h"
#include "standalone/JackEngine.h"

#include <juce_events/juce_events.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kSenderName = "PlinkrowSend";
constexpr const char* kRecorderName = "PlinkrowRecord";
constexpr int kRecordedChannels = 2;
constexpr int kMaxMessageBytes = 3;
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kTransportWait = std::chrono::seconds(5);
constexpr auto kSendWait = std::chrono::seconds(5);
constexpr auto kNoteWait = std::chrono::seconds(4);
// The cycle the message is sent in and the next one: the processor has acted on it by then.
constexpr uint32_t kCyclesAfterSend = 2;
constexpr int kKitCheckBlock = 512;
constexpr int kKitCheckNote = 38;
constexpr int kKitCheckVelocity = 100;

template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

jack_client_t* openHelperClient(const char* name)
{
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

/** Sends one MIDI message on request at a chosen offset of its next cycle. Its cycle runs just
    before Plinkrow's (its output feeds Plinkrow's input), which also makes it the place to ask
    for a stop that Plinkrow's block of the same cycle is sure to see: one armed stop is asked
    for in the first cycle that starts with a sequencer note due to sound past the cycle's end.
    The stopped block ends the notes that end within it at their own sample and every other
    one at its first: only such a note shows that the stop itself ends notes. */
class MidiSender
{
public:
    MidiSender(const PlinkrowAudioProcessor& processorToWatch, StandaloneTransport& transportToStop)
        : processor(processorToWatch), transport(transportToStop)
    {
    }

    bool open()
    {
        handle = openHelperClient(kSenderName);
        if (handle == nullptr)
            return false;
        port = jack_port_register(handle, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return port != nullptr && jack_set_process_callback(handle, process, this) == 0 &&
               jack_activate(handle) == 0;
    }

    ~MidiSender()
    {
        if (handle != nullptr)
            jack_client_close(handle);
    }

    /** Message thread. Returns the JACK frame the message was sent at, or -1 on a timeout. */
    int64_t send(const std::vector<uint8_t>& bytes, uint32_t offset)
    {
        size = (int)std::min<size_t>(bytes.size(), kMaxMessageBytes);
        std::copy(bytes.begin(), bytes.begin() + size, message);
        requestedOffset = offset;
        pending.store(true);
        if (!waitFor([this] { return !pending.load(); }, kSendWait))
            return -1;
        const uint32_t sentCycle = cycles.load();
        if (!waitFor([&] { return cycles.load() - sentCycle >= kCyclesAfterSend; }, kSendWait))
            return -1;
        return sentFrame.load();
    }

    uint32_t lastOffset() const { return sentOffset.load(); }

    /** Message thread. True when the stop was asked for with a note sounding; false when no
        note sounded within the wait (the stop is then not asked for). */
    bool stopWhileANoteSounds()
    {
        stopFired.store(false);
        stopArmed.store(true);
        const bool fired = waitFor([this] { return stopFired.load(); }, kNoteWait);
        stopArmed.store(false);
        return fired || stopFired.load();
    }

private:
    static int process(jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<MidiSender*>(arg);
        void* out = jack_port_get_buffer(self.port, numFrames);
        jack_midi_clear_buffer(out);
        if (self.pending.load())
        {
            const uint32_t offset = std::min(self.requestedOffset, numFrames - 1);
            jack_midi_event_write(out, offset, self.message, (size_t)self.size);
            self.sentOffset.store(offset);
            self.sentFrame.store((int64_t)jack_last_frame_time(self.handle) + offset);
            self.pending.store(false);
        }
        if (self.stopArmed.load() && self.anyNoteOutlasting(numFrames))
        {
            self.transport.stop();
            self.stopArmed.store(false);
            self.stopFired.store(true);
        }
        self.cycles.fetch_add(1);
        return 0;
    }

    // The sequencer's note bookkeeping as the last block left it: a countdown that reads v at
    // a block's start ends the note v - 1 samples into it.
    bool anyNoteOutlasting(jack_nframes_t numFrames) const noexcept
    {
        for (const auto& track : processor.tracks)
            if (track.noteActive.load() && !track.isPreviewNote.load() &&
                track.samplesUntilNoteOff.load() > (int32_t)numFrames)
                return true;
        return false;
    }

    const PlinkrowAudioProcessor& processor;
    StandaloneTransport& transport;
    std::atomic<bool> stopArmed{false}, stopFired{false};
    jack_client_t* handle = nullptr;
    jack_port_t* port = nullptr;
    uint8_t message[kMaxMessageBytes] = {};
    int size = 0;
    uint32_t requestedOffset = 0;
    std::atomic<bool> pending{false};
    std::atomic<uint32_t> cycles{0}, sentOffset{0};
    std::atomic<int64_t> sentFrame{-1};
};

/** Records two audio inputs from its first cycle on into memory reserved up front. */
class Recorder
{
public:
    explicit Recorder(int capacityFrames) : samples((size_t)capacityFrames * kRecordedChannels) {}

    bool open()
    {
        handle = openHelperClient(kRecorderName);
        if (handle == nullptr)
            return false;
        for (int c = 0; c < kRecordedChannels; ++c)
        {
            const std::string name = "in_" + std::to_string(c + 1);
            ports[c] = jack_port_register(handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0);
            if (ports[c] == nullptr)
                return false;
        }
        return jack_set_process_callback(handle, process, this) == 0 && jack_activate(handle) == 0;
    }

    ~Recorder()
    {
        if (handle != nullptr)
            jack_client_close(handle);
    }

    /** Message thread. Starts again from the next cycle, with nothing recorded. Returns false
        when no cycle came to take the request. */
    bool restart()
    {
        restartRequested.store(true);
        return waitFor([this] { return !restartRequested.load(); }, kSendWait);
    }

    /** Message thread. Stops recording and writes what was recorded. */
    std::string save(const std::string& path)
    {
        stopped.store(true);
        jack_deactivate(handle);
        const int64_t frames = recorded.load();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(samples.data()),
                   (std::streamsize)(frames * kRecordedChannels * (int64_t)sizeof(float)));
        if (!file)
            return "error: could not write " + path;
        return "recorded " + path + " from frame " + std::to_string(firstFrame.load()) +
               " frames " + std::to_string(frames) + " gaps " + std::to_string(gaps.load());
    }

private:
    static int process(jack_nframes_t numFrames, void* arg)
    {
        static_cast<Recorder*>(arg)->record(numFrames);
        return 0;
    }

    void record(jack_nframes_t numFrames) noexcept
    {
        if (stopped.load())
            return;
        if (restartRequested.load())
        {
            recorded.store(0);
            gaps.store(0);
            restartRequested.store(false);
        }
        const auto cycleStart = (int64_t)jack_last_frame_time(handle);
        int64_t done = recorded.load();
        if (done == 0)
            firstFrame.store(cycleStart);
        else if (cycleStart != firstFrame.load() + done)
            gaps.fetch_add(1); // a missed cycle: the frames after it would be misplaced

        const auto capacity = (int64_t)(samples.size() / kRecordedChannels);
        const int64_t frames = std::min<int64_t>(numFrames, capacity - done);
        const float* in[kRecordedChannels];
        for (int c = 0; c < kRecordedChannels; ++c)
            in[c] = static_cast<const float*>(jack_port_get_buffer(ports[c], numFrames));
        for (int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < kRecordedChannels; ++c)
                samples[(size_t)((done + i) * kRecordedChannels + c)] = in[c][i];
        recorded.store(done + frames);
    }

    std::vector<float> samples;
    jack_client_t* handle = nullptr;
    jack_port_t* ports[kRecordedChannels] = {};
    std::atomic<bool> stopped{false}, restartRequested{false};
    std::atomic<int64_t> recorded{0}, firstFrame{0};
    std::atomic<int> gaps{0};
};

/** Whether the monitor kit makes any sound for a note when driven directly. */
bool kitSoundsOffline(double sampleRate)
{
    MonitorKit kit;
    kit.prepare(sampleRate, kKitCheckBlock);
    juce::AudioBuffer<float> audio(kRecordedChannels, kKitCheckBlock);
    audio.clear();
    juce::MidiBuffer midi;
    PlinkrowMidi::addNoteOn(midi, kKitCheckNote, kKitCheckVelocity, 0);
    kit.render(midi, audio, kKitCheckBlock);
    return audio.getMagnitude(0, kKitCheckBlock) > 0.0f;
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::snprintf(byte, sizeof(byte), i == 0 ? "%02x" : " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

struct Options
{
    double bpm = StandaloneTransport::kDefaultTempo;
    int recordSeconds = 30;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--bpm")
            o.bpm = std::stod(argv[i + 1]);
        else if (option == "--record-seconds")
            o.recordSeconds = std::stoi(argv[i + 1]);
        else
        {
            std::fprintf(stderr, "usage: plinkrow_jack_engine_check [--bpm X] "
                                 "[--record-seconds N] < commands\n");
            std::exit(2);
        }
    }
    return o;
}

class Check
{
public:
    explicit Check(const Options& o) : options(o) {}

    int run()
    {
        say(std::string("kit sounds offline ") + (kitSoundsOffline(48000.0) ? "yes" : "no"));
        transport.setTempo(options.bpm);
        const auto problem = jack.open();
        if (problem.isNotEmpty())
            return fail(problem.toStdString());
        recorder = std::make_unique<Recorder>(options.recordSeconds * (int)jack.getSampleRate());
        if (!sender.open() || !recorder->open())
            return fail("the helper clients did not start");
        say("ready client " + jack.getClientName().toStdString() + " rate " +
            std::to_string((int)jack.getSampleRate()) + " cycle " +
            std::to_string(jack.getBufferSize()));

        std::string line;
        while (std::getline(std::cin, line))
        {
            std::istringstream words(line);
            std::string command;
            if (!(words >> command))
                continue;
            if (command == "quit")
                break;
            say(answer(command, words));
        }
        jack.close();
        return 0;
    }

private:
    std::string answer(const std::string& command, std::istringstream& words)
    {
        if (command == "play" || command == "stop")
            return moveTransport(command == "play");
        if (command == "status")
            return "client " + jack.getClientName().toStdString() + " rate " +
                   std::to_string((int)jack.getSampleRate()) + " cycle " +
                   std::to_string(jack.getBufferSize()) + " reopen " +
                   (jack.needsReopen() ? "yes" : "no");
        if (command == "sound")
        {
            std::string state;
            words >> state;
            kit.setEnabled(state == "on");
            return "sound " + std::string(kit.isEnabled() ? "on" : "off");
        }
        if (command == "send")
            return send(words);
        if (command == "learn")
        {
            int action = 0, target = 0;
            words >> action >> target;
            learning = {(MidiAction)action, target};
            processor.learnRequest.store(MidiLearn::makeRequest((MidiAction)action, target));
            return "learning";
        }
        if (command == "wait-learn")
            return waitForLearn(words);
        if (command == "muted")
        {
            int track = 0;
            words >> track;
            if (!PlinkrowModel::isValidTrack(track))
                return "error: no track " + std::to_string(track);
            const bool muted = processor.tracks[(size_t)track].muted.load();
            return "track " + std::to_string(track) + " muted " + (muted ? "yes" : "no");
        }
        if (command == "record")
            return recorder->restart() ? "recording" : "error: the recorder did not run";
        if (command == "save")
        {
            std::string path;
            words >> path;
            return recorder->save(path);
        }
        return "error: unknown command " + command;
    }

    // A stop is asked for, when it can be, in a cycle that starts with a note sounding: the
    // stop must then end that note itself.
    std::string moveTransport(bool play)
    {
        const uint32_t before = play ? jack.getRollCount() : jack.getStopCount();
        bool cutsNote = false;
        if (play)
            transport.play();
        else if (!(cutsNote = sender.stopWhileANoteSounds()))
            transport.stop();
        const bool moved =
            waitFor([&] { return (play ? jack.getRollCount() : jack.getStopCount()) != before; },
                    kTransportWait);
        if (!moved)
            return std::string("error: the transport did not ") + (play ? "start" : "stop");
        return play ? "rolling from frame " + std::to_string(jack.getRollStartFrame())
                    : "stopped at frame " + std::to_string(jack.getStopFrame()) +
                          (cutsNote ? " while a note sounded" : " with no note found sounding");
    }

    std::string send(std::istringstream& words)
    {
        uint32_t offset = 0;
        words >> offset;
        std::vector<uint8_t> bytes;
        std::string hex;
        while (words >> hex && bytes.size() < (size_t)kMaxMessageBytes)
            bytes.push_back((uint8_t)std::stoi(hex, nullptr, 16));
        if (bytes.empty())
            return "error: nothing to send";
        const int64_t frame = sender.send(bytes, offset);
        if (frame < 0)
            return "error: the sender did not run";
        return "sent " + hexOf(bytes) + " at frame " + std::to_string(frame) + " offset " +
               std::to_string(sender.lastOffset());
    }

    std::string waitForLearn(std::istringstream& words)
    {
        double seconds = 0.0;
        words >> seconds;
        const bool learned = waitFor([this] { return processor.completeMidiLearn(); },
                                     std::chrono::milliseconds((int)(seconds * 1000.0)));
        if (!learned)
            return "learn timed out";
        const uint64_t binding = processor.firstBindingFor(learning.first, learning.second);
        return std::string("learned ") + (MidiBinding::isCC(binding) ? "cc" : "note") +
               " channel " + std::to_string(MidiBinding::channel(binding)) + " number " +
               std::to_string(MidiBinding::number(binding)) + " action " +
               std::to_string((int)MidiBinding::action(binding)) + " target " +
               std::to_string(MidiBinding::target(binding));
    }

    int fail(const std::string& reason)
    {
        say("error: " + reason);
        return 1;
    }

    static void say(const std::string& line) { std::cout << line << std::endl; }

    Options options;
    PlinkrowAudioProcessor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine{processor, transport, kit};
    JackEngine jack{engine};
    MidiSender sender{processor, transport};
    std::unique_ptr<Recorder> recorder;
    std::pair<MidiAction, int> learning{MidiAction::None, 0};
};
} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);

    plinkrow::test::TemporaryHome home;
    home.coverCacheAndDataForTheRun();

    juce::ScopedJuceInitialiser_GUI juce;
    Check check(options);
    return check.run();
}
