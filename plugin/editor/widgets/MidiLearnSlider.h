#pragma once

#include "LearnOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A knob whose popup-menu click opens the editor's MIDI learn menu instead of the slider's
    own popup or a drag. Message thread only. */
class MidiLearnSlider : public juce::Slider
{
public:
    MidiLearnSlider() = default;

    std::function<void()> onRightClick;
    LearnOutline learnOutline;

    /** The knob, then a round learn outline over it. */
    void paint(juce::Graphics& g) override
    {
        juce::Slider::paint(g);
        const auto bounds = getLocalBounds().toFloat();
        learnOutline.paint(g, bounds, juce::jmin(bounds.getWidth(), bounds.getHeight()) * 0.5f);
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        menuGesture = e.mods.isPopupMenu();
        if (!menuGesture)
        {
            juce::Slider::mouseDown(e);
            return;
        }
        if (onRightClick)
            onRightClick();
    }

    // The rest of a menu gesture must not move the knob.
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (!menuGesture)
            juce::Slider::mouseDrag(e);
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (!menuGesture)
            juce::Slider::mouseUp(e);
        menuGesture = false;
    }

private:
    bool menuGesture = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiLearnSlider)
};
