#pragma once

#include "LearnOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One track's pad: its name and note, the SW, RN, M and S boxes in the corners, and a row
    of dots showing the track's steps. Draws only what the editor writes into its fields and
    reports gestures through the callbacks; an empty callback is not called. Message thread. */
class DrumPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int boxSize = 22;
    static constexpr int boxInset = 4;
    static constexpr float nameFontHeight = 15.0f;
    static constexpr float minimumNameFontHeight = 10.0f;

    DrumPad() = default;

    std::function<void()> onSelect;
    std::function<void()> onMuteToggle;
    std::function<void()> onExclusiveMute;
    std::function<void()> onSoloToggle;
    std::function<void()> onExclusiveSolo;
    std::function<void()> onRightClick;
    juce::String trackName;
    juce::String noteName;
    bool isSelected = false;
    bool isMuted = false;
    bool isSoloed = false;
    bool isSilenced = false;
    bool isFlashing = false;
    bool swingEnabled = true;
    bool randomEnabled = true;
    std::function<void()> onSwingToggle;
    std::function<void()> onRandomToggle;
    int stepMask = 0;
    int trackLength = 16;
    int playStep = -1;
    bool showSteps = true;
    LearnOutline learnOutline;

    void paint(juce::Graphics& g) override;
    /** The area one step's dot covers, in the pad's own coordinates, with a pixel of margin:
        what to repaint when only the play dot moved. */
    juce::Rectangle<int> stepDotArea(int step) const;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }

    /** The four corner boxes, in pad pixels. */
    juce::Rectangle<int> swingBox() const;
    juce::Rectangle<int> randomBox() const;
    juce::Rectangle<int> muteBox() const;
    juce::Rectangle<int> soloBox() const;

    /** The body's colour at this height, as the gradient paints it. */
    juce::Colour bodyColourAt(float y) const;
    /** The colour a corner label is drawn in, on or off. */
    juce::Colour cornerLabelColour(juce::Rectangle<int> box, bool on) const;
    /** The colours of in-range step dots: off, on and the play step. */
    juce::Colour emptyDotColour() const;
    juce::Colour onDotColour() const;
    juce::Colour playDotColour() const;

    /** A track name as drawn: the text (elided when even the smallest font is too wide) and
        its font. */
    struct FittedName
    {
        juce::String text;
        juce::Font font;
    };
    /** Fits an upper-case name into a width: the name's own font when it fits, else the
        largest smaller font down to the minimum, else the minimum font with the end of the name
        replaced by an ellipsis. */
    static FittedName fitName(const juce::String& name, float width);
    /** The room a name has between the top corner labels. */
    float nameWidth() const;

private:
    void paintBody(juce::Graphics& g);
    void paintBoxes(juce::Graphics& g);
    void paintNames(juce::Graphics& g);
    void paintName(juce::Graphics& g, juce::Colour ink);
    void paintStepDots(juce::Graphics& g);
    juce::Rectangle<float> stepDot(int step) const;
    juce::Colour baseColour() const;
    juce::ColourGradient bodyGradient() const;
    /** An ink that reads on the body across these rows, as close to `preferred` as it can. */
    juce::Colour inkOver(juce::Colour preferred, float top, float bottom) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DrumPad)
};
