/*
 * Supplies the window's look on top of LookAndFeel_V4. applyTheme copies theme roles into the
 * framework colour table, while the font and draw overrides read the roles each time they run.
 * Alert boxes get this look only when opened for a component. drawAlertBox paints the panel, the
 * frame, an icon with its mark cut out, and then the text. Alert text, outline and icon colours go
 * through PlinkrowContrast::readableInk, so they read on the popup background. releaseAlertWindows
 * undoes createAlertWindow's setLookAndFeel for boxes still open.
 */
#include "PlinkrowLookAndFeel.h"

#include "PlinkrowColours.h"
#include "PlinkrowContrast.h"
#include "PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
// The framework leaves this much room left of an alert's text for the icon.
constexpr float kAlertIconSpace = 80.0f;
constexpr float kAlertIconInset = 16.0f;
constexpr float kAlertIconSize = 52.0f;
constexpr float kAlertTextTop = 30.0f;
constexpr float kAlertCorner = 4.0f;
constexpr float kAlertFrameThickness = 2.0f;
constexpr float kAlertIconCorner = 4.0f;
} // namespace

PlinkrowLookAndFeel::PlinkrowLookAndFeel()
{
    // Fills the colour table at once, so components made before any theme load already get the
    // current roles.
    applyTheme();
}

PlinkrowLookAndFeel::~PlinkrowLookAndFeel() = default;

void PlinkrowLookAndFeel::applyTheme()
{
    // The table holds copies, so a role changed later shows under these ids only after applyTheme
    // runs again.
    setColour(juce::TextButton::buttonColourId, Theme::Button);
    setColour(juce::TextButton::buttonOnColourId, Theme::Highlight);
    setColour(juce::TextButton::textColourOffId, Theme::LightText);
    setColour(juce::TextButton::textColourOnId, Theme::LightText);
    setColour(juce::Label::textColourId, Theme::Text);
    setColour(juce::Slider::thumbColourId, Theme::PlaybackIndicator);
    setColour(juce::Slider::rotarySliderFillColourId, Theme::PlaybackIndicator);
    setColour(juce::Slider::rotarySliderOutlineColourId, Theme::Button);
    setColour(juce::PopupMenu::backgroundColourId, Theme::Button);
    setColour(juce::PopupMenu::textColourId, Theme::LightText);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Theme::Active);
    setColour(juce::PopupMenu::highlightedTextColourId, Theme::DarkText);
    setColour(juce::AlertWindow::backgroundColourId, Theme::PopupBackground);
    // Alert text and outline are mixed, where needed, until they reach the contrast minimum on the
    // popup background, whatever the theme sets.
    setColour(juce::AlertWindow::textColourId,
              PlinkrowContrast::readableInk(Theme::LightText, {Theme::PopupBackground}));
    setColour(juce::AlertWindow::outlineColourId,
              PlinkrowContrast::readableInk(Theme::Highlight, {Theme::PopupBackground}));
}

juce::Font PlinkrowLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped at 14: a 24-pixel button gets 12 and a 36-pixel one gets 14.
    return PlinkrowFonts::plain(juce::jmin((float)buttonHeight * 0.5f, 14.0f));
}

juce::Font PlinkrowLookAndFeel::getPopupMenuFont()
{
    return PlinkrowFonts::styled(14.0f, "Regular");
}

void PlinkrowLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosition, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    constexpr float trackThickness = 3.0f;
    const float cx = (float)x + (float)width * 0.5f;
    const float cy = (float)y + (float)height * 0.5f;
    // Leaves 7 pixels inside the smaller side for the 3-pixel track. A 60 by 60 slider gets radius
    // 23, a knob body of radius 15 and a pointer 9.75 long.
    const float radius = (float)juce::jmin(width, height) * 0.5f - 7.0f;
    const juce::PathStrokeType stroke(trackThickness, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
    g.setColour(Theme::Button.withAlpha(0.35f));
    g.strokePath(track, stroke);

    const float angle = startAngle + sliderPosition * (endAngle - startAngle);
    juce::Path value;
    value.addCentredArc(cx, cy, radius, radius, 0.0f, startAngle, angle, true);
    g.setColour(Theme::PlaybackIndicator);
    g.strokePath(value, stroke);

    const float knob = radius - 8.0f;
    const float hover = slider.isMouseOver(false) ? 0.08f : 0.0f;
    const juce::Rectangle<float> body(cx - knob, cy - knob, knob * 2.0f, knob * 2.0f);
    g.setGradientFill(juce::ColourGradient(Theme::KnobBodyTop.brighter(0.12f + hover), cx - knob,
                                           cy - knob, Theme::KnobBodyBottom.brighter(hover),
                                           cx - knob, cy + knob, false));
    g.fillEllipse(body);
    g.setColour(Theme::LightText.withAlpha(0.15f));
    g.drawEllipse(body, 1.0f);

    const float pointerLength = 0.65f * knob;
    // Sine for x and minus cosine for y put angle 0 straight up, with larger angles clockwise as
    // in the arcs. The pointer covers the outer 45% of its length.
    const float sine = std::sin(angle), cosine = std::cos(angle);
    g.setColour(Theme::LightText);
    g.drawLine(cx + 0.55f * pointerLength * sine, cy - 0.55f * pointerLength * cosine,
               cx + pointerLength * sine, cy - pointerLength * cosine, 3.0f);
}

void PlinkrowLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width,
                                      int height)
{
    g.fillAll(Theme::Button);
    g.setColour(Theme::Text);
    // A one-pixel frame in the Text role. The text gets 8 pixels left and right and 4 above and
    // below, and wraps to at most three lines.
    g.drawRect(0, 0, width, height, 1);
    g.setColour(Theme::LightText);
    g.setFont(PlinkrowFonts::plain(13.0f));
    g.drawFittedText(text, 8, 4, width - 16, height - 8, juce::Justification::centredLeft, 3);
}

juce::AlertWindow* PlinkrowLookAndFeel::createAlertWindow(
    const juce::String& title, const juce::String& message, const juce::String& button1,
    const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
    int numButtons, juce::Component* associated)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3,
                                                          iconType, numButtons, associated);
    // An alert with no associated component is not given this look here.
    if (associated != nullptr)
        alert->setLookAndFeel(this);
    return alert;
}

void PlinkrowLookAndFeel::releaseAlertWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    // Walks the desktop's top-level components from the end and resets only alert boxes whose look
    // is this object.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            if (&alert->getLookAndFeel() == this)
                alert->setLookAndFeel(nullptr);
}

juce::Rectangle<float> PlinkrowLookAndFeel::alertIconArea()
{
    // A 52-pixel square at x 16, y 30. Its right edge at 68 stays inside the 80 pixels the text
    // moves right when there is an icon.
    return {kAlertIconInset, kAlertTextTop, kAlertIconSize, kAlertIconSize};
}

void PlinkrowLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                       const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, kAlertCorner);
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    // The frame is drawn half its thickness in, so the whole 2-pixel stroke lies inside the box.
    g.drawRoundedRectangle(bounds.reduced(kAlertFrameThickness / 2.0f), kAlertCorner,
                           kAlertFrameThickness);

    float textLeft = kAlertIconInset;
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = alertIconArea();
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;
        if (warning)
        {
            icon.addTriangle(area.getCentreX(), area.getY(), area.getRight(), area.getBottom(),
                             area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners(kAlertIconCorner);
        }
        else
        {
            icon.addEllipse(area);
        }
        // Icon types other than warning and info, such as a question, fall through to "?".
        const auto character = warning                                                      ? "!"
                               : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i"
                                                                                            : "?";
        // The mark is cut out of the shape, low enough to sit in the triangle's wide part.
        const auto markArea = warning ? area.withTrimmedTop(area.getHeight() * 0.3f) : area;
        juce::GlyphArrangement glyphs;
        // With the 52-pixel icon, the warning's mark area loses 15.6 pixels at the top. Its glyph
        // is therefore about 27 pixels high, against 39 in the circle.
        glyphs.addFittedText(PlinkrowFonts::bold(markArea.getHeight() * 0.75f), character,
                             markArea.getX(), markArea.getY(), markArea.getWidth(),
                             markArea.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath(icon);
        // Even-odd filling leaves the glyph outlines where they overlap the shape unfilled, which
        // cuts the mark out of it.
        icon.setUsingNonZeroWinding(false);

        const auto background = alert.findColour(juce::AlertWindow::backgroundColourId);
        g.setColour(PlinkrowContrast::readableInk(warning ? Theme::Warning : Theme::Highlight,
                                                  {background}));
        g.fillPath(icon);
        textLeft = kAlertIconSpace;
    }

    // The button height plus 20 pixels is kept clear at the bottom. The textArea argument is not
    // used; the text's rectangle is built here.
    const float buttonSpace = (float)getAlertWindowButtonHeight() + 20.0f;
    textLayout.draw(g, juce::Rectangle<float>(textLeft, kAlertTextTop, bounds.getWidth() - textLeft,
                                              bounds.getHeight() - kAlertTextTop - buttonSpace));
}
