#include "PluginProcessor.h"

// The saved-state document is not written yet: an instance saves nothing and ignores what it
// is given, so a host never restores a half-understood state.
void PlinkrowAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void PlinkrowAudioProcessor::setStateInformation(const void*, int) {}
