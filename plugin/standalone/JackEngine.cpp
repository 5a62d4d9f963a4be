/*
 * Runs the standalone engine inside a JACK client with two MIDI ports and two audio outputs. open
 * registers the ports and callbacks, prepares the engine for the largest cycle and activates the
 * client; close undoes this in reverse. On each process cycle the Client copies incoming MIDI into
 * a preallocated juce::MidiBuffer, reads the JACK transport, lets the engine render into a
 * preallocated buffer, then writes the block's MIDI and copies the audio into JACK's port buffers.
 * The notification callbacks only set atomics, which the message thread reads to decide on reopen,
 * which saves and restores every port connection.
 */
#include "JackEngine.h"

#include "JackTransportFollower.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
// JACK's largest cycle: the client's buffers are sized for it once, in open.
constexpr int kMaxJackFrames = 8192;
// Channel i of the engine's block is copied to the port named kAudioOutPorts[i].
constexpr int kNumAudioOutputs = 2;
// Incoming MIDI may fill half of the block's buffer; the other half is the room for what the
// block sends.
constexpr size_t kIncomingMidiBytes = StandaloneEngine::kMidiBytesPerBlock / 2;
// A juce::MidiBuffer stores each event with a sample position and a size in front of it.
constexpr size_t kMidiBufferBytesPerEventHeader = sizeof(int32_t) + sizeof(uint16_t);

// The status bits are checked in this order, so a status with both a server failure and a name
// clash reports the missing server; unknown bits fall through to the raw value in hex.
juce::String describeOpenFailure(jack_status_t status)
{
    if ((status & JackServerFailed) != 0 || (status & JackServerError) != 0)
        return "No JACK server running";
    if ((status & JackVersionError) != 0)
        return "The JACK server runs another protocol version than this app";
    if ((status & JackShmFailure) != 0)
        return "JACK's shared memory could not be reached";
    if ((status & JackNameNotUnique) != 0)
        return "JACK already has a client named " + juce::String(JackEngine::kClientName);
    return "JACK refused the client (status 0x" + juce::String::toHexString((int)status) + ")";
}
} // namespace

// Its address is the arg of every JACK callback, so it must stay alive while the client is active;
// close deactivates and closes the handle before freeing it.
struct JackEngine::Client
{
    explicit Client(StandaloneEngine& engineToRun) : engine(engineToRun)
    {
        // Sized once for the longest cycle so the process thread never allocates; a cycle uses
        // only its first numFrames samples.
        audio.setSize(kNumAudioOutputs, kMaxJackFrames);
        // Reserved here so that addEvent on the process thread, for incoming events and for the
        // ones the engine adds, stays within the reserved bytes.
        midi.ensureSize(StandaloneEngine::kMidiBytesPerBlock);
    }

    //==============================================================================
    // JACK's process thread

    static int process(jack_nframes_t numFrames, void* arg)
    {
        return static_cast<Client*>(arg)->processCycle(numFrames);
    }

    // A cycle longer than the prepared buffers plays silence rather than rendering past them;
    // returning 0 tells JACK the cycle went well.
    int processCycle(jack_nframes_t numFrames) noexcept
    {
        if (numFrames > (jack_nframes_t)kMaxJackFrames)
            playSilence(numFrames);
        else
            playCycle(numFrames);
        return 0;
    }

    // Order matters: MIDI in and the transport are read before the engine runs,
    // noteTransportChange asks the engine about the block it has just played, and the same midi
    // buffer then holds the engine's output, so writeOutgoingMidi must come after processBlock.
    void playCycle(jack_nframes_t numFrames) noexcept
    {
        const int length = (int)numFrames;
        readIncomingMidi(numFrames);
        // Wraps the preallocated channels without copying, at this cycle's length (at most
        // kMaxJackFrames).
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), kNumAudioOutputs, length);
        const auto reading = readTransport(numFrames);
        engine.processBlock(block, midi, &reading);
        noteTransportChange();
        writeOutgoingMidi(numFrames);
        for (int channel = 0; channel < kNumAudioOutputs; ++channel)
        {
            // Port buffers are only valid for the current cycle, so they are fetched every time.
            auto* out = static_cast<float*>(jack_port_get_buffer(audioOut[channel], numFrames));
            std::memcpy(out, audio.getReadPointer(channel), sizeof(float) * numFrames);
        }
    }

    // jack_transport_query is real-time safe.
    JackTransportReading readTransport(jack_nframes_t numFrames) const noexcept
    {
        jack_position_t position{};
        const auto state = jack_transport_query(handle, &position);
        JackTransportReading reading;
        reading.rolling = state == JackTransportRolling;
        reading.frame = position.frame;
        reading.numFrames = (int)numFrames;
        // A zero frame_rate falls back to the rate read when the client was opened.
        reading.sampleRate =
            position.frame_rate > 0 ? (double)position.frame_rate : sampleRate.load();
        // The bar/beat/tick fields are copied only when the master marked them valid; otherwise
        // the reading keeps its defaults.
        reading.hasBbt = (position.valid & JackPositionBBT) != 0;
        if (reading.hasBbt)
        {
            reading.bar = position.bar;
            reading.beat = position.beat;
            reading.tick = (double)position.tick;
            reading.ticksPerBeat = position.ticks_per_beat;
            reading.beatsPerBar = (double)position.beats_per_bar;
            reading.beatType = (double)position.beat_type;
            reading.bpm = position.beats_per_minute;
        }
        return reading;
    }

    // The timebase master's part of every cycle: bar, beat and tick of the next cycle's frame on
    // the timeline Plinkrow plays, in 4/4 with 1920 ticks a beat.
    static void fillTimebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                             void* arg)
    {
        // Runs on JACK's process thread with the Client as arg. Example: ppq 9.5 gives bar
        // floor(9.5 / 4) = 2, beat floor(9.5 - 8) = 1 and tick floor(0.5 * 1920) = 960, reported
        // 1-based as bar 3, beat 2, tick 960.
        const auto& self = *static_cast<Client*>(arg);
        constexpr double kBeatsPerBar = 4.0;
        constexpr double kTicksPerBeat = 1920.0;
        // Negative positions are clamped to the top of the song.
        const double ppq = juce::jmax(0.0, self.engine.timebasePositionAt(position->frame));
        const double bar = std::floor(ppq / kBeatsPerBar);
        const double beat = std::floor(ppq - bar * kBeatsPerBar);
        const double tick = std::floor((ppq - bar * kBeatsPerBar - beat) * kTicksPerBeat);
        position->valid = JackPositionBBT;
        // Clamped so a huge position cannot overflow the int32 bar field.
        position->bar = (int32_t)juce::jmin(bar + 1.0, (double)std::numeric_limits<int32_t>::max());
        position->beat = (int32_t)beat + 1;
        // Clamped to 0..1919 in case floating-point rounding lands on a full beat.
        position->tick = (int32_t)juce::jlimit(0.0, kTicksPerBeat - 1.0, tick);
        // Ticks before this bar: in the example, 2 * 4 * 1920 = 15360.
        position->bar_start_tick = bar * kBeatsPerBar * kTicksPerBeat;
        position->beats_per_bar = (float)kBeatsPerBar;
        position->beat_type = 4.0f;
        position->ticks_per_beat = kTicksPerBeat;
        position->beats_per_minute = self.engine.timebaseTempo();
    }

    void playSilence(jack_nframes_t numFrames) noexcept
    {
        // The MIDI output buffer is cleared too, so no events from an earlier cycle are sent.
        jack_midi_clear_buffer(jack_port_get_buffer(midiOut, numFrames));
        for (auto* port : audioOut)
            std::memset(jack_port_get_buffer(port, numFrames), 0, sizeof(float) * numFrames);
    }

    void readIncomingMidi(jack_nframes_t numFrames) noexcept
    {
        // The buffer is cleared each cycle and refilled; its reserved bytes are kept.
        midi.clear();
        void* in = jack_port_get_buffer(midiIn, numFrames);
        const uint32_t count = jack_midi_get_event_count(in);
        size_t bytesUsed = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            // Events JACK fails to return, or that are empty, are skipped.
            if (jack_midi_event_get(&event, in, i) != 0 || event.size == 0)
                continue;
            // What would not fit in the reserved space is dropped rather than allocated for.
            bytesUsed += event.size + kMidiBufferBytesPerEventHeader;
            // Once one event would overflow the budget, this and every later event of the cycle
            // are dropped.
            if (bytesUsed > kIncomingMidiBytes)
                break;
            // An event stamped past the block goes on its last frame: time 300 in a 256-frame
            // cycle lands at 255.
            const auto position = (int)std::min(event.time, numFrames - 1);
            midi.addEvent(event.buffer, (int)event.size, position);
        }
    }

    // The MidiBuffer iterates in sample order, which jack_midi_event_write needs, since it rejects
    // events earlier than the last one written.
    void writeOutgoingMidi(jack_nframes_t numFrames) noexcept
    {
        void* out = jack_port_get_buffer(midiOut, numFrames);
        jack_midi_clear_buffer(out);
        const int lastFrame = (int)numFrames - 1;
        for (const auto metadata : midi)
        {
            // Positions the engine put outside the block are clamped into it.
            const auto frame = (jack_nframes_t)juce::jlimit(0, lastFrame, metadata.samplePosition);
            jack_midi_event_write(out, frame, metadata.data, (size_t)metadata.numBytes);
        }
    }

    // Whether this cycle started or ended a roll. The play head's rolling state is still the
    // block's until the next beginBlock; a start from the top asked for while rolling shows as
    // a block that begins at song position 0 after one that did not.
    void noteTransportChange() noexcept
    {
        const bool rolling = engine.lastBlockPlayed();
        const double blockStartPpq = engine.lastBlockStartPpq();
        // Example: the previous rolling block started at ppq 8.0 and this one at 0.0, so it counts
        // as a new roll even though rolling never went false.
        const bool restarted =
            rolling && wasRolling && blockStartPpq == 0.0 && previousBlockStartPpq != 0.0;
        // Updated before the early return so every cycle is compared with the one just before it.
        previousBlockStartPpq = blockStartPpq;
        if (rolling == wasRolling && !restarted)
            return;
        wasRolling = rolling;
        // The frame time at which the current cycle began.
        const jack_nframes_t cycleStart = jack_last_frame_time(handle);
        if (rolling)
        {
            // The frame is stored before the count grows, so a reader that sees the new count and
            // then reads the frame gets this frame or a later one.
            rollStartFrame.store(cycleStart);
            rollCount.fetch_add(1);
        }
        else
        {
            stopFrame.store(cycleStart);
            stopCount.fetch_add(1);
        }
    }

    //==============================================================================
    // JACK's notification thread

    static int sampleRateChanged(jack_nframes_t newRate, void* arg)
    {
        auto& self = *static_cast<Client*>(arg);
        // Ignored before activation and when the rate is the one the engine was prepared at; any
        // other rate needs a reopen, as the engine cannot be prepared again from here.
        if (self.activated.load() && (double)newRate != self.sampleRate.load())
            self.reopenNeeded.store(true);
        return 0;
    }

    // The engine is prepared once for JACK's largest cycle, so a new cycle size changes
    // nothing in what plays: no note is forgotten, no step is played again.
    static int bufferSizeChanged(jack_nframes_t newSize, void* arg)
    {
        // Only recorded for getBufferSize.
        static_cast<Client*>(arg)->bufferSize.store((int)newSize);
        return 0;
    }

    // After a shutdown the handle is of no more use; the owner sees reopenNeeded and opens a new
    // client.
    static void serverShutDown(void* arg) { static_cast<Client*>(arg)->reopenNeeded.store(true); }

    //==============================================================================
    // Message thread

    /** Every connection of the client's ports, as (own port, other port's full name). */
    std::vector<std::pair<jack_port_t*, std::string>> connections() const
    {
        std::vector<std::pair<jack_port_t*, std::string>> found;
        for (auto* port : {midiIn, midiOut, audioOut[0], audioOut[1]})
        {
            // JACK returns a null-terminated array, or null when the port has no connections; the
            // array is freed with jack_free.
            const char** names = jack_port_get_connections(port);
            for (auto** name = names; name != nullptr && *name != nullptr; ++name)
                found.emplace_back(port, *name);
            if (names != nullptr)
                jack_free(names);
        }
        return found;
    }

    jack_port_t* portNamed(const char* shortName) const
    {
        // Uses the name JACK actually gave the client, which may differ from kClientName.
        return jack_port_by_name(
            handle, (juce::String(jack_get_client_name(handle)) + ":" + shortName).toRawUTF8());
    }

    //==============================================================================
    StandaloneEngine& engine;
    jack_client_t* handle = nullptr;
    jack_port_t* midiIn = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioOut[kNumAudioOutputs] = {};

    // Two channels of kMaxJackFrames samples, written by the engine and copied to the ports.
    juce::AudioBuffer<float> audio;
    // Holds the incoming events while the engine runs and the engine's outgoing events after.
    juce::MidiBuffer midi;
    // Process thread only.
    bool wasRolling = false;
    double previousBlockStartPpq = 0.0;

    // Written on one thread and read on another, hence atomic.
    std::atomic<double> sampleRate{0.0};
    std::atomic<int> bufferSize{0};
    std::atomic<bool> activated{false};
    // Message thread.
    bool isTimebaseMaster = false;
    std::atomic<bool> reopenNeeded{false};
    // Written only by noteTransportChange, read through the getters on the message thread.
    std::atomic<uint32_t> rollCount{0}, rollStartFrame{0}, stopCount{0}, stopFrame{0};
};

//==============================================================================
JackEngine::JackEngine(StandaloneEngine& engineToRun) : engine(engineToRun) {}

JackEngine::~JackEngine()
{
    // Closing here deactivates the client before the Client its callbacks use is freed.
    close();
}

juce::String JackEngine::open()
{
    // Opening twice does nothing and reports success.
    JUCE_ASSERT_MESSAGE_THREAD
    if (client != nullptr)
        return {};

    auto opened = std::make_unique<Client>(engine);
    jack_status_t status{};
    // JackNoStartServer makes the call fail when no server runs instead of starting one.
    opened->handle = jack_client_open(kClientName, JackNoStartServer, &status);
    if (opened->handle == nullptr)
        return describeOpenFailure(status);

    auto* handle = opened->handle;
    // Closes the half-built client; `opened` is freed on return, so `client` stays null after any
    // failure.
    const auto fail = [handle](const juce::String& reason)
    {
        jack_client_close(handle);
        return reason;
    };

    opened->midiIn =
        jack_port_register(handle, kMidiInPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    opened->midiOut =
        jack_port_register(handle, kMidiOutPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (opened->midiIn == nullptr || opened->midiOut == nullptr)
        return fail("JACK did not create the MIDI ports");
    for (int channel = 0; channel < kNumAudioOutputs; ++channel)
    {
        opened->audioOut[channel] = jack_port_register(
            handle, kAudioOutPorts[channel], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (opened->audioOut[channel] == nullptr)
            return fail("JACK did not create the audio port " +
                        juce::String(kAudioOutPorts[channel]));
    }

    // The Client is on the heap, so this pointer stays valid when ownership moves into `client`.
    Client* arg = opened.get();
    if (jack_set_process_callback(handle, Client::process, arg) != 0 ||
        jack_set_sample_rate_callback(handle, Client::sampleRateChanged, arg) != 0 ||
        jack_set_buffer_size_callback(handle, Client::bufferSizeChanged, arg) != 0)
        return fail("JACK did not accept the client's callbacks");
    jack_on_shutdown(handle, Client::serverShutDown, arg);

    const double sampleRate = (double)jack_get_sample_rate(handle);
    const int bufferSize = (int)jack_get_buffer_size(handle);
    // A cycle longer than the preallocated buffers is refused here; a later, larger size change is
    // met by playSilence.
    if (bufferSize > kMaxJackFrames)
        return fail("JACK's cycle of " + juce::String(bufferSize) + " frames is longer than " +
                    juce::String(kMaxJackFrames));
    opened->sampleRate.store(sampleRate);
    opened->bufferSize.store(bufferSize);
    // Prepared for the largest cycle rather than the current one, so a later cycle size change
    // needs no new prepare.
    engine.prepare(sampleRate, kMaxJackFrames);

    if (jack_activate(handle) != 0)
    {
        // Undoes the prepare above before the client is closed.
        engine.release();
        return fail("JACK did not start the client");
    }
    opened->activated.store(true);
    client = std::move(opened);
    // Reapplies a timebase request made earlier, including one from before a reopen.
    if (wantsTimebase)
        setTimebaseMaster(true);
    return {};
}

juce::String JackEngine::reopen()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<std::pair<std::string, std::string>> kept;
    if (client != nullptr)
        for (const auto& [port, other] : client->connections())
            kept.emplace_back(jack_port_short_name(port), other);

    close();
    const auto problem = open();
    // When open fails, the saved connections are lost and the engine stays closed.
    if (problem.isNotEmpty())
        return problem;

    for (const auto& [shortName, other] : kept)
    {
        // Looked up under the new client's name, which may have changed.
        auto* port = client->portNamed(shortName.c_str());
        if (port == nullptr)
            continue;
        const char* own = jack_port_name(port);
        const bool isInput = (jack_port_flags(port) & JackPortIsInput) != 0;
        // jack_connect takes source then destination, so for an own input the other port comes
        // first; a connection that fails is left out.
        jack_connect(client->handle, isInput ? other.c_str() : own, isInput ? own : other.c_str());
    }
    return {};
}

void JackEngine::close()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (client == nullptr)
        return;
    // The timebase is released while the client is still active; the engine is released only once
    // JACK no longer calls process.
    if (client->isTimebaseMaster)
        jack_release_timebase(client->handle);
    jack_deactivate(client->handle);
    jack_client_close(client->handle);
    client.reset();
    engine.release();
}

bool JackEngine::setTimebaseMaster(bool shouldBeMaster)
{
    JUCE_ASSERT_MESSAGE_THREAD
    wantsTimebase = shouldBeMaster;
    if (client == nullptr)
        return false;
    if (!shouldBeMaster)
    {
        if (client->isTimebaseMaster)
            jack_release_timebase(client->handle);
        client->isTimebaseMaster = false;
        return true;
    }
    // Unconditional: Plinkrow takes over from any other master, as the user asked.
    client->isTimebaseMaster =
        jack_set_timebase_callback(client->handle, 0, Client::fillTimebase, client.get()) == 0;
    return client->isTimebaseMaster;
}

bool JackEngine::isTimebaseMaster() const noexcept
{
    return client != nullptr && client->isTimebaseMaster;
}

void JackEngine::startTransport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (client == nullptr)
        return;
    // Locating before starting makes every follower begin at frame 0.
    jack_transport_locate(client->handle, 0);
    jack_transport_start(client->handle);
}

void JackEngine::stopTransport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (client != nullptr)
        jack_transport_stop(client->handle);
}

bool JackEngine::isTransportRolling() const
{
    if (client == nullptr)
        return false;
    const auto state = jack_transport_query(client->handle, nullptr);
    // Starting also counts, so a roll that is about to begin already reads as rolling.
    return state == JackTransportRolling || state == JackTransportStarting;
}

bool JackEngine::isOpen() const noexcept
{
    return client != nullptr;
}

juce::String JackEngine::getClientName() const
{
    if (client == nullptr)
        return {};
    return juce::String::fromUTF8(jack_get_client_name(client->handle));
}

double JackEngine::getSampleRate() const noexcept
{
    return client != nullptr ? client->sampleRate.load() : 0.0;
}

int JackEngine::getBufferSize() const noexcept
{
    return client != nullptr ? client->bufferSize.load() : 0;
}

bool JackEngine::needsReopen() const noexcept
{
    return client != nullptr && client->reopenNeeded.load();
}

uint32_t JackEngine::getRollCount() const noexcept
{
    return client != nullptr ? client->rollCount.load() : 0;
}

uint32_t JackEngine::getRollStartFrame() const noexcept
{
    return client != nullptr ? client->rollStartFrame.load() : 0;
}

uint32_t JackEngine::getStopCount() const noexcept
{
    return client != nullptr ? client->stopCount.load() : 0;
}

uint32_t JackEngine::getStopFrame() const noexcept
{
    return client != nullptr ? client->stopFrame.load() : 0;
}
