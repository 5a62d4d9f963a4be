/*
 * Checks the look-and-feel classes by what they put into the colour table and onto pixels:
 * applyTheme copies the global Theme roles into colour ids, text fonts depend on the button
 * height, and the flat button, rotary knob and tooltip are drawn into transparent images whose
 * chosen pixels are compared with theme colours.
 */
#include "support/EditorFixture.h"

#include "theme/FlatButtonLookAndFeel.h"
#include "theme/PlinkrowLookAndFeel.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;

class LookAndFeel : public EditorFixture
{
};

TEST_F(LookAndFeel, ApplyThemeCopiesRolesIntoTheColourTable)
{
    PlinkrowLookAndFeel lnf;
    // Unusual values make a match after applyTheme come from the copy, not from the colours the
    // look-and-feel started with.
    Theme::Button = juce::Colour(0xFF010203);
    Theme::Active = juce::Colour(0xFF040506);
    EXPECT_NE(lnf.findColour(juce::TextButton::buttonColourId), Theme::Button) << "until applied";
    lnf.applyTheme();

    // Roles are held by pointer and read at the comparison, so each expectation uses the role as
    // assigned above.
    const std::pair<int, juce::Colour*> table[] = {
        {juce::TextButton::buttonColourId, &Theme::Button},
        {juce::TextButton::buttonOnColourId, &Theme::Highlight},
        {juce::TextButton::textColourOffId, &Theme::LightText},
        {juce::TextButton::textColourOnId, &Theme::LightText},
        {juce::Label::textColourId, &Theme::Text},
        {juce::Slider::thumbColourId, &Theme::PlaybackIndicator},
        {juce::Slider::rotarySliderFillColourId, &Theme::PlaybackIndicator},
        {juce::Slider::rotarySliderOutlineColourId, &Theme::Button},
        {juce::PopupMenu::backgroundColourId, &Theme::Button},
        {juce::PopupMenu::textColourId, &Theme::LightText},
        {juce::PopupMenu::highlightedBackgroundColourId, &Theme::Active},
        {juce::PopupMenu::highlightedTextColourId, &Theme::DarkText},
    };
    for (const auto& [id, role] : table)
        EXPECT_EQ(lnf.findColour(id), *role) << std::hex << id;
}

TEST_F(LookAndFeel, FontsFollowTheButtonHeight)
{
    PlinkrowLookAndFeel lnf;
    juce::TextButton button;
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 40).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 20).getHeight(), 10.0f);
    EXPECT_FALSE(lnf.getTextButtonFont(button, 20).isBold());
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_EQ(lnf.getPopupMenuFont().getTypefaceStyle(), "Regular");
}

// The configuration button is drawn in Button, lighter under the mouse and when pressed.
TEST_F(LookAndFeel, FlatButtonShadesFollowItsState)
{
    Theme::Button = juce::Colour(0xFF202C48);
    FlatButtonLookAndFeel lnf;
    juce::TextButton button;
    button.setSize(28, 32);

    const std::tuple<bool, bool, juce::uint32> cases[] = {
        {false, false, 0xFF202C48}, {true, false, 0xFF343F58}, {true, true, 0xFF454F66}};
    for (const auto& [highlighted, down, argb] : cases)
    {
        juce::Image image(juce::Image::ARGB, 28, 32, true);
        juce::Graphics g(image);
        // Red is passed as the background colour, yet the expected centre pixel is the Button
        // shade, so the colour passed in is not what gets painted.
        lnf.drawButtonBackground(g, button, juce::Colours::red, highlighted, down);
        EXPECT_EQ(image.getPixelAt(14, 16).getARGB(), argb);
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "inset by one pixel";
    }
}

TEST_F(LookAndFeel, KnobDrawsTrackBodyAndPointer)
{
    PlinkrowLookAndFeel lnf;
    juce::Slider slider;
    slider.setSize(60, 60);
    // The sweep runs from 1.25 pi to 2.75 pi, 1.5 pi in all, so the value 0.5 puts the arc's end
    // at 2 pi, straight up.
    const float start = juce::MathConstants<float>::pi * 1.25f;
    const float end = juce::MathConstants<float>::pi * 2.75f;

    juce::Image image(juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g(image);
        lnf.drawRotarySlider(g, 0, 0, 60, 60, 0.5f, start, end, slider);
    }
    // Half-way the value arc (radius 23) has covered the left side and stops at the top; the
    // right side shows only the faint track.
    const auto left = image.getPixelAt(7, 30);
    // Pixel (7, 30) lies 23 left of the centre (30, 30), on the value arc; only red and green are
    // compared.
    EXPECT_EQ(left.getRed(), Theme::PlaybackIndicator.getRed());
    EXPECT_EQ(left.getGreen(), Theme::PlaybackIndicator.getGreen());
    const auto right = image.getPixelAt(53, 30);
    // Pixel (53, 30) is 23 right of the centre; 0.35 of 255 is 89.25, hence 89 within 2.
    EXPECT_NEAR(right.getAlpha(), 89, 2) << "Button at alpha 0.35";
    // The body has radius 15; the pointer runs from 5.4 to 9.75 units above the centre.
    EXPECT_EQ(image.getPixelAt(30, 22).getARGB(), Theme::LightText.getARGB()) << "pointer";
    // (30, 27) is only 3 above the centre, short of the pointer's start, while (30, 22) is 8
    // above, between 5.4 and 9.75.
    EXPECT_NE(image.getPixelAt(30, 27).getARGB(), Theme::LightText.getARGB())
        << "pointer starts at 5.4";
    // (40, 34) is about 10.8 from the centre, within the body radius of 15.
    EXPECT_EQ(image.getPixelAt(40, 34).getAlpha(), 255) << "inside the body";
    EXPECT_EQ(image.getPixelAt(3, 3).getAlpha(), 0) << "outside the arc";
}

TEST_F(LookAndFeel, TooltipIsAButtonColouredBoxWithAnOutline)
{
    PlinkrowLookAndFeel lnf;
    juce::Image image(juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g(image);
        lnf.drawTooltip(g, "Settings", 200, 40);
    }
    // Pixel (0, 20) is on the left edge, where the outline is drawn in Text; (190, 35) is inside
    // the box, filled with Button.
    EXPECT_EQ(image.getPixelAt(0, 20).getARGB(), Theme::Text.getARGB());
    EXPECT_EQ(image.getPixelAt(190, 35).getARGB(), Theme::Button.getARGB());
}
} // namespace
