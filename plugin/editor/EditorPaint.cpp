/*
 * Paints the parts of the editor that are not widgets: the velocity captions, two velocity meters,
 * and at the bottom right either the plugin title or a status message. Drawing uses design
 * coordinates under a scale transform that maps them onto the current window size. statusArea maps
 * the status text's design rectangle to pixels and adds a small margin.
 */
#include "PluginEditor.h"

#include "model/ParameterTable.h"
#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowFonts.h"

namespace Theme = PlinkrowColours::Theme;

namespace
{
constexpr float kCaptionFontHeight = 10.0f;
constexpr float kMeterWidth = 90.0f;
constexpr auto kMaxVelocity = (float)PlinkrowModel::kMaxMidiDataValue;

// The title scales by the design width of 940 rather than 956, as the window always has.
constexpr float kTitleDesignWidth = 940.0f;

// The status text takes the title's place at the bottom right, in design units, right of the
// step row; a few pixels more are repainted, as the title scales slightly differently.
const juce::Rectangle<int> kStatusDesignArea{690, 240, 246, 32};
constexpr int kStatusRepaintMargin = 3;
constexpr float kStatusFontHeight = 14.0f;
constexpr float kStatusMinimumHorizontalScale = 0.8f;
} // namespace

void PlinkrowAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(Theme::Background);

    {
        juce::Graphics::ScopedSaveState state(g);
        // Everything in this block is drawn at fixed design positions; scaling by width over
        // design width places them in the current window.
        g.addTransform(juce::AffineTransform::scale((float)getWidth() / (float)designWidth));
        g.setColour(Theme::Text);
        g.setFont(PlinkrowFonts::plain(kCaptionFontHeight));
        g.drawText(PlinkrowParameters::normalVelocity.name, 690, 184, 44, 12,
                   juce::Justification::centred, true);
        g.drawText(PlinkrowParameters::accentVelocity.name, 750, 184, 44, 12,
                   juce::Justification::centred, true);
        paintVelocityMeters(g);
    }

    paintTitle(g);
}

void PlinkrowAudioProcessorEditor::paintVelocityMeters(juce::Graphics& g)
{
    const struct
    {
        const char* caption;
        int value;
        int y;
        juce::Colour fill;
    } meters[] = {{"Min Out", audioProcessor.normalVelocity->get(), 190, Theme::Active},
                  {"Max Out", audioProcessor.accentVelocity->get(), 213, Theme::Accent}};

    g.setFont(PlinkrowFonts::plain(kCaptionFontHeight));
    for (const auto& meter : meters)
    {
        g.setColour(Theme::Text);
        g.drawText(meter.caption, 810, meter.y, 50, 12, juce::Justification::left, true);
        g.drawText(juce::String(meter.value), 860, meter.y, 40, 12, juce::Justification::right,
                   true);

        const float barY = (float)meter.y + 14.0f;
        g.setColour(Theme::Button);
        g.fillRoundedRectangle(810.0f, barY, kMeterWidth, 7.0f, 2.0f);
        // Bar length is proportional to velocity over the MIDI maximum: half the maximum fills 45
        // of the 90 units, and zero draws no fill at all.
        const float filled = (float)meter.value * kMeterWidth / kMaxVelocity;
        if (filled > 0.0f)
        {
            g.setColour(meter.fill);
            g.fillRoundedRectangle(810.0f, barY, filled, 7.0f, 2.0f);
        }
    }
}

void PlinkrowAudioProcessorEditor::paintTitle(juce::Graphics& g)
{
    // A status message replaces the title entirely; the title is drawn only when there is no
    // message and its typeface is loaded.
    if (statusText.isNotEmpty())
    {
        paintStatusText(g);
        return;
    }
    if (titleTypeface == nullptr)
        return;
    juce::Graphics::ScopedSaveState state(g);
    // Taking the smaller of the two scale factors keeps the title's proportions when the window is
    // stretched in one direction.
    g.addTransform(juce::AffineTransform::scale(juce::jmin(
        (float)getWidth() / kTitleDesignWidth, (float)getHeight() / (float)designHeight)));
    g.setColour(Theme::Text);
    g.setFont(PlinkrowFonts::fromTypeface(titleTypeface, 22.0f));
    g.drawText("PLINKROW", 690, 247, 210, 25, juce::Justification::bottomRight, true);
}

void PlinkrowAudioProcessorEditor::paintStatusText(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::scale((float)getWidth() / (float)designWidth));
    g.setColour(Theme::Text);
    g.setFont(PlinkrowFonts::bold(kStatusFontHeight));
    // The text stays on one line; drawFittedText may squeeze it to 80 percent width before
    // shortening it.
    g.drawFittedText(statusText, kStatusDesignArea, juce::Justification::bottomRight, 1,
                     kStatusMinimumHorizontalScale);
}

juce::Rectangle<int> PlinkrowAudioProcessorEditor::statusArea() const
{
    const float scale = (float)getWidth() / (float)designWidth;
    // At a width of 1.5 times the design width, the area {690, 240, 246, 32} becomes {1035, 360,
    // 369, 48}, and the margin of 3 grows it to {1032, 357, 375, 54}.
    return kStatusDesignArea.toFloat()
        .transformedBy(juce::AffineTransform::scale(scale))
        .getSmallestIntegerContainer()
        .expanded(kStatusRepaintMargin);
}
