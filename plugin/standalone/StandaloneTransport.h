#pragma once

#include "SyncSegment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

/** The standalone app's own transport: the processor's play head there.

    The message thread asks for play, stop and a tempo; the audio thread takes those requests
    at the start of each block (beginBlock), the processor reads the block's position through
    getPosition, and endBlock moves the position on by the block's length. Positions are
    counted in samples from the last start or tempo change, so they are exact to the sample
    however the audio is cut into blocks. Metre 4/4. Nothing here allocates or locks. */
class StandaloneTransport : public juce::AudioPlayHead
{
public:
    static constexpr double kMinTempo = 20.0;
    static constexpr double kMaxTempo = 300.0;
    static constexpr double kDefaultTempo = 120.0;

    /** Any thread. A tempo brought into 20-300 bpm; anything not finite gives the default. */
    static double clampTempo(double bpm) noexcept;

    /** Any thread. Requests a start from the top (bar 1) at the next block. A stop and a play
        both asked for before the next block still start from the top; a play while playing
        changes nothing. */
    void play() noexcept;
    /** Any thread. Requests a stop at the next block; the processor's stopped branch then ends
        every sounding note. */
    void stop() noexcept;
    /** Any thread. Stops when playing (or about to), plays otherwise. */
    void togglePlay() noexcept;
    /** Any thread. Whether the transport plays (or a start has been asked for). */
    bool isPlaying() const noexcept;

    /** Any thread. Sets the tempo (clamped); a rolling transport keeps its position and goes
        on at the new tempo from the next block. */
    void setTempo(double bpm) noexcept;
    double getTempo() const noexcept;

    /** Any thread but the audio thread (it builds a string). The position of the last block's
        start as "bar.beat.sixteenth", counted from 1 ("1.1.1" when stopped at the top). */
    juce::String getPositionText() const;
    /** Any thread but the audio thread. A song position in quarter notes as
        "bar.beat.sixteenth"; a position a hair below a grid line counts as on it. */
    static juce::String positionTextOf(double ppq);
    /** Any thread. The song position in quarter notes of the last block's start. */
    double getPpqPosition() const noexcept;

    /** Audio thread. Takes the pending requests and fixes the position of a block of
        numSamples samples at this sample rate. */
    void beginBlock(double sampleRate, int numSamples) noexcept;
    /** Audio thread. Instead of beginBlock, for a block whose transport a sync source gives:
        the processor sees the segment's playing state, position and tempo, and the own
        transport's requests and position stay as they are. */
    void beginFollowedBlock(double sampleRate, const SyncSegment& segment) noexcept;
    /** Audio thread, between beginBlock (or beginFollowedBlock) and endBlock. */
    juce::Optional<PositionInfo> getPosition() const override;
    /** Audio thread. Moves the position on by the block begun last. */
    void endBlock() noexcept;

private:
    // The message thread's requests in one word, so that the audio thread reads them at once:
    // the lowest bit asks to play, the rest counts the starts asked for.
    static constexpr uint32_t kPlayBit = 1u;
    static constexpr uint32_t kOneStart = 2u;

    /** Applies `change` to the request word atomically. */
    template <typename Change> void changeRequest(Change change) noexcept;
    double currentPpq() const noexcept;

    std::atomic<uint32_t> request{0};
    std::atomic<double> tempo{kDefaultTempo};
    std::atomic<double> publishedPpq{0.0};

    // Audio thread only.
    bool following = false;
    SyncSegment followed;
    bool rolling = false;
    uint32_t startsTaken = 0;
    double blockTempo = kDefaultTempo;
    double blockSampleRate = 48000.0;
    double anchorPpq = 0.0;
    int64_t samplesFromAnchor = 0;
    int blockSamples = 0;
    int64_t timeInSamples = 0;
};
