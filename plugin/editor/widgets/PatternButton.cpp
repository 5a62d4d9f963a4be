/*
 * Paints one pattern slot and reports its gestures with the slot's index. A press clears
 * draggedOut. A left-button drag past kDragOutDistance fires onDragOut once and marks the press,
 * so its release reports nothing. Any other release reports right or left by button. Painting
 * layers the body, playing bar, queued ring, two-digit number, has-steps dot, and the learn
 * outline last.
 */
#include "PatternButton.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowFonts.h"

#include <utility>

namespace Theme = PlinkrowColours::Theme;

namespace
{
constexpr float kLearnOutlineCorner = 3.0f;
} // namespace

void PatternButton::mouseDrag(const juce::MouseEvent& e)
{
    // Only a distance above 6 counts: a drag of exactly 6 pixels stays a press. Once draggedOut is
    // set, further drags return early.
    if (draggedOut || !e.mods.isLeftButtonDown() ||
        e.getDistanceFromDragStart() <= kDragOutDistance)
        return;
    draggedOut = true;
    if (onDragOut)
        onDragOut(index);
}

void PatternButton::mouseUp(const juce::MouseEvent& e)
{
    // The exchange clears the flag and returns its old value in one step. A release that ends a
    // drag-out is swallowed, and the next press starts clean.
    if (std::exchange(draggedOut, false))
        return;
    // On release the framework reports the button that went up.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick(index);
    }
    else if (e.mods.isLeftButtonDown())
    {
        if (onClick)
            onClick(index);
    }
}

void PatternButton::paint(juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();

    auto base = isSelected ? Theme::Active : Theme::Button;
    if (isMouseOver())
        base = base.brighter(0.08f);
    g.setColour(base);
    g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(1.0f), 3.0f);

    if (isPlaying)
    {
        g.setColour(Theme::PlaybackIndicator);
        g.fillRect(4.0f, h - 5.0f, w - 8.0f, 3.0f);
    }
    if (isQueued)
    {
        g.setColour(Theme::PlaybackIndicator);
        g.drawRoundedRectangle(2.0f, 2.0f, w - 4.0f, h - 4.0f, 3.0f, 2.0f);
    }

    g.setColour(isSelected ? Theme::DarkText : Theme::LightText);
    g.setFont(PlinkrowFonts::bold(14.0f));
    // Index 0 shows "01", and index 15 shows "16".
    g.drawText(juce::String(index + 1).paddedLeft('0', 2), getLocalBounds(),
               juce::Justification::centred, true);

    if (hasSteps)
    {
        // On a selected slot the dot takes the dark text colour, matching the number drawn over
        // Active.
        g.setColour(isSelected ? Theme::DarkText : Theme::PlaybackIndicator);
        g.fillEllipse(6.0f, h - 8.0f, 3.0f, 3.0f);
    }
    learnOutline.paint(g, getLocalBounds().toFloat(), kLearnOutlineCorner);
}
