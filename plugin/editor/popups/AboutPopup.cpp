/*
 * Draws a fixed-size about panel: it fills the panel colour, frames it, centres the title in an
 * embedded display typeface, then draws four plain centred lines of version and credit text. The
 * typeface is built once in the constructor from binary data and reused on every paint. The close
 * button schedules the popup's own deletion on the message thread, so whoever adds it to a parent
 * must not delete it as well. Frame and text inks pass through the contrast helper, so each reads
 * against the colour behind it.
 */
#include "AboutPopup.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowContrast.h"
#include "theme/PlinkrowFonts.h"

#include "BinaryData.h"

namespace Theme = PlinkrowColours::Theme;

AboutPopup::AboutPopup()
    : typeface(juce::Typeface::createSystemTypefaceFor(BinaryData::GugiRegular_ttf,
                                                       (size_t)BinaryData::GugiRegular_ttfSize))
{
    setSize(popupWidth, popupHeight);
    addAndMakeVisible(closeButton);
    closeButton.setButtonText("OK");
    // The popup has no other owner: its own button deletes it, after the click has finished.
    closeButton.onClick = [this]
    {
        // Deleting at once would destroy the button whose onClick is still running, so the delete
        // waits until the click handler has returned.
        juce::MessageManager::callAsync(
            [safeThis = juce::Component::SafePointer<AboutPopup>(this)]
            {
                // If something else deleted the popup in the meantime, the SafePointer reads null
                // and nothing is deleted twice.
                if (safeThis != nullptr)
                    delete safeThis.getComponent();
            });
    };
}

AboutPopup::~AboutPopup() = default;

void AboutPopup::resized()
{
    // This is an 80-pixel button centred horizontally, 40 pixels above the bottom edge: in the 320
    // by 230 popup it lands at x 120, y 190.
    closeButton.setBounds((getWidth() - 80) / 2, getHeight() - 40, 80, 26);
}

juce::Colour AboutPopup::panelColour()
{
    return Theme::PopupBackground;
}

juce::Colour AboutPopup::frameColour()
{
    // The frame is judged against the window's background, not the panel, because it is what
    // separates the two.
    return PlinkrowContrast::readableInk(Theme::Highlight, {Theme::Background});
}

juce::Colour AboutPopup::textColour()
{
    return PlinkrowContrast::readableInk(Theme::LightText, {panelColour()});
}

void AboutPopup::paint(juce::Graphics& g)
{
    g.fillAll(panelColour());
    g.setColour(frameColour());
    g.drawRect(getLocalBounds(), frameThickness);
    g.setColour(textColour());

    // When the typeface could not be created, the title keeps whatever font the context already
    // holds.
    if (typeface != nullptr)
        g.setFont(PlinkrowFonts::fromTypeface(typeface, 26.0f));
    g.drawText("PLINKROW", juce::Rectangle<float>(20, 15, 280, 40), juce::Justification::centred,
               true);

    g.setFont(PlinkrowFonts::plain(13.0f));
    const struct
    {
        juce::String text;
        juce::Rectangle<float> area;
    } lines[] = {
        {"Version " JucePlugin_VersionString, {20, 65, 280, 20}},
        {"Copyright (c) 2026 The Plinkrow developers", {10, 105, 300, 20}},
        {"urn:plinkrow:plinkrow", {20, 135, 280, 20}},
        {"Uses Gugi Regular font (Google Fonts)", {20, 165, 280, 20}},
    };
    for (const auto& line : lines)
        g.drawText(line.text, line.area, juce::Justification::centred, true);
}
