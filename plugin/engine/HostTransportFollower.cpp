#include "HostTransportFollower.h"

#include <cmath>

namespace
{
bool isUsableTempo(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm > 0.0;
}
} // namespace

void HostTransportFollower::reset() noexcept
{
    *this = HostTransportFollower{};
}

juce::Optional<HostTransportFollower::PositionInfo>
HostTransportFollower::follow(const juce::Optional<PositionInfo>& news, int numSamples,
                              double sampleRate) noexcept
{
    advanceOverPreviousBlock();
    if (news.hasValue())
        applyNews(*news, sampleRate);

    previousBlockLength = juce::jmax(0, numSamples);
    previousPpqPerSample =
        (playing && bpm.has_value() && sampleRate > 0.0) ? *bpm / (sampleRate * 60.0) : 0.0;
    if (!std::isfinite(previousPpqPerSample))
        previousPpqPerSample = 0.0;

    if (!heardFromHost)
        return {};

    PositionInfo info;
    info.setIsPlaying(playing);
    if (bpm.has_value())
        info.setBpm(*bpm);
    if (metre.has_value())
        info.setTimeSignature(*metre);
    if (ppq.has_value())
        info.setPpqPosition(*ppq);
    if (frame.has_value())
        info.setTimeInSamples(*frame);
    return info;
}

void HostTransportFollower::advanceOverPreviousBlock() noexcept
{
    if (!playing || previousBlockLength == 0)
        return;
    if (ppq.has_value())
        *ppq += previousBlockLength * previousPpqPerSample;
    if (frame.has_value())
        *frame += previousBlockLength;
}

void HostTransportFollower::applyNews(const PositionInfo& news, double sampleRate) noexcept
{
    heardFromHost = true;
    playing = news.getIsPlaying();

    // News without a tempo or a metre keeps the last one told.
    if (const auto newsBpm = news.getBpm(); newsBpm.hasValue() && isUsableTempo(*newsBpm))
        bpm = *newsBpm;
    if (const auto newsMetre = news.getTimeSignature();
        newsMetre.hasValue() && newsMetre->numerator > 0 && newsMetre->denominator > 0)
        metre = *newsMetre;

    const auto newsFrame = news.getTimeInSamples();
    if (const auto newsPpq = news.getPpqPosition(); newsPpq.hasValue() && std::isfinite(*newsPpq))
    {
        // The wrapper hands on time:beat, which counts beats of the bar's beat unit.
        ppq = metre.has_value() ? *newsPpq * 4.0 / metre->denominator : *newsPpq;
        frame = newsFrame.hasValue() ? std::optional<int64_t>(*newsFrame) : std::nullopt;
        return;
    }

    const bool frameContinues =
        newsFrame.hasValue() && frame.has_value() && *newsFrame == *frame && ppq.has_value();
    if (frameContinues && isInsideNamedBar(*ppq, news))
        return;

    if (newsFrame.hasValue())
        frame = *newsFrame;
    ppq = derivePosition(news, sampleRate);
}

std::optional<double> HostTransportFollower::barLengthInQuarterNotes() const noexcept
{
    if (!metre.has_value())
        return std::nullopt;
    return metre->numerator * 4.0 / metre->denominator;
}

// A kept position that left the bar the host names (its tempo changed under it) is derived
// again; a little slack for rounding at the bar lines.
bool HostTransportFollower::isInsideNamedBar(double position,
                                             const PositionInfo& news) const noexcept
{
    constexpr double kSlack = 1.0 / 480.0;
    const auto barCount = news.getBarCount();
    const auto barLength = barLengthInQuarterNotes();
    if (!barCount.hasValue() || !barLength.has_value())
        return true;
    const double barStart = (double)*barCount * *barLength;
    return position >= barStart - kSlack && position < barStart + *barLength + kSlack;
}

// From the frame at the current tempo, which is exact for a session of one tempo; when that
// falls outside the bar the host names (a tempo map before this point), the bar's start.
std::optional<double> HostTransportFollower::derivePosition(const PositionInfo& news,
                                                            double sampleRate) const noexcept
{
    const auto barCount = news.getBarCount();
    const auto barLength = barLengthInQuarterNotes();
    std::optional<double> barStart;
    if (barCount.hasValue() && barLength.has_value())
        barStart = (double)*barCount * *barLength;

    if (!frame.has_value() || !bpm.has_value() || !(sampleRate > 0.0))
        return barStart;

    const double fromFrame = (double)*frame * *bpm / (sampleRate * 60.0);
    if (!std::isfinite(fromFrame))
        return barStart;
    if (barStart.has_value() && (fromFrame < *barStart || fromFrame >= *barStart + *barLength))
        return barStart;
    return fromFrame;
}
