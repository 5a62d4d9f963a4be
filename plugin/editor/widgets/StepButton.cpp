/*
 * Draws one sequencer step and turns mouse presses on it into callbacks that carry its `index`. A
 * middle press goes to onSetLastStep, and a right press with Ctrl goes to onRightClick. Any other
 * press goes to onStepPressed, along with whether the right button was down. Drags and releases
 * are passed on without the index. An out-of-range step is painted flat, while an in-range step
 * gets a vertical gradient; inkOver samples that same gradient so the number and accent bar get
 * ink that reads against the part they cover. The learn outline is painted last, on top of the
 * face.
 */
#include "StepButton.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowContrast.h"
#include "theme/PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
// Same radius as the 3.0f corners of the body in paintFace, so the outline follows its shape.
constexpr float kLearnOutlineCorner = 3.0f;
} // namespace

void StepButton::mouseDown(const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    // The checks run in order, so a right press without Ctrl falls through to onStepPressed with
    // rightButton true; an unset callback makes its press do nothing.
    if (mods.isMiddleButtonDown())
    {
        if (onSetLastStep)
            onSetLastStep(index);
    }
    else if (mods.isRightButtonDown() && mods.isCtrlDown())
    {
        if (onRightClick)
            onRightClick(index);
    }
    else if (onStepPressed)
    {
        onStepPressed(index, mods.isRightButtonDown());
    }
}

void StepButton::mouseDrag(const juce::MouseEvent& e)
{
    if (onStepDragged)
        onStepDragged(e);
}

void StepButton::mouseUp(const juce::MouseEvent&)
{
    if (onStepReleased)
        onStepReleased();
}

juce::Rectangle<float> StepButton::accentBar() const
{
    // Inset on both sides: a 40-wide button gives a bar at x 5, y 5, 30 wide and 4 tall.
    return {accentBarInset, accentBarTop, (float)getWidth() - 2.0f * accentBarInset,
            accentBarThickness};
}

juce::Colour StepButton::outOfRangeBackground()
{
    return Theme::Background.darker(0.2f);
}

juce::Colour StepButton::outOfRangeNumberColour()
{
    // The faint light text goes to readableInk with the out-of-range background as the only colour
    // behind it.
    return PlinkrowContrast::readableInk(Theme::LightText.withAlpha((juce::uint8)51),
                                         {outOfRangeBackground()});
}

juce::ColourGradient StepButton::bodyGradient(bool isMouseOverButton) const
{
    // The toggled state picks Active, hover brightens by 0.08, and then the top and bottom are
    // shaded from y 1 to h - 1, matching the body's 1-pixel inset.
    auto base = getToggleState() ? Theme::Active : Theme::ControlSurface;
    if (isMouseOverButton)
        base = base.brighter(0.08f);
    const float h = (float)getHeight();
    return juce::ColourGradient(base.brighter(0.05f), 0.0f, 1.0f, base.darker(0.05f), 0.0f,
                                h - 1.0f, false);
}

juce::Colour StepButton::inkOver(juce::Colour preferred, juce::Rectangle<float> area,
                                 bool isMouseOverButton) const
{
    const auto gradient = bodyGradient(isMouseOverButton);
    const float h = (float)getHeight();
    auto at = [&](float y)
    {
        // Maps a y to a gradient position, since the gradient runs from y 1 to h - 1: for h 30, y
        // 15 gives 14 / 28 = 0.5. Buttons 2 or fewer pixels tall use position 0, which avoids a
        // zero or negative divisor.
        return gradient.getColourAtPosition(h > 2.0f ? juce::jlimit(0.0, 1.0, (y - 1.0) / (h - 2.0))
                                                     : 0.0);
    };
    // The area's top and bottom are both sampled, so the ink is checked against each end of the
    // gradient it covers.
    return PlinkrowContrast::readableInk(preferred, {at(area.getY()), at(area.getBottom())});
}

juce::Colour StepButton::numberColour(bool isMouseOverButton) const
{
    return inkOver(getToggleState() ? Theme::DarkText : Theme::LightText, numberArea(),
                   isMouseOverButton);
}

juce::Colour StepButton::accentColour(bool isMouseOverButton) const
{
    return inkOver(Theme::Accent, accentBar(), isMouseOverButton);
}

juce::Rectangle<float> StepButton::numberArea() const
{
    const auto middle = getLocalBounds().toFloat().getCentre();
    // Twice the font height wide and one high, centred: with 11 that is 22 by 11.
    return juce::Rectangle<float>(numberFontHeight * 2.0f, numberFontHeight).withCentre(middle);
}

void StepButton::paintButton(juce::Graphics& g, bool isMouseOverButton, bool)
{
    paintFace(g, isMouseOverButton);
    // isButtonDown is not used; the outline covers the full bounds, over the face.
    learnOutline.paint(g, getLocalBounds().toFloat(), kLearnOutlineCorner);
}

void StepButton::paintFace(juce::Graphics& g, bool isMouseOverButton)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto body = getLocalBounds().toFloat().reduced(1.0f);
    const auto textArea = body.reduced(4.0f);
    const juce::String number(index + 1);
    g.setFont(PlinkrowFonts::plain(numberFontHeight));

    // Out-of-range steps get no gradient, highlight line, playhead marker or accent bar.
    if (!isInRange)
    {
        g.setColour(outOfRangeBackground());
        g.fillRoundedRectangle(body, 3.0f);
        g.setColour(outOfRangeNumberColour());
        g.drawText(number, textArea, juce::Justification::centred, true);
        return;
    }

    const bool on = getToggleState();
    g.setGradientFill(bodyGradient(isMouseOverButton));
    g.fillRoundedRectangle(body, 3.0f);

    g.setColour(Theme::LightText.withAlpha((juce::uint8)(on ? 89 : 38)));
    if (isPlayhead)
    {
        g.setColour(Theme::PlaybackIndicator);
        // A 3-pixel bar whose bottom sits 3 pixels above the button's lower edge, inset 4 on each
        // side.
        g.fillRoundedRectangle(4.0f, h - 6.0f, w - 8.0f, 3.0f, 1.5f);
    }
    g.drawLine(5.0f, 3.0f, w - 5.0f, 3.0f, 1.0f);

    g.setColour(numberColour(isMouseOverButton));
    g.drawText(number, textArea, juce::Justification::centred, true);

    if (isAccent)
    {
        g.setColour(accentColour(isMouseOverButton));
        // A radius of half the thickness makes the ends fully round.
        g.fillRoundedRectangle(accentBar(), accentBarThickness / 2.0f);
    }
}
