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

private:
    void paintFace(juce::Graphics& g, bool isMouseOverButton);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StepButton)
};
