#pragma once

#include "model/SequencerFacts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** When a queued pattern starts playing; stored as the integer. */
enum PatternChangeQuantisation : int
{
    Immediate = 0,
    NextBeat = 1,
    NextPattern = 2
};

/** One pattern slot: eight tracks of sixteen steps.

    Step and accent masks are shared between the message and audio threads and only ever
    changed by atomic OR, AND or whole-word stores. `length` and `division` are plain words
    written whole; they are atomics here (relaxed) so the sharing is explicit. */
struct Pattern
{
    std::array<std::atomic<uint32_t>, PlinkrowModel::kNumTracks> steps{};
    std::array<std::atomic<uint32_t>, PlinkrowModel::kNumTracks> accents{};
    std::array<std::atomic<int32_t>, PlinkrowModel::kNumTracks> length{};
    std::atomic<int32_t> division{PlinkrowModel::kDefaultDivision};

    Pattern() { reset(); }

    /** Empty masks, every length 16, division 1/16. */
    void reset() noexcept
    {
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            steps[(size_t)t].store(0, std::memory_order_relaxed);
            accents[(size_t)t].store(0, std::memory_order_relaxed);
            length[(size_t)t].store(PlinkrowModel::kNumSteps, std::memory_order_relaxed);
        }
        division.store(PlinkrowModel::kDefaultDivision, std::memory_order_relaxed);
    }

    JUCE_DECLARE_NON_COPYABLE(Pattern)
};

/** Per-track settings (note, mute, solo) and the audio thread's note bookkeeping.

    The bookkeeping fields belong to the audio thread; the editor only reads them. They are
    relaxed atomics so that those reads are well defined. */
struct TrackState
{
    std::atomic<int32_t> midiNote{PlinkrowModel::kDefaultTrackNote};
    std::atomic<bool> muted{false};
    std::atomic<bool> solo{false};

    std::atomic<bool> noteActive{false};
    std::atomic<int32_t> samplesUntilNoteOff{0};
    std::atomic<int32_t> activeNote{-1};
    std::atomic<bool> isPreviewNote{false};
    std::atomic<int64_t> lastStepIndex{-1};
    std::atomic<uint32_t> rngState{0};

    TrackState() = default;
    JUCE_DECLARE_NON_COPYABLE(TrackState)
};

/** Per-instance configuration: the display name of each track. Message thread only. */
struct PlinkrowInstanceConfig
{
    static const std::array<juce::String, PlinkrowModel::kNumTracks> defaultPadNames;

    std::array<juce::String, PlinkrowModel::kNumTracks> padNames = defaultPadNames;
};
