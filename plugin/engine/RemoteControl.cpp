#include "PluginProcessor.h"

// Incoming MIDI is not interpreted yet: every event passes through unchanged, at its sample
// position, ahead of the sequencer's own events.
void PlinkrowAudioProcessor::routeIncomingMidi(juce::MidiBuffer&) {}
