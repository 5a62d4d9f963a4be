#include "PluginEditor.h"

#include "../engine/PluginProcessor.h"

PlinkrowAudioProcessorEditor::PlinkrowAudioProcessorEditor(PlinkrowAudioProcessor& p)
    : juce::AudioProcessorEditor(p), audioProcessor(p)
{
    setSize(designWidth, designHeight);
}

PlinkrowAudioProcessorEditor::~PlinkrowAudioProcessorEditor() = default;

void PlinkrowAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1e1e24));
    g.setColour(juce::Colours::white);
    g.setFont(28.0f);
    g.drawText(audioProcessor.getName(), getLocalBounds().removeFromTop(60),
               juce::Justification::centred);
}
