#include "StepButton.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
constexpr float kLearnOutlineCorner = 3.0f;
} // namespace

void StepButton::mouseDown(const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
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

void StepButton::paintButton(juce::Graphics& g, bool isMouseOverButton, bool)
{
    paintFace(g, isMouseOverButton);
    learnOutline.paint(g, getLocalBounds().toFloat(), kLearnOutlineCorner);
}

void StepButton::paintFace(juce::Graphics& g, bool isMouseOverButton)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto body = getLocalBounds().toFloat().reduced(1.0f);
    const auto textArea = body.reduced(4.0f);
    const juce::String number(index + 1);
    g.setFont(PlinkrowFonts::plain(11.0f));

    if (!isInRange)
    {
        g.setColour(Theme::Background.darker(0.2f));
        g.fillRoundedRectangle(body, 3.0f);
        g.setColour(Theme::LightText.withAlpha((juce::uint8)51));
        g.drawText(number, textArea, juce::Justification::centred, true);
        return;
    }

    const bool on = getToggleState();
    auto base = on ? Theme::Active : Theme::ControlSurface;
    if (isMouseOverButton)
        base = base.brighter(0.08f);
    g.setGradientFill(juce::ColourGradient(base.brighter(0.05f), 0.0f, 1.0f, base.darker(0.05f),
                                           0.0f, h - 1.0f, false));
    g.fillRoundedRectangle(body, 3.0f);

    g.setColour(Theme::LightText.withAlpha((juce::uint8)(on ? 89 : 38)));
    if (isPlayhead)
    {
        g.setColour(Theme::PlaybackIndicator);
        g.fillRoundedRectangle(4.0f, h - 6.0f, w - 8.0f, 3.0f, 1.5f);
    }
    g.drawLine(5.0f, 3.0f, w - 5.0f, 3.0f, 1.0f);

    g.setColour(on ? Theme::DarkText : Theme::LightText);
    g.drawText(number, textArea, juce::Justification::centred, true);

    if (isAccent)
    {
        g.setColour(Theme::Accent);
        g.fillEllipse(w - 10.0f, 5.0f, 5.0f, 5.0f);
    }
}
