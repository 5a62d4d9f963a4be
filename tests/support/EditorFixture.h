#pragma once

#include "BlockRunner.h"
#include "UserFilesFixture.h"

#include "editor/PluginEditor.h"
#include "theme/PlinkrowColours.h"

#include <gtest/gtest.h>

namespace plinkrow::test
{
/** A synthetic mouse event on a component, at a position in its own coordinates. */
inline juce::MouseEvent mouseEventOn(juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                            &component, &component, now, position, now, clicks, false);
}

inline juce::ModifierKeys buttons(int flags)
{
    return juce::ModifierKeys(flags);
}

/** Renders a component (and its children) into an image at its own size. */
inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

/** A processor and an editor on it, in a user folder of their own; the theme roles start from
    their built-in values. Settings may be prepared before `openEditor`. */
class EditorFixture : public UserFilesFixture
{
protected:
    EditorFixture() { PlinkrowColours::Theme::restoreBuiltInColours(); }
    ~EditorFixture() override
    {
        editor.reset();
        PlinkrowColours::Theme::restoreBuiltInColours();
    }

    PlinkrowAudioProcessorEditor& openEditor()
    {
        if (processor == nullptr)
            processor = std::make_unique<PlinkrowAudioProcessor>();
        editor = std::make_unique<PlinkrowAudioProcessorEditor>(*processor);
        return *editor;
    }

    void closeEditor() { editor.reset(); }

public:
    /** Runs one refresh tick of the editor by hand. */
    void tick() { editor->refreshTick(); }

    std::unique_ptr<PlinkrowAudioProcessor> processor;
    std::unique_ptr<PlinkrowAudioProcessorEditor> editor;
};
} // namespace plinkrow::test
