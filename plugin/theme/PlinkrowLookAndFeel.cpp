#include "PlinkrowLookAndFeel.h"

#include "PlinkrowColours.h"
#include "PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

PlinkrowLookAndFeel::PlinkrowLookAndFeel()
{
    applyTheme();
}

PlinkrowLookAndFeel::~PlinkrowLookAndFeel() = default;

void PlinkrowLookAndFeel::applyTheme()
{
    setColour(juce::TextButton::buttonColourId, Theme::Button);
    setColour(juce::TextButton::buttonOnColourId, Theme::Highlight);
    setColour(juce::TextButton::textColourOffId, Theme::LightText);
    setColour(juce::TextButton::textColourOnId, Theme::LightText);
    setColour(juce::Label::textColourId, Theme::Text);
    setColour(juce::Slider::thumbColourId, Theme::PlaybackIndicator);
    setColour(juce::Slider::rotarySliderFillColourId, Theme::PlaybackIndicator);
    setColour(juce::Slider::rotarySliderOutlineColourId, Theme::Button);
    setColour(juce::PopupMenu::backgroundColourId, Theme::Button);
    setColour(juce::PopupMenu::textColourId, Theme::LightText);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Theme::Active);
    setColour(juce::PopupMenu::highlightedTextColourId, Theme::DarkText);
}

juce::Font PlinkrowLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return PlinkrowFonts::plain(juce::jmin((float)buttonHeight * 0.5f, 14.0f));
}

juce::Font PlinkrowLookAndFeel::getPopupMenuFont()
{
    return PlinkrowFonts::styled(14.0f, "Regular");
}

void PlinkrowLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosition, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    constexpr float trackThickness = 3.0f;
    const float cx = (float)x + (float)width * 0.5f;
    const float cy = (float)y + (float)height * 0.5f;
    const float radius = (float)juce::jmin(width, height) * 0.5f - 7.0f;
    const juce::PathStrokeType stroke(trackThickness, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour(Theme::Button.withAlpha(0.35f));
    g.strokePath(track, stroke);

    const float angle = startAngle + sliderPosition * (endAngle - startAngle);
    juce::Path value;
    value.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour(Theme::PlaybackIndicator);
    g.strokePath(value, stroke);

    const float knob = radius - 8.0f;
    const float hover = slider.isMouseOver(false) ? 0.08f : 0.0f;
    const juce::Rectangle<float> body(cx - knob, cy - knob, knob * 2.0f, knob * 2.0f);
    g.setGradientFill(juce::ColourGradient(Theme::KnobBodyTop.brighter(0.12f + hover), cx - knob,
                                           cy - knob, Theme::KnobBodyBottom.brighter(hover),
                                           cx - knob, cy + knob, false));
    g.fillEllipse(body);
    g.setColour(Theme::LightText.withAlpha(0.15f));
    g.drawEllipse(body, 1.0f);

    const float pointerLength = 0.65f * knob;
    const float sine = std::sin(angle), cosine = std::cos(angle);
    g.setColour(Theme::LightText);
    g.drawLine(cx + 0.55f * pointerLength * sine, cy - 0.55f * pointerLength * cosine,
               cx + pointerLength * sine, cy - pointerLength * cosine, 3.0f);
}

void PlinkrowLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width,
                                      int height)
{
    g.fillAll(Theme::Button);
    g.setColour(Theme::Text);
    g.drawRect(0, 0, width, height, 1);
    g.setColour(Theme::LightText);
    g.setFont(PlinkrowFonts::plain(13.0f));
    g.drawFittedText(text, 8, 4, width - 16, height - 8, juce::Justification::centredLeft, 3);
}
