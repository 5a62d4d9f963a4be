#include "PluginProcessor.h"
#include "editor/PluginEditor.h"

// The only place where the engine knows about the editor.
juce::AudioProcessorEditor* PlinkrowAudioProcessor::createEditor()
{
    return new PlinkrowAudioProcessorEditor(*this);
}
