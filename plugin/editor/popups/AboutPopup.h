#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small framed panel in the middle of the window with the product name, version, copyright,
    the project's address and the font credit, drawn in the design units the window scales. Not
    modal; its "OK" button deletes it. Message thread only. */
class AboutPopup : public juce::Component
{
public:
    static constexpr int popupWidth = 320;
    static constexpr int popupHeight = 230;
    static constexpr int frameThickness = 2;

    AboutPopup();
    ~AboutPopup() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The panel, set apart from the window's background by its colour and its frame. */
    static juce::Colour panelColour();
    static juce::Colour frameColour();
    static juce::Colour textColour();

private:
    juce::Typeface::Ptr typeface;

public:
    juce::TextButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPopup)
};
