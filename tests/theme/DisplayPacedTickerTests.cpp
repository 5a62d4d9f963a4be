#include "theme/DisplayPacedTicker.h"
#include "support/MenuInspection.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int kIntervalMs = 33;
// The ticker counts a blank up to this much before the interval as on time.
constexpr double kEarlyAllowanceMs = 4.0;
constexpr int kWatchMs = 400;

/** Runs the message loop for a while and returns the times of the ticks it saw. */
std::vector<double> ticksWhileWatching(juce::Component& component)
{
    std::vector<double> ticks;
    DisplayPacedTicker ticker(component, kIntervalMs,
                              [&] { ticks.push_back(juce::Time::getMillisecondCounterHiRes()); });
    plinkrow::test::pumpMessages(kWatchMs);
    return ticks;
}

TEST(DisplayPacedTicker, TicksOnlyWhileOnTheScreenAndNeverFasterThanItsInterval)
{
    juce::Component offScreen;
    offScreen.setSize(200, 100);
    EXPECT_TRUE(ticksWhileWatching(offScreen).empty());

    juce::Component onScreen;
    onScreen.setSize(200, 100);
    onScreen.setVisible(true);
    onScreen.addToDesktop(0);
    const auto ticks = ticksWhileWatching(onScreen);
    onScreen.removeFromDesktop();

    ASSERT_GE(ticks.size(), 2u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - ticks[i - 1], kIntervalMs - kEarlyAllowanceMs) << "tick " << i;
}
} // namespace
