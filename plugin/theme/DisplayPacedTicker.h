#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Calls a function about every `intervalMs`, from the display's vertical blank of the window a
    component is on, instead of from a timer of its own. The framework already wakes the message
    thread at every vertical blank of a window; a separate timer would add about thirty more
    wake-ups of two threads a second, which is most of what an idle window costs. Each tick runs
    just before the window's pending repaints are drawn, so what it repaints shows in that frame.
    A component that is not on the screen gets no ticks. Message thread only. */
class DisplayPacedTicker
{
public:
    /** Message thread. `owner` must outlive the ticker. */
    DisplayPacedTicker(juce::Component& owner, int intervalMs, std::function<void()> onTick)
        : interval(intervalMs), tick(std::move(onTick)),
          attachment(&owner, [this] { onVerticalBlank(); })
    {
    }

private:
    // A tick falls on the first blank at or after the interval, less a few milliseconds so that
    // blanks that come a little early (about 30 ms apart at 100 Hz, 33 ms at 60 Hz) still count.
    static constexpr double kEarlyMs = 4.0;

    void onVerticalBlank()
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastTickMs < interval - kEarlyMs)
            return;
        lastTickMs = now;
        tick();
    }

    const int interval;
    std::function<void()> tick;
    double lastTickMs = 0.0;
    juce::VBlankAttachment attachment;
};
