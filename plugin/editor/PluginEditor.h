#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PlinkrowAudioProcessor;

/** The plug-in window. Message thread only.

    For now a plain panel of the window's design size with the product's title. */
class PlinkrowAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 956;
    static constexpr int designHeight = 290;

    explicit PlinkrowAudioProcessorEditor(PlinkrowAudioProcessor& processor);
    ~PlinkrowAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;

private:
    PlinkrowAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowAudioProcessorEditor)
};
