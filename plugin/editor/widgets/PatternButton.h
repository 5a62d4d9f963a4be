#pragma once

#include "LearnOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One pattern slot, "01" to "16": selected, playing, queued and has-steps looks. Reports
    left and right button releases, and a left-button drag that goes further than
    kDragOutDistance (the release that ends such a drag is no click). Message thread only. */
class PatternButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    PatternButton() = default;

    /** How far, in the button's own pixels, the mouse moves before a press becomes a drag. */
    static constexpr int kDragOutDistance = 6;

    int index = 0;
    bool hasSteps = false;
    bool isSelected = false;
    bool isPlaying = false;
    bool isQueued = false;
    LearnOutline learnOutline;
    std::function<void(int pattern)> onClick;
    std::function<void(int pattern)> onRightClick;
    /** Called once per press, while the mouse is still down, as the drag starts. */
    std::function<void(int pattern)> onDragOut;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override { draggedOut = false; }
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }

private:
    bool draggedOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatternButton)
};
