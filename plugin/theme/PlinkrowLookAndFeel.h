#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The window's look: theme colours in the framework's colour table, the knobs, the tooltips,
    the alert boxes and the fonts of text buttons and popup menus. Message thread only. */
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

    /** Alert boxes opened for one of our components are drawn with this look; whoever owns it
        hands them back to the default look before it goes (releaseAlertWindows). */
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType,
                                         int numButtons, juce::Component* associated) override;
    /** Panel, frame, the icon wholly inside the box, then the text. */
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    /** Gives every open alert box drawn with this look the default look again. */
    void releaseAlertWindows();

    /** Where an alert box's icon is drawn, in the box's own coordinates. */
    static juce::Rectangle<float> alertIconArea();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowLookAndFeel)
};
