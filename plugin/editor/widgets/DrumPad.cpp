/*
 * Draws one track's pad and turns mouse presses into callbacks. The four corner boxes come from
 * the pad's size together with boxSize and boxInset. The same rectangles serve both hit-testing in
 * mouseDown and drawing in paintBoxes. Painting runs body, corner labels, names, step dots and
 * last the learn outline. The body is a vertical gradient whose base depends on flashing, silenced
 * and hover. Every ink goes through inkOver, which samples that gradient over the rows the ink
 * covers. The label, name and note passes skip their work when the clip misses their rows, so
 * repainting only a stepDotArea stays cheap.
 */
#include "DrumPad.h"

#include "model/SequencerFacts.h"
#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowContrast.h"
#include "theme/PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
constexpr float kLearnOutlineCorner = 6.0f;

// Invoking an empty std::function throws bad_function_call, so empty callbacks are skipped here.
void call(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

constexpr float kNameFontStep = 0.5f;
// Clear space between a name and the corner labels on either side.
constexpr float kNameGap = 2.0f;
// Appended in place of the cut characters when a name will not fit even at the minimum font.
const juce::String kEllipsis = juce::String::fromUTF8("\xe2\x80\xa6");

// The name's box, as it has always been placed: centred a little above the pad's middle.
constexpr int kNameInset = 8, kNameTop = -10, kNoteTop = 36;

// A point is inside a box when it lies on the box's first 22 pixels in each direction.
bool isInside(juce::Rectangle<int> box, juce::Point<int> p)
{
    // A box at x 4 accepts x 4 through 25, and x 26 misses. Edges are inclusive on both sides of
    // the 22 pixels.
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
    // On a 120-pixel-wide pad this gives x = 120 - 22 - 4 = 94, mirroring swingBox at x 4.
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

    // Tested first, so a popup-menu press anywhere, corner boxes included, goes to onRightClick.
    if (mods.isPopupMenu())
    {
        call(onRightClick);
    }
    else if (mods.isMiddleButtonDown())
    {
        // A middle press reacts only on the mute and solo boxes, and always exclusively. Elsewhere
        // it does nothing.
        if (isInside(muteBox(), p))
            call(onExclusiveMute);
        else if (isInside(soloBox(), p))
            call(onExclusiveSolo);
    }
    else if (mods.isLeftButtonDown())
    {
        // The corner boxes take a left press before onSelect. Holding Ctrl turns the mute and solo
        // toggles into their exclusive forms.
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
        // Any other button only repaints.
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
    // Drawn last so the outline sits over every other layer.
    learnOutline.paint(g, getLocalBounds().toFloat(), kLearnOutlineCorner);
}

juce::Colour DrumPad::baseColour() const
{
    // Flashing wins over silenced. Hover brightens only a non-flashing pad, so the flash shows the
    // exact Active colour.
    auto base = isFlashing ? Theme::Active : isSilenced ? Theme::Button : Theme::ControlSurface;
    if (isMouseOver() && !isFlashing)
        base = base.brighter(0.08f);
    return base;
}

juce::ColourGradient DrumPad::bodyGradient() const
{
    const auto body = getLocalBounds().toFloat().reduced(1.5f);
    const auto base = baseColour();
    // Both gradient points have x 0, so colour varies only with height, from the body's top down
    // to its bottom.
    return juce::ColourGradient(base.brighter(0.06f), 0.0f, body.getY(), base.darker(0.09f), 0.0f,
                                body.getBottom(), false);
}

namespace
{
juce::Colour colourAt(const juce::ColourGradient& gradient, float y)
{
    // The y value maps to 0 to 1 along the gradient. With top 1.5 and bottom 98.5, y = 50 gives
    // 0.5. Values outside clamp, and a zero height gives 0.
    const float top = (float)gradient.point1.y, height = (float)(gradient.point2.y - top);
    const float position = height > 0.0f ? (y - top) / height : 0.0f;
    return gradient.getColourAtPosition((double)juce::jlimit(0.0f, 1.0f, position));
}
} // namespace

juce::Colour DrumPad::bodyColourAt(float y) const
{
    return colourAt(bodyGradient(), y);
}

juce::Colour DrumPad::inkOver(juce::Colour preferred, float top, float bottom) const
{
    const auto gradient = bodyGradient();
    // Sampling both ends of the rows lets the helper pick an ink that reads on the lighter and the
    // darker end alike.
    return PlinkrowContrast::readableInk(preferred,
                                         {colourAt(gradient, top), colourAt(gradient, bottom)});
}

juce::Colour DrumPad::cornerLabelColour(juce::Rectangle<int> box, bool on) const
{
    const auto faint = Theme::LightText.withAlpha((juce::uint8)64);
    return inkOver(on ? Theme::Active : faint, (float)box.getY(), (float)box.getBottom());
}

juce::Colour DrumPad::emptyDotColour() const
{
    // All dots share one row, so step 0's rows stand for every dot.
    const auto dot = stepDot(0);
    return inkOver(Theme::Button, dot.getY(), dot.getBottom());
}

juce::Colour DrumPad::onDotColour() const
{
    const auto dot = stepDot(0);
    return inkOver(Theme::Active, dot.getY(), dot.getBottom());
}

juce::Colour DrumPad::playDotColour() const
{
    const auto dot = stepDot(0);
    return inkOver(Theme::PlaybackIndicator, dot.getY(), dot.getBottom());
}

void DrumPad::paintBody(juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto body = getLocalBounds().toFloat().reduced(1.5f);

    g.setGradientFill(bodyGradient());
    g.fillRoundedRectangle(body, 6.0f);

    g.setColour(Theme::LightText.withAlpha((juce::uint8)31));
    // A faint inner hairline at alpha 31, inset 2.5 pixels.
    g.drawRoundedRectangle(2.5f, 2.5f, w - 5.0f, h - 5.0f, 5.0f, 1.0f);

    if (isSelected)
    {
        g.setColour(Theme::Selected);
        // The selection ring is 2 pixels thick and traced just outside the hairline.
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
        // A repaint of the play dots alone need not choose the labels' inks.
        if (!g.clipRegionIntersects(b.box))
            continue;
        g.setColour(cornerLabelColour(b.box, b.on));
        g.setFont(PlinkrowFonts::bold(b.fontHeight));
        g.drawText(b.label, b.box, juce::Justification::centred);
    }

    const float w = (float)getWidth(), h = (float)getHeight();
    // An edge of 26 equals boxInset plus boxSize, so the separator lines run along each corner
    // box's inner sides.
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

float DrumPad::nameWidth() const
{
    // On a 120-pixel pad this is 94 - 26 - 2 × 2 = 64 pixels.
    return (float)(randomBox().getX() - swingBox().getRight()) - 2.0f * kNameGap;
}

DrumPad::FittedName DrumPad::fitName(const juce::String& name, float width)
{
    auto font = PlinkrowFonts::bold(nameFontHeight);
    if (font.getStringWidthFloat(name) <= width)
        return {name, font};

    // Heights are tried from 14.5 down to 10 in half-point steps. The first height whose width
    // fits is kept.
    for (float height = nameFontHeight - kNameFontStep; height >= minimumNameFontHeight;
         height -= kNameFontStep)
    {
        font = PlinkrowFonts::bold(height);
        if (font.getStringWidthFloat(name) <= width)
            return {name, font};
    }

    font = PlinkrowFonts::bold(minimumNameFontHeight);
    auto kept = name.trimEnd();
    // Trailing spaces are trimmed after each drop, so the ellipsis never follows a space. If even
    // kEllipsis alone is too wide, kept ends empty and only kEllipsis is returned.
    while (kept.isNotEmpty() && font.getStringWidthFloat(kept + kEllipsis) > width)
        kept = kept.dropLastCharacters(1).trimEnd();
    return {kept + kEllipsis, font};
}

void DrumPad::paintName(juce::Graphics& g, juce::Colour ink)
{
    const int w = getWidth(), h = getHeight();
    const int textWidth = juce::jmax(0, w - 2 * kNameInset), textHeight = juce::jmax(0, h - 16);
    g.setColour(ink);
    const auto name = trackName.toUpperCase();
    const auto fitted = fitName(name, nameWidth());
    g.setFont(fitted.font);
    // Only an unchanged name at full height takes the drawFittedText path across the whole inset
    // box.
    if (fitted.text == name && fitted.font.getHeight() == nameFontHeight)
    {
        // Exactly as short names have always been drawn.
        g.drawFittedText(name, kNameInset, kNameTop, textWidth, textHeight,
                         juce::Justification::centred, 1, 0.0f);
        return;
    }
    // A shrunk or elided name is centred in a nameWidth-wide box and drawn without any further
    // squeezing.
    const float room = nameWidth();
    g.drawText(
        fitted.text,
        juce::Rectangle<float>(((float)w - room) / 2.0f, (float)kNameTop, room, (float)textHeight),
        juce::Justification::centred, false);
}

void DrumPad::paintNames(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int textWidth = juce::jmax(0, w - 2 * kNameInset), textHeight = juce::jmax(0, h - 16);
    // For h = 100, textHeight is 84, and the name's middle is -10 + 42 = 32.
    const float nameMiddle = (float)kNameTop + (float)textHeight / 2.0f;
    const float nameHalfHeight = nameFontHeight / 2.0f;

    // The rows the name's glyphs can reach, with room to spare.
    const auto nameRows =
        juce::Rectangle<float>(0.0f, nameMiddle - nameFontHeight, (float)w, 2.0f * nameFontHeight);
    // These rows span twice the font height around the middle, so a clip covering only the dots
    // skips choosing the name's ink.
    if (g.clipRegionIntersects(nameRows.getSmallestIntegerContainer()))
        paintName(
            g, inkOver(isSilenced ? Theme::LightText.withAlpha((juce::uint8)115) : Theme::LightText,
                       nameMiddle - nameHalfHeight, nameMiddle + nameHalfHeight));

    constexpr float noteFontHeight = 10.0f;
    const float noteMiddle = (float)kNoteTop + (float)textHeight / 2.0f;
    const auto noteRows =
        juce::Rectangle<float>(0.0f, noteMiddle - noteFontHeight, (float)w, 2.0f * noteFontHeight);
    // When the clip misses the note's rows, the note pass is skipped.
    if (!g.clipRegionIntersects(noteRows.getSmallestIntegerContainer()))
        return;
    const auto noteInk =
        isSilenced ? Theme::LightText.withAlpha((juce::uint8)76) : Theme::LightText;
    g.setColour(
        inkOver(noteInk, noteMiddle - noteFontHeight / 2.0f, noteMiddle + noteFontHeight / 2.0f));
    g.setFont(PlinkrowFonts::plain(noteFontHeight));
    g.drawText(noteName, kNameInset, kNoteTop, textWidth, textHeight, juce::Justification::centred,
               true);
}

juce::Rectangle<float> DrumPad::stepDot(int step) const
{
    constexpr float dotSize = 4.0f, spacing = 6.0f;
    // The left edge centres a 94-pixel row: on a 120-pixel pad it starts at 13. The top sits 2
    // pixels below the middle.
    const float left = (float)(getWidth() - 94) / 2.0f;
    const float top = (float)getHeight() / 2.0f + 2.0f;
    return {left + spacing * (float)step, top, dotSize, dotSize};
}

juce::Rectangle<int> DrumPad::stepDotArea(int step) const
{
    // The integer container covers fractional dot edges, and the extra pixel adds the margin
    // around them.
    return stepDot(step).getSmallestIntegerContainer().expanded(1);
}

void DrumPad::paintStepDots(juce::Graphics& g)
{
    constexpr int numDots = PlinkrowModel::kNumSteps;
    constexpr float corner = 1.0f;
    const auto empty = emptyDotColour(), onDot = onDotColour(), playDot = playDotColour();

    for (int i = 0; i < numDots; ++i)
    {
        const auto dot = stepDot(i);
        // Steps at or past trackLength get a darkened background fill and never show the play
        // colour.
        const bool inRange = i < trackLength;
        // Bit i of stepMask holds step i: a mask of 5 lights steps 0 and 2.
        const bool on = ((stepMask >> i) & 1) != 0;
        g.setColour(!inRange ? Theme::Background.darker(0.2f) : on ? onDot : empty);
        g.fillRoundedRectangle(dot, corner);
        // The play colour is painted over the on or off fill, so it shows on either.
        if (inRange && i == playStep)
        {
            g.setColour(playDot);
            g.fillRoundedRectangle(dot, corner);
        }
    }
}
