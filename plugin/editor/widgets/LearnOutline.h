#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The pulsing outline a widget draws over itself while a MIDI learn waits for a message for
    it. The editor's refresh tick sets the pulse on every tick of the wait; the widget paints the
    outline last, so that it shows over everything else. Message thread only. */
class LearnOutline
{
public:
    /** One pulse a second: bright, faint, bright. */
    static constexpr double pulsePeriodMs = 1000.0;

    /** The pulse's strength, 0 to 1, this long after the wait began: 1 at the start and every
        whole period after it, 0 half a period later. */
    static float pulseAt(double elapsedMs) noexcept;

    bool isShown() const noexcept { return shown; }
    float getPulse() const noexcept { return pulse; }
    void show(float newPulse) noexcept
    {
        shown = true;
        pulse = newPulse;
    }
    void hide() noexcept { shown = false; }

    /** Draws the outline along the inside of the area in the theme's highlight colour, more
        opaque the stronger the pulse; draws nothing when hidden. */
    void paint(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize) const;

private:
    bool shown = false;
    float pulse = 0.0f;
};
