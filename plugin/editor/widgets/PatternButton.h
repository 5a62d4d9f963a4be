#pragma once

#include "LearnOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One pattern slot, "01" to "16": selected, playing, queued and has-steps looks. Reports
    left and right button releases. Message thread only. */
class PatternButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    PatternButton() = default;

    int index = 0;
    bool hasSteps = false;
    bool isSelected = false;
    bool isPlaying = false;
    bool isQueued = false;
    LearnOutline learnOutline;
    std::function<void(int pattern)> onClick;
    std::function<void(int pattern)> onRightClick;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PatternButton)
};
