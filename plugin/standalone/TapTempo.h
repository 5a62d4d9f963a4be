#pragma once

#include <array>
#include <optional>

/** Turns taps on a button into a tempo: the mean of the last few intervals between taps.
    A pause longer than kMaximumGapSeconds starts a new count. Message thread; plain values,
    no allocation. */
class TapTempo
{
public:
    static constexpr double kMaximumGapSeconds = 2.0;
    static constexpr int kIntervalsAveraged = 4;

    /** A tap at this time (seconds on any steady clock). Returns the tempo in bpm once two
        taps of one count are in, nothing for the first tap of a count. */
    std::optional<double> tap(double seconds) noexcept
    {
        const bool continues =
            lastTap.has_value() && seconds > *lastTap && seconds - *lastTap <= kMaximumGapSeconds;
        if (!continues)
        {
            lastTap = seconds;
            next = 0;
            count = 0;
            return std::nullopt;
        }

        intervals[(size_t)(next)] = seconds - *lastTap;
        next = (next + 1) % kIntervalsAveraged;
        count = count < kIntervalsAveraged ? count + 1 : count;
        lastTap = seconds;

        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += intervals[(size_t)i];
        return 60.0 * count / sum;
    }

private:
    std::optional<double> lastTap;
    std::array<double, kIntervalsAveraged> intervals{};
    int next = 0;
    int count = 0;
};
