#include "PluginEditor.h"

// The context menus of the pattern, step, knob, track and configuration controls. They are not
// built yet: the gestures that open them do nothing for now.

void PlinkrowAudioProcessorEditor::showPatternContextMenu(int) {}
void PlinkrowAudioProcessorEditor::showStepContextMenu(int) {}
void PlinkrowAudioProcessorEditor::showKnobMidiContextMenu(juce::Component&, MidiAction) {}
void PlinkrowAudioProcessorEditor::pastePatternFromClipboard(int) {}
void PlinkrowAudioProcessorEditor::showTrackContextMenu(int) {}
void PlinkrowAudioProcessorEditor::showTrackConfigMenu(int) {}
void PlinkrowAudioProcessorEditor::showConfigContextMenu() {}
