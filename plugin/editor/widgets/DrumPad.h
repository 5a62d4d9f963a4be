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

private:
    void paintBody(juce::Graphics& g);
    void paintBoxes(juce::Graphics& g);
    void paintNames(juce::Graphics& g);
    void paintStepDots(juce::Graphics& g);
    juce::Rectangle<float> stepDot(int step) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DrumPad)
};
