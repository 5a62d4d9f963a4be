#include "PlinkrowContrast.h"

#include "PlinkrowColours.h"

#include <array>
#include <cmath>

namespace PlinkrowContrast
{
namespace
{
constexpr int kMixSteps = 64;
// A little above the minimum, so that an ink chosen against a gradient's ends still reads on
// the rows between them once the gradient is rasterised.
constexpr double kAimedRatio = kMinimumRatio + 0.1;

// The sRGB transfer curve undone, one entry per 8-bit channel value.
const std::array<double, 256>& linearChannels()
{
    static const auto table = []
    {
        std::array<double, 256> values{};
        for (size_t i = 0; i < values.size(); ++i)
        {
            const double c = (double)i / 255.0;
            values[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

juce::Colour opaque(juce::Colour colour)
{
    return juce::Colours::black.overlaidWith(colour);
}

double worstRatio(juce::Colour ink, std::initializer_list<juce::Colour> backgrounds)
{
    double worst = 21.0;
    for (const auto background : backgrounds)
        worst = juce::jmin(worst, ratio(ink, background));
    return worst;
}

// The theme's text colours first; black and white only when none of them reads.
juce::Colour bestInk(std::initializer_list<juce::Colour> backgrounds)
{
    namespace Theme = PlinkrowColours::Theme;
    juce::Colour best = opaque(Theme::LightText);
    for (const auto candidate : {Theme::DarkText, Theme::Text, Theme::Background})
        if (worstRatio(opaque(candidate), backgrounds) > worstRatio(best, backgrounds))
            best = opaque(candidate);
    if (worstRatio(best, backgrounds) >= kAimedRatio)
        return best;
    const auto white = juce::Colours::white, black = juce::Colours::black;
    return worstRatio(white, backgrounds) >= worstRatio(black, backgrounds) ? white : black;
}
} // namespace

double relativeLuminance(juce::Colour colour)
{
    const auto& linear = linearChannels();
    const auto c = opaque(colour);
    return 0.2126 * linear[c.getRed()] + 0.7152 * linear[c.getGreen()] +
           0.0722 * linear[c.getBlue()];
}

double ratio(juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (juce::jmax(la, lb) + 0.05) / (juce::jmin(la, lb) + 0.05);
}

juce::Colour readableInk(juce::Colour preferred, std::initializer_list<juce::Colour> backgrounds)
{
    jassert(backgrounds.size() > 0);
    const auto laid = opaque(*backgrounds.begin()).overlaidWith(preferred);
    if (worstRatio(laid, backgrounds) >= kAimedRatio)
        return laid;

    const auto target = bestInk(backgrounds);
    for (int step = 1; step < kMixSteps; ++step)
    {
        const auto mixed = laid.interpolatedWith(target, (float)step / (float)kMixSteps);
        if (worstRatio(mixed, backgrounds) >= kAimedRatio)
            return mixed;
    }
    return target;
}
} // namespace PlinkrowContrast
