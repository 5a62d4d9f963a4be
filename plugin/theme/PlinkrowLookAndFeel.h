#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's look: theme colours in the framework's colour table, the knobs, the tooltips
    and the fonts of text buttons and popup menus. Message thread only. */
class PlinkrowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PlinkrowLookAndFeel();
    ~PlinkrowLookAndFeel() override;

    /** Copies the current theme roles into the colour table; call after every theme load. */
    void applyTheme();

    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height,
                          float sliderPosition, float startAngle, float endAngle,
                          juce::Slider&) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowLookAndFeel)
};
