#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

/** What the standalone app's transport follows, and the choices that go with it. The message
    thread sets them (the transport bar, the app's settings); the audio thread reads them at the
    start of every block. */
enum class SyncSource : int
{
    Internal = 0,
    JackTransport = 1,
    MidiClock = 2
};

namespace SyncSources
{
constexpr int kCount = 3;
/** The names the transport bar shows and the app's settings keep. */
constexpr std::array<const char*, kCount> kNames{"Internal", "JACK transport", "MIDI clock"};

inline juce::String nameOf(SyncSource source)
{
    const auto index = (size_t)juce::jlimit(0, kCount - 1, (int)source);
    return kNames[index];
}

/** The source a settings value names; anything else is "Internal". */
inline SyncSource fromName(const juce::String& name)
{
    for (int i = 0; i < kCount; ++i)
        if (name == kNames[(size_t)i])
            return (SyncSource)i;
    return SyncSource::Internal;
}
} // namespace SyncSources

/** Why a followed source stopped the transport. */
enum class SyncLoss : int
{
    None = 0,
    JackServerGone = 1,
    ClockSilent = 2,
    NoJackServer = 3
};

/** The sync choices, shared by the message thread (writes) and the audio thread (reads), and
    what the audio thread reports back about the source it follows. Nothing here allocates or
    locks. */
struct SyncSettings
{
    std::atomic<SyncSource> source{SyncSource::Internal};
    /** In "Internal" mode under JACK: Plinkrow's Play/Stop and tempo drive the JACK transport
        and Plinkrow is its timebase master. */
    std::atomic<bool> jackTimebaseMaster{false};
    /** Send MIDI clock (Start/Stop/Continue, Song Position Pointer, 24 clocks a quarter note)
        on the MIDI output, whatever the source. */
    std::atomic<bool> sendClock{false};

    // Written by the audio thread.
    /** The tempo the source gives (0 when it gives none), shown in the bar while following. */
    std::atomic<double> followedTempo{0.0};
    std::atomic<bool> followedPlaying{false};
    std::atomic<SyncLoss> loss{SyncLoss::None};
};
