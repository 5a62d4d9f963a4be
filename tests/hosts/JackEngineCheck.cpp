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
//   sync internal|jack|clock the source the engine follows; "sync NAME"
//   timebase on|off          Plinkrow as the JACK timebase master; "timebase on|off"
//   send-clock on|off        MIDI clock on Plinkrow:midi_out; "send clock on|off"
//   tempo BPM                the app's own tempo; "tempo X"
//   jack-start | jack-stop   the JACK transport from the app (locate 0 and start; stop);
//                            "jack rolling from frame F" / "jack stopped at frame F"
//   mark                     notes how many rolls and stops the engine has seen; "marked"
//   wait-roll | wait-stop    waits (bounded) until the engine has seen a roll or stop since the
//                            mark; "roll from frame F" / "stop at frame F"
//   followed                 what the engine says of the followed source: "followed playing
//                            yes|no tempo X loss None|JackServerGone|ClockSilent|NoJackServer"
//   query                    the JACK transport as the sender's client sees it: "transport
//                            Stopped|Rolling|Starting|... frame F bbt yes|no BAR BEAT TICK bpm X"
//   transport-log            every cycle in which the JACK transport changed its state or did
//                            not continue the last cycle's frame, seen by the sender before
//                            Plinkrow's cycle: "transport-log J:S:F ..." (J the cycle's JACK
//                            frame time, S R(olling)/S(topped)/T(starting)/O(ther), F the
//                            transport frame)
//   clock MODE [spp N] BPM:COUNT... [stop]
//                            MIDI clock from the sender: MODE start (0xFA) / continue (0xFB) /
//                            none, after a Song Position Pointer of N sixteenths when given,
//                            then COUNT timing clocks at BPM for each section, each section's
//                            first clock one interval of its tempo after the last message, and
//                            a Stop half an interval after the last clock when asked. Clock j
//                            of a section lies round(j * rate * 60 / (BPM * 24)) frames after
//                            the section's start. Answers once everything is sent and Plinkrow
//                            has played the next cycle: "clock head MODE at F spp N stop at F|none
//                            tempos T1 T2 ... frames F1 F2 ..." (Ti: the tempo the engine
//                            followed at the first cycle after section i's last clock)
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

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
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
constexpr double kSecondsPerMinute = 60.0;
constexpr double kClocksPerQuarterNote = 24.0;
constexpr uint8_t kClockTiming = 0xf8;
constexpr uint8_t kClockStart = 0xfa;
constexpr uint8_t kClockContinue = 0xfb;
constexpr uint8_t kClockStop = 0xfc;
constexpr uint8_t kSongPosition = 0xf2;
constexpr int kSevenBits = 0x7f;
// Room for a clock job's answer: its frames are printed after it has run.
constexpr size_t kMaxClockEvents = 4096;
constexpr size_t kMaxTransportChanges = 256;
// Bounded waits beyond a clock job's own length.
constexpr auto kClockJobSlack = std::chrono::seconds(5);

/** One message of a clock job, at a frame counted from the job's first cycle offset. */
struct TimedMessage
{
    int64_t frame = 0;
    uint8_t bytes[kMaxMessageBytes] = {};
    int size = 0;
};

/** A cycle in which the JACK transport changed state or jumped. */
struct TransportChange
{
    uint32_t cycleFrame = 0;
    jack_transport_state_t state = JackTransportStopped;
    uint32_t frame = 0;
};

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
    MidiSender(const PlinkrowAudioProcessor& processorToWatch, StandaloneTransport& transportToStop,
               const SyncSettings& syncToWatch)
        : processor(processorToWatch), transport(transportToStop), sync(syncToWatch)
    {
        job.reserve(kMaxClockEvents);
        sectionEnds.reserve(kMaxClockEvents);
        tempos.reserve(kMaxClockEvents);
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

    /** Message thread. Sends a clock job (frames relative to its start, in order) and waits,
        bounded, until it is sent and Plinkrow has played the next cycle. `ends` are the
        relative frames after which the followed tempo is read. Returns the JACK frame of the
        job's start, or -1 on a timeout. */
    int64_t sendClockJob(const std::vector<TimedMessage>& messages,
                         const std::vector<int64_t>& ends, double sampleRate)
    {
        if (messages.empty() || messages.size() > kMaxClockEvents || ends.size() > kMaxClockEvents)
            return -1;
        job = messages;
        sectionEnds = ends;
        tempos.assign(ends.size(), 0.0);
        nextMessage = 0;
        nextEnd = 0;
        jobBase.store(-1);
        jobPending.store(true);
        const auto length = std::chrono::milliseconds(
            (int64_t)std::ceil(1000.0 * (double)messages.back().frame / sampleRate));
        if (!waitFor([this] { return !jobPending.load(); }, length + kClockJobSlack))
        {
            jobPending.store(false);
            return -1;
        }
        const uint32_t doneCycle = cycles.load();
        if (!waitFor([&] { return cycles.load() - doneCycle >= kCyclesAfterSend; }, kSendWait))
            return -1;
        return jobBase.load();
    }

    /** Message thread, after sendClockJob: the followed tempo read after each section. */
    const std::vector<double>& sectionTempos() const { return tempos; }

    /** Message thread. The transport as this client sees it now. */
    jack_transport_state_t queryTransport(jack_position_t& position) const
    {
        return jack_transport_query(handle, &position);
    }

    /** Message thread. The transport's changes seen so far. */
    std::vector<TransportChange> transportChanges() const
    {
        const size_t count = std::min<size_t>(changeCount.load(), kMaxTransportChanges);
        return {changes.begin(), changes.begin() + (std::ptrdiff_t)count};
    }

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
        self.noteTransport(numFrames);
        if (self.jobPending.load())
            self.playClockJob(out, numFrames);
        if (self.stopArmed.load() && self.anyNoteOutlasting(numFrames))
        {
            self.transport.stop();
            self.stopArmed.store(false);
            self.stopFired.store(true);
        }
        self.cycles.fetch_add(1);
        return 0;
    }

    void noteTransport(jack_nframes_t numFrames) noexcept
    {
        jack_position_t position{};
        const auto state = jack_transport_query(handle, &position);
        const bool jumped = state == JackTransportRolling && position.frame != expectedFrame;
        expectedFrame = position.frame + (state == JackTransportRolling ? numFrames : 0);
        if (state == lastState && !jumped)
            return;
        lastState = state;
        const uint32_t index = changeCount.load();
        if (index >= kMaxTransportChanges)
            return;
        changes[index] = {jack_last_frame_time(handle), state, position.frame};
        changeCount.store(index + 1);
    }

    // Writes the job's messages that fall into this cycle and reads the followed tempo once
    // Plinkrow has played the cycle with a section's last clock.
    void playClockJob(void* out, jack_nframes_t numFrames) noexcept
    {
        const auto cycleStart = (int64_t)jack_last_frame_time(handle);
        if (jobBase.load() < 0)
            jobBase.store(cycleStart + (int64_t)(numFrames * 3 / 8 + 1));
        const int64_t base = jobBase.load();
        while (nextEnd < sectionEnds.size() && base + sectionEnds[nextEnd] < cycleStart)
            tempos[nextEnd++] = sync.followedTempo.load();
        while (nextMessage < job.size() && base + job[nextMessage].frame < cycleStart + numFrames)
        {
            const auto& message = job[nextMessage++];
            const auto offset =
                (jack_nframes_t)std::max<int64_t>(0, base + message.frame - cycleStart);
            jack_midi_event_write(out, offset, message.bytes, (size_t)message.size);
        }
        if (nextMessage == job.size() && nextEnd == sectionEnds.size())
            jobPending.store(false);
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
    const SyncSettings& sync;
    // A clock job: written by the message thread while jobPending is false, read by the
    // process callback while it is true.
    std::vector<TimedMessage> job;
    std::vector<int64_t> sectionEnds;
    std::vector<double> tempos;
    size_t nextMessage = 0, nextEnd = 0;
    std::atomic<bool> jobPending{false};
    std::atomic<int64_t> jobBase{-1};
    // Process callback only, then read by the message thread up to changeCount.
    std::array<TransportChange, kMaxTransportChanges> changes{};
    std::atomic<uint32_t> changeCount{0};
    jack_transport_state_t lastState = JackTransportStopped;
    uint32_t expectedFrame = 0;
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
        if (command == "sync")
            return setSync(words);
        if (command == "timebase")
        {
            const bool on = wordIsOn(words);
            engine.getSync().jackTimebaseMaster.store(on);
            if (!jack.setTimebaseMaster(on))
                return "error: JACK refused the timebase";
            return std::string("timebase ") + (on ? "on" : "off");
        }
        if (command == "send-clock")
        {
            const bool on = wordIsOn(words);
            engine.getSync().sendClock.store(on);
            return std::string("send clock ") + (on ? "on" : "off");
        }
        if (command == "tempo")
        {
            double bpm = 0.0;
            words >> bpm;
            transport.setTempo(bpm);
            return "tempo " + std::to_string(transport.getTempo());
        }
        if (command == "jack-start" || command == "jack-stop")
            return moveJackTransport(command == "jack-start");
        if (command == "mark")
        {
            markedRolls = jack.getRollCount();
            markedStops = jack.getStopCount();
            return "marked";
        }
        if (command == "wait-roll" || command == "wait-stop")
            return waitForEngine(command == "wait-roll");
        if (command == "followed")
            return followed();
        if (command == "query")
            return query();
        if (command == "transport-log")
            return transportLog();
        if (command == "clock")
            return clock(words);
        return "error: unknown command " + command;
    }

    static bool wordIsOn(std::istringstream& words)
    {
        std::string state;
        words >> state;
        return state == "on";
    }

    std::string setSync(std::istringstream& words)
    {
        std::string name;
        words >> name;
        SyncSource source = SyncSource::Internal;
        if (name == "jack")
            source = SyncSource::JackTransport;
        else if (name == "clock")
            source = SyncSource::MidiClock;
        else if (name != "internal")
            return "error: no sync source " + name;
        engine.getSync().source.store(source);
        return "sync " + SyncSources::nameOf(source).toStdString();
    }

    std::string moveJackTransport(bool start)
    {
        const uint32_t before = start ? jack.getRollCount() : jack.getStopCount();
        if (start)
            jack.startTransport();
        else
            jack.stopTransport();
        const bool moved =
            waitFor([&] { return (start ? jack.getRollCount() : jack.getStopCount()) != before; },
                    kTransportWait);
        if (!moved)
            return std::string("error: the JACK transport did not ") + (start ? "start" : "stop");
        return start ? "jack rolling from frame " + std::to_string(jack.getRollStartFrame())
                     : "jack stopped at frame " + std::to_string(jack.getStopFrame());
    }

    std::string waitForEngine(bool roll)
    {
        const auto seen = [&] { return roll ? jack.getRollCount() : jack.getStopCount(); };
        const uint32_t marked = roll ? markedRolls : markedStops;
        if (!waitFor([&] { return seen() != marked; }, kTransportWait))
            return std::string("error: the engine saw no ") + (roll ? "roll" : "stop");
        const uint32_t frame = roll ? jack.getRollStartFrame() : jack.getStopFrame();
        return (roll ? "roll from frame " : "stop at frame ") + std::to_string(frame);
    }

    std::string followed()
    {
        static constexpr const char* kLossNames[] = {"None", "JackServerGone", "ClockSilent",
                                                     "NoJackServer"};
        const auto& sync = engine.getSync();
        const int loss = juce::jlimit(0, 3, (int)sync.loss.load());
        return std::string("followed playing ") + (sync.followedPlaying.load() ? "yes" : "no") +
               " tempo " + std::to_string(sync.followedTempo.load()) + " loss " + kLossNames[loss];
    }

    static const char* stateName(jack_transport_state_t state)
    {
        switch (state)
        {
        case JackTransportStopped:
            return "Stopped";
        case JackTransportRolling:
            return "Rolling";
        case JackTransportStarting:
            return "Starting";
        default:
            return "Other";
        }
    }

    static std::string stateLetter(jack_transport_state_t state)
    {
        return state == JackTransportStarting ? "T" : std::string(1, stateName(state)[0]);
    }

    std::string query()
    {
        jack_position_t position{};
        const auto state = sender.queryTransport(position);
        const bool bbt = (position.valid & JackPositionBBT) != 0;
        std::ostringstream text;
        text.precision(17);
        text << "transport " << stateName(state) << " frame " << position.frame << " bbt "
             << (bbt ? "yes " : "no ") << position.bar << ' ' << position.beat << ' '
             << position.tick << " bpm " << position.beats_per_minute;
        return text.str();
    }

    std::string transportLog()
    {
        std::string text = "transport-log";
        for (const auto& change : sender.transportChanges())
            text += " " + std::to_string(change.cycleFrame) + ":" + stateLetter(change.state) +
                    ":" + std::to_string(change.frame);
        return text;
    }

    static TimedMessage messageAt(int64_t frame, std::initializer_list<uint8_t> bytes)
    {
        TimedMessage message;
        message.frame = frame;
        for (const auto byte : bytes)
            message.bytes[message.size++] = byte;
        return message;
    }

    // The clock job's messages, from the command's words; empty on a mistake.
    std::string clock(std::istringstream& words)
    {
        std::string mode, word;
        words >> mode;
        std::vector<TimedMessage> messages;
        std::vector<int64_t> ends;
        std::vector<int64_t> clockFrames;
        int songPosition = -1;
        bool stopAfter = false;
        int64_t last = 0;
        double lastInterval = 0.0;
        const double rate = jack.getSampleRate();
        while (words >> word)
        {
            if (word == "spp")
            {
                words >> songPosition;
                messages.push_back(
                    messageAt(0, {kSongPosition, (uint8_t)(songPosition & kSevenBits),
                                  (uint8_t)((songPosition >> 7) & kSevenBits)}));
                continue;
            }
            if (word == "stop")
            {
                stopAfter = true;
                continue;
            }
            const auto colon = word.find(':');
            if (colon == std::string::npos)
                return "error: not a section BPM:COUNT: " + word;
            const double bpm = std::stod(word.substr(0, colon));
            const int count = std::stoi(word.substr(colon + 1));
            lastInterval = rate * kSecondsPerMinute / (bpm * kClocksPerQuarterNote);
            const int64_t sectionStart = last;
            for (int j = 1; j <= count; ++j)
            {
                last = sectionStart + std::llround((double)j * lastInterval);
                messages.push_back(messageAt(last, {kClockTiming}));
                clockFrames.push_back(last);
            }
            ends.push_back(last);
        }
        if (mode == "start")
            messages.insert(messages.begin(), messageAt(0, {kClockStart}));
        else if (mode == "continue")
        {
            const auto firstClock =
                std::find_if(messages.begin(), messages.end(),
                             [](const auto& m) { return m.bytes[0] == kClockTiming; });
            messages.insert(firstClock, messageAt(0, {kClockContinue}));
        }
        else if (mode != "none")
            return "error: no clock mode " + mode;
        const int64_t stopFrame = last + std::llround(lastInterval / 2.0);
        if (stopAfter)
            messages.push_back(messageAt(stopFrame, {kClockStop}));

        const int64_t base = sender.sendClockJob(messages, ends, rate);
        if (base < 0)
            return "error: the sender did not send the clock";
        std::string text = "clock head " + mode + " at " + std::to_string(base) + " spp " +
                           std::to_string(songPosition) + " stop at " +
                           (stopAfter ? std::to_string(base + stopFrame) : std::string("none")) +
                           " tempos";
        for (const double tempo : sender.sectionTempos())
            text += " " + std::to_string(tempo);
        text += " frames";
        for (const int64_t frame : clockFrames)
            text += " " + std::to_string(base + frame);
        return text;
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
    MidiSender sender{processor, transport, engine.getSync()};
    std::unique_ptr<Recorder> recorder;
    std::pair<MidiAction, int> learning{MidiAction::None, 0};
    uint32_t markedRolls = 0, markedStops = 0;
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
