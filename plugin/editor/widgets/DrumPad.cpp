#include "DrumPad.h"

#include "model/SequencerFacts.h"
#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
constexpr float kLearnOutlineCorner = 6.0f;

void call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// A point is inside a box when it lies on the box's first 22 pixels in each direction.
bool isInside(juce::Rectangle<int> box, juce::Point<int> p)
{
    return p.x >= box.getX() && p.x <= box.getX() + DrumPad::boxSize - 1 && p.y >= box.getY() &&
           p.y <= box.getY() + DrumPad::boxSize - 1;
}
} // namespace

juce::Rectangle<int> DrumPad::swingBox() const
{
    return {boxInset, boxInset, boxSize, boxSize};
}

juce::Rectangle<int> DrumPad::randomBox() const
{
    return {getWidth() - boxSize - boxInset, boxInset, boxSize, boxSize};
}

juce::Rectangle<int> DrumPad::muteBox() const
{
    return {boxInset, getHeight() - boxSize - boxInset, boxSize, boxSize};
}

juce::Rectangle<int> DrumPad::soloBox() const
{
    return {getWidth() - boxSize - boxInset, getHeight() - boxSize - boxInset, boxSize, boxSize};
}

void DrumPad::mouseDown(const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    const auto p = e.getPosition();

    if (mods.isPopupMenu())
    {
        call(onRightClick);
    }
    else if (mods.isMiddleButtonDown())
    {
        if (isInside(muteBox(), p))
            call(onExclusiveMute);
        else if (isInside(soloBox(), p))
            call(onExclusiveSolo);
    }
    else if (mods.isLeftButtonDown())
    {
        if (isInside(swingBox(), p))
            call(onSwingToggle);
        else if (isInside(randomBox(), p))
            call(onRandomToggle);
        else if (isInside(muteBox(), p))
            call(mods.isCtrlDown() ? onExclusiveMute : onMuteToggle);
        else if (isInside(soloBox(), p))
            call(mods.isCtrlDown() ? onExclusiveSolo : onSoloToggle);
        else
            call(onSelect);
    }
    else
    {
        repaint();
    }
}

void DrumPad::paint(juce::Graphics& g)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    paintBody(g);
    paintBoxes(g);
    paintNames(g);
    if (showSteps)
        paintStepDots(g);
    learnOutline.paint(g, getLocalBounds().toFloat(), kLearnOutlineCorner);
}

void DrumPad::paintBody(juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto body = getLocalBounds().toFloat().reduced(1.5f);

    auto base = isFlashing ? Theme::Active : isSilenced ? Theme::Button : Theme::ControlSurface;
    if (isMouseOver() && !isFlashing)
        base = base.brighter(0.08f);

    g.setGradientFill(juce::ColourGradient(base.brighter(0.06f), 0.0f, body.getY(),
                                           base.darker(0.09f), 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle(body, 6.0f);

    g.setColour(Theme::LightText.withAlpha((juce::uint8)31));
    g.drawRoundedRectangle(2.5f, 2.5f, w - 5.0f, h - 5.0f, 5.0f, 1.0f);

    if (isSelected)
    {
        g.setColour(Theme::Selected);
        g.drawRoundedRectangle(2.0f, 2.0f, w - 4.0f, h - 4.0f, 6.0f, 2.0f);
    }
}

void DrumPad::paintBoxes(juce::Graphics& g)
{
    const auto faint = Theme::LightText.withAlpha((juce::uint8)64);
    const struct
    {
        juce::Rectangle<int> box;
        const char* label;
        float fontHeight;
        bool on;
    } boxes[] = {{swingBox(), "SW", 12.0f, swingEnabled},
                 {randomBox(), "RN", 12.0f, randomEnabled},
                 {muteBox(), "M", 10.0f, isMuted},
                 {soloBox(), "S", 10.0f, isSoloed}};
    for (const auto& b : boxes)
    {
        g.setColour(b.on ? Theme::Active : faint);
        g.setFont(PlinkrowFonts::bold(b.fontHeight));
        g.drawText(b.label, b.box, juce::Justification::centred);
    }

    const float w = (float)getWidth(), h = (float)getHeight();
    constexpr float edge = 26.0f, inset = 4.0f, thickness = 0.5f;
    g.setColour(faint);
    g.drawLine(edge, inset, edge, edge, thickness);
    g.drawLine(inset, edge, edge, edge, thickness);
    g.drawLine(w - edge, inset, w - edge, edge, thickness);
    g.drawLine(w - edge, edge, w - inset, edge, thickness);
    g.drawLine(edge, h - edge, edge, h - inset, thickness);
    g.drawLine(inset, h - edge, edge, h - edge, thickness);
    g.drawLine(w - edge, h - edge, w - edge, h - inset, thickness);
    g.drawLine(w - edge, h - edge, w - inset, h - edge, thickness);
}

void DrumPad::paintNames(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int textWidth = juce::jmax(0, w - 16), textHeight = juce::jmax(0, h - 16);

    g.setColour(isSilenced ? Theme::LightText.withAlpha((juce::uint8)115) : Theme::LightText);
    g.setFont(PlinkrowFonts::bold(15.0f));
    g.drawFittedText(trackName.toUpperCase(), 8, -10, textWidth, textHeight,
                     juce::Justification::centred, 1, 0.0f);

    g.setColour(isSilenced ? Theme::LightText.withAlpha((juce::uint8)76) : Theme::LightText);
    g.setFont(PlinkrowFonts::plain(10.0f));
    g.drawText(noteName, 8, 36, textWidth, textHeight, juce::Justification::centred, true);
}

juce::Rectangle<float> DrumPad::stepDot(int step) const
{
    constexpr float dotSize = 4.0f, spacing = 6.0f;
    const float left = (float)(getWidth() - 94) / 2.0f;
    const float top = (float)getHeight() / 2.0f + 2.0f;
    return {left + spacing * (float)step, top, dotSize, dotSize};
}

juce::Rectangle<int> DrumPad::stepDotArea(int step) const
{
    return stepDot(step).getSmallestIntegerContainer().expanded(1);
}

void DrumPad::paintStepDots(juce::Graphics& g)
{
    constexpr int numDots = PlinkrowModel::kNumSteps;
    constexpr float corner = 1.0f;

    for (int i = 0; i < numDots; ++i)
    {
        const auto dot = stepDot(i);
        const bool inRange = i < trackLength;
        const bool on = ((stepMask >> i) & 1) != 0;
        g.setColour(!inRange ? Theme::Background.darker(0.2f) : on ? Theme::Active : Theme::Button);
        g.fillRoundedRectangle(dot, corner);
        if (inRange && i == playStep)
        {
            g.setColour(Theme::PlaybackIndicator);
            g.fillRoundedRectangle(dot, corner);
        }
    }
}
