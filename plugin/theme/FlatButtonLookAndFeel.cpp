/*
 * Paints text-button backgrounds as a flat rounded block in the theme's Button role, whatever
 * colour the button asks for.
 */
#include "FlatButtonLookAndFeel.h"

#include "PlinkrowColours.h"

namespace Theme = PlinkrowColours::Theme;

FlatButtonLookAndFeel::~FlatButtonLookAndFeel() = default;

void FlatButtonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                 const juce::Colour&, bool isHighlighted,
                                                 bool isDown)
{
    // Pressed is tested before hovered, so a pressed button under the mouse gets the brighter
    // shade.
    const auto colour = isDown          ? Theme::Button.brighter(0.2f)
                        : isHighlighted ? Theme::Button.brighter(0.1f)
                                        : Theme::Button;
    g.setColour(colour);
    g.fillRoundedRectangle(button.getLocalBounds().toFloat().reduced(1.0f), 3.0f);
}
