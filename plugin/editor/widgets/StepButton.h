#pragma once

#include "LearnOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One step of the selected track. Its toggle state means the step is on; it never toggles
    itself but reports presses, drags and releases so the editor can paint strokes across the
    row. Message thread only. */
class StepButton : public juce::TextButton
{
public:
    static constexpr float numberFontHeight = 11.0f;
    // The accent mark: a bar across the top of the button, in design units.
    static constexpr float accentBarInset = 5.0f;
    static constexpr float accentBarTop = 5.0f;
    static constexpr float accentBarThickness = 4.0f;

    StepButton() = default;

    std::function<void(int step, bool rightButton)> onStepPressed;
    std::function<void(const juce::MouseEvent&)> onStepDragged;
    std::function<void()> onStepReleased;
    std::function<void(int step)> onRightClick;
    std::function<void(int step)> onSetLastStep;
    int index = 0;
    bool isAccent = false;
    bool isPlayhead = false;
    bool isInRange = true;
    LearnOutline learnOutline;

    void paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    /** Where the accent bar is drawn. */
    juce::Rectangle<float> accentBar() const;
    /** Where the step number's glyphs lie, roughly: what its ink must read against. */
    juce::Rectangle<float> numberArea() const;
    /** The colours a step outside the track length is drawn in. */
    static juce::Colour outOfRangeBackground();
    static juce::Colour outOfRangeNumberColour();
    /** The number's and the accent bar's colours in the button's current state. */
    juce::Colour numberColour(bool isMouseOverButton = false) const;
    juce::Colour accentColour(bool isMouseOverButton = false) const;

private:
    void paintFace(juce::Graphics& g, bool isMouseOverButton);
    juce::ColourGradient bodyGradient(bool isMouseOverButton) const;
    juce::Colour inkOver(juce::Colour preferred, juce::Rectangle<float> area,
                         bool isMouseOverButton) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StepButton)
};
