/*
 * Checks the contrast helpers against fixed colour pairs, then checks readableInk: an ink that
 * already reaches kMinimumRatio comes back unchanged, and a faint or unreadable one comes back
 * opaque and readable on every background given. The last test overwrites theme roles so that no
 * theme colour can read on the chosen grey.
 */
#include "support/EditorFixture.h"

#include "theme/PlinkrowContrast.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;
namespace Contrast = PlinkrowContrast;

class ContrastRule : public EditorFixture
{
};

TEST_F(ContrastRule, RatiosOfKnownPairs)
{
    // Pairs appear in both orders and with themselves: swapping the colours gives the same ratio,
    // a colour on itself gives 1, and every result is compared to within 0.01.
    const struct
    {
        juce::uint32 a, b;
        double expected;
    } cases[] = {
        {0xFF000000, 0xFFFFFFFF, 21.0}, {0xFFFFFFFF, 0xFF000000, 21.0},
        {0xFF777777, 0xFF777777, 1.0},  {0xFF777777, 0xFFFFFFFF, 4.48},
        {0xFF767676, 0xFFFFFFFF, 4.54}, {0xFFFF0000, 0xFFFFFFFF, 4.00},
        {0xFF0000FF, 0xFF000000, 2.44},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Contrast::ratio(juce::Colour(c.a), juce::Colour(c.b)), c.expected, 0.01)
            << std::hex << c.a << " on " << c.b;
    EXPECT_DOUBLE_EQ(Contrast::relativeLuminance(juce::Colours::white), 1.0);
    EXPECT_DOUBLE_EQ(Contrast::relativeLuminance(juce::Colours::black), 0.0);
}

TEST_F(ContrastRule, AnInkThatReadsIsKeptAsItIs)
{
    const juce::Colour ink(0xFFEBC453), background(0xFF3F3948);
    ASSERT_GE(Contrast::ratio(ink, background), Contrast::kMinimumRatio);
    EXPECT_EQ(Contrast::readableInk(ink, {background}), ink);
}

TEST_F(ContrastRule, AFaintInkIsMixedJustFarEnoughTowardsTheThemeText)
{
    const juce::Colour background(0xFF5C515B);
    const auto faint = Theme::LightText.withAlpha((juce::uint8)64);
    const auto laid = background.overlaidWith(faint);
    // The precondition is asserted so that a change of theme text or background that makes the
    // faint ink readable already fails here instead of passing for the wrong reason.
    ASSERT_LT(Contrast::ratio(laid, background), Contrast::kMinimumRatio);

    const auto ink = Contrast::readableInk(faint, {background});
    EXPECT_TRUE(ink.isOpaque());
    EXPECT_GE(Contrast::ratio(ink, background), Contrast::kMinimumRatio);
    EXPECT_LT(Contrast::ratio(ink, background), 3.3) << "still dimmer than the full text";
    // Together with the upper bound, this shows the ink is moved only part of the way, not swapped
    // for the full text colour.
    EXPECT_NE(ink, Theme::LightText);
}

TEST_F(ContrastRule, AnInkReadsOnEveryBackgroundGiven)
{
    const juce::Colour top(0xFF6A5E69), bottom(0xFF4F464E);
    const auto ink = Contrast::readableInk(Theme::Button, {top, bottom});
    EXPECT_GE(Contrast::ratio(ink, top), Contrast::kMinimumRatio);
    EXPECT_GE(Contrast::ratio(ink, bottom), Contrast::kMinimumRatio);
}

TEST_F(ContrastRule, BlackOrWhiteWhenNoThemeColourReads)
{
    const juce::Colour grey(0xFF808080);
    // Every text role and Background become the same grey, so no theme colour can stand out and
    // readableInk must fall back.
    for (auto* role : {&Theme::LightText, &Theme::DarkText, &Theme::Text, &Theme::Background})
        *role = grey;
    const auto ink = Contrast::readableInk(grey, {grey});
    EXPECT_GE(Contrast::ratio(ink, grey), Contrast::kMinimumRatio);
    EXPECT_TRUE(ink.getRed() == ink.getGreen() && ink.getGreen() == ink.getBlue())
        << "grey mixed towards black or white, no hue from elsewhere";
}
} // namespace
