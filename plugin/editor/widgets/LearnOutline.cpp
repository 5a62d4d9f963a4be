#include "LearnOutline.h"

#include "theme/PlinkrowColours.h"

namespace
{
constexpr float kThickness = 3.0f;
// The faintest the outline gets, so that it never quite vanishes while the wait lasts.
constexpr float kFaintestAlpha = 0.25f;
} // namespace

float LearnOutline::pulseAt(double elapsedMs) noexcept
{
    const double phase = juce::MathConstants<double>::twoPi * elapsedMs / pulsePeriodMs;
    return (float)(0.5 + 0.5 * std::cos(phase));
}

void LearnOutline::paint(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize) const
{
    if (!shown)
        return;
    const float alpha = kFaintestAlpha + (1.0f - kFaintestAlpha) * pulse;
    g.setColour(PlinkrowColours::Theme::Highlight.withMultipliedAlpha(alpha));
    g.drawRoundedRectangle(area.reduced(kThickness * 0.5f), cornerSize, kThickness);
}
