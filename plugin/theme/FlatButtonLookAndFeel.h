#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The configuration button's look: a flat rounded block in the theme's button colour,
    lighter under the mouse and lighter still while pressed. Message thread only. */
class FlatButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FlatButtonLookAndFeel() = default;
    ~FlatButtonLookAndFeel() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FlatButtonLookAndFeel)
};
