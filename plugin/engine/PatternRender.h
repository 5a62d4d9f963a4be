#pragma once

#include "files/MidiFileExport.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** What an export plays: patterns one after another, each for a number of 4/4 bars, at a
    tempo, rendered at a sample rate. */
struct PatternRenderRequest
{
    static constexpr int kDefaultBars = 4;
    static constexpr int kMaxBars = 10000;
    static constexpr double kDefaultBpm = 120.0;
    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 768000.0;

    /** Pattern indices (0-15); empty plays the state's selected pattern. */
    std::vector<int> patterns;
    int bars = kDefaultBars;
    double bpm = kDefaultBpm;
    double sampleRate = kDefaultSampleRate;

    /** Empty when the request can be played, else what is wrong in plain words. */
    juce::String problem() const;
};

/** What a render sent, and for how long it played. */
struct PatternRenderResult
{
    std::vector<TimedMidiEvent> events;
    int64_t lengthInSamples = 0;
};

/** Plays Plinkrow offline, exactly as it plays live: a fresh processor loaded with a saved state
    (or a new instance's), on a transport of its own that rolls from the top, queueing each
    pattern of a chain at the bar where the one before has had its bars (the processor switches
    as its pattern-change setting says). Notes that start before the end keep their whole gate;
    nothing starts after it.

    Any thread but the audio thread (it builds a processor); allocates. */
namespace PatternRender
{
/** The block size of a render. */
constexpr int kBlockSize = 512;

/** Renders the request. `state` empty plays a new instance; bytes that are no Plinkrow state
    fail. `progress` (may be empty) hears the fraction done now and then. */
juce::Result render(const juce::MemoryBlock& state, const PatternRenderRequest& request,
                    PatternRenderResult& result, const std::function<void(double)>& progress = {});
} // namespace PatternRender
