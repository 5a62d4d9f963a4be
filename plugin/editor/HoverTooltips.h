#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The window's tooltips, there only while the mouse is over the window. A tooltip window polls
    the mouse about eight times a second, and makes the framework poll it ten times a second
    more, even when the mouse is far away; an idle window left open in a host should cost
    nothing. Message thread only. */
class HoverTooltips : public juce::MouseListener
{
public:
    /** Message thread. `owner` must outlive this object. */
    HoverTooltips(juce::Component& owner, int delayMs) : window(owner), delay(delayMs)
    {
        window.addMouseListener(this, true);
    }

    ~HoverTooltips() override { window.removeMouseListener(this); }

    /** Message thread. True while tooltips can show. */
    bool isActive() const { return tooltips != nullptr; }

    void mouseEnter(const juce::MouseEvent&) override
    {
        if (tooltips == nullptr)
            tooltips = std::make_unique<juce::TooltipWindow>(&window, delay);
    }

    void mouseExit(const juce::MouseEvent&) override
    {
        // Later, not here: the component the mouse left may be the tooltip itself.
        juce::MessageManager::callAsync(
            [self = juce::WeakReference<HoverTooltips>(this)]
            {
                if (auto* hover = self.get())
                    if (!hover->window.isMouseOver(true))
                        hover->tooltips = nullptr;
            });
    }

private:
    juce::Component& window;
    const int delay;
    std::unique_ptr<juce::TooltipWindow> tooltips;

    JUCE_DECLARE_WEAK_REFERENCEABLE(HoverTooltips)
    JUCE_DECLARE_NON_COPYABLE(HoverTooltips)
};
