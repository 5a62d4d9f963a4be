#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

/** Keeps a song position for every block from transport news that arrives only now and then.

    The LV2 wrapper reports a position only in a block that carries a `time:Position` object,
    and it takes the quarter-note position only from `time:beat`, which jalv and Ardour do not
    send. This follower remembers the last transport the host told (playing, tempo, metre and
    a position tied to the frame it belongs to), advances it by each block's length while
    playing, and derives a position from the frame, tempo, bar count and metre when the news
    carries none.

    Audio thread only (and prepare time); allocates nothing. */
class HostTransportFollower
{
public:
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    /** Forgets everything the host told; until the next news there is no transport. */
    void reset() noexcept;

    /** Call once per block with what the play head reported for it (empty when the host sent
        nothing). Returns the transport for this block, empty until the host has said anything. */
    juce::Optional<PositionInfo> follow(const juce::Optional<PositionInfo>& news, int numSamples,
                                        double sampleRate) noexcept;

private:
    void advanceOverPreviousBlock() noexcept;
    void applyNews(const PositionInfo& news, double sampleRate) noexcept;
    std::optional<double> derivePosition(const PositionInfo& news,
                                         double sampleRate) const noexcept;
    std::optional<double> barLengthInQuarterNotes() const noexcept;
    bool isInsideNamedBar(double position, const PositionInfo& news) const noexcept;

    bool heardFromHost = false;
    bool playing = false;
    std::optional<double> bpm;
    std::optional<juce::AudioPlayHead::TimeSignature> metre;
    std::optional<double> ppq;
    std::optional<int64_t> frame;

    int previousBlockLength = 0;
    double previousPpqPerSample = 0.0;
};
