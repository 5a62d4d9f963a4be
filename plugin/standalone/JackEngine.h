#pragma once

#include "StandaloneEngine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The app's own JACK client "Plinkrow": a MIDI input port, a MIDI output port and two audio
    output ports, with the standalone engine run inside the client's process callback. MIDI
    that arrives enters the block at its frame offset; the block's MIDI leaves at its exact
    frame offset; the monitor kit plays on the audio ports.

    open, close and the queries run on the message thread; the process callback runs on
    JACK's thread and never allocates, locks or logs (its buffers are allocated in open). A
    JACK server is never started: without one, open fails and says so.

    The client's buffers and the engine are prepared once, in open, for JACK's largest cycle
    (8192 frames), so a change of the cycle size changes nothing in what plays. A change of the
    sample rate needs the client opened again (reopen), which keeps its connections. */
class JackEngine
{
public:
    static constexpr const char* kClientName = "Plinkrow";
    static constexpr const char* kMidiInPort = "midi_in";
    static constexpr const char* kMidiOutPort = "midi_out";
    static constexpr const char* kAudioOutPorts[2] = {"out_1", "out_2"};

    explicit JackEngine(StandaloneEngine& engine);
    ~JackEngine();

    /** Message thread. Opens the client and its ports and activates it. Returns an empty
        string on success, or in plain words why it could not. */
    juce::String open();
    /** Message thread. Deactivates and closes the client; does nothing when it is not open. */
    void close();
    /** Message thread. Closes the client and opens it again, with every connection its ports
        had; returns what open returns. */
    juce::String reopen();

    /** Message thread. Makes Plinkrow the JACK timebase master (its bar, beat, tick and tempo
        go to every JACK program) or lets go of it; kept across reopen. Returns whether JACK
        took the request. */
    bool setTimebaseMaster(bool shouldBeMaster);
    bool isTimebaseMaster() const noexcept;
    /** Message thread. Locates the JACK transport to frame 0 and starts it rolling; stops it.
        Every JACK program that follows the transport starts or stops with it. */
    void startTransport();
    void stopTransport();
    /** Message thread. Whether the JACK transport rolls (or is about to). */
    bool isTransportRolling() const;

    bool isOpen() const noexcept;
    /** The name JACK gave the client ("Plinkrow", or "Plinkrow-01" when that is taken). */
    juce::String getClientName() const;
    double getSampleRate() const noexcept;
    int getBufferSize() const noexcept;
    /** Any thread. True once JACK has changed the sample rate or shut the client down since
        open: the owner then reopens it (or reports the server gone). */
    bool needsReopen() const noexcept;

    /** Message thread. How many times the transport has started rolling (or started again
        from the top) since open, and the JACK frame time (jack_last_frame_time) of the first
        cycle of the latest roll: the first step sounds there. The same for the stops. Lets
        the app and the tests place the client's output on JACK's timeline. */
    uint32_t getRollCount() const noexcept;
    uint32_t getRollStartFrame() const noexcept;
    uint32_t getStopCount() const noexcept;
    uint32_t getStopFrame() const noexcept;

private:
    struct Client;
    StandaloneEngine& engine;
    std::unique_ptr<Client> client;
    bool wantsTimebase = false;

    JUCE_DECLARE_NON_COPYABLE(JackEngine)
};
