/*
 * Builds a small form with a single-line field preset to the track's name, a combo listing every
 * MIDI note, and OK and Cancel buttons laid out from the top down. OK trims the name, turns the
 * combo's selected ID back into a note number and passes both to onApply before closing. Cancel
 * only closes. Closing works by finding the enclosing CallOutBox and dismissing it, so the form
 * must be shown inside one for either button to close it.
 */
#include "TrackConfigPopup.h"

#include "model/SequencerFacts.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr int kNumNotes = PlinkrowModel::kNumMidiNotes;
constexpr int kMiddleCOctave = 4;
} // namespace

juce::String TrackConfigPopup::noteItemText(int note)
{
    // For note 36 with middle C as octave 4, 36 / 12 = 3 plus (4 - 5) gives octave 2, so the text
    // is "C2 (36)".
    return juce::MidiMessage::getMidiNoteName(note, true, true, kMiddleCOctave) + " (" +
           juce::String(note) + ")";
}

TrackConfigPopup::TrackConfigPopup(const juce::String& name, int note,
                                   std::function<void(const juce::String&, int)> callback)
{
    nameEditor.setMultiLine(false);
    nameEditor.setPasswordCharacter(0);
    for (auto* child :
         std::initializer_list<juce::Component*>{&nameEditor, &noteBox, &okButton, &cancelButton})
        addAndMakeVisible(child);

    nameEditor.setText(name, true);
    // Item IDs are the note plus one, because ComboBox keeps ID 0 for "nothing selected". Note 0
    // becomes ID 1.
    for (int i = 0; i < kNumNotes; ++i)
        noteBox.addItem(noteItemText(i), i + 1);
    // Out-of-range notes are clamped: -5 selects note 0, and 200 selects the last note. No change
    // notification is sent.
    noteBox.setSelectedId(juce::jlimit(0, kNumNotes - 1, note) + 1, juce::dontSendNotification);
    onApply = std::move(callback);

    okButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this] { dismiss(); };
    setSize(popupWidth, popupHeight);
}

TrackConfigPopup::~TrackConfigPopup() = default;

void TrackConfigPopup::resized()
{
    auto area = getLocalBounds().reduced(12);
    nameEditor.setBounds(area.removeFromTop(26));
    area.removeFromTop(8);
    noteBox.setBounds(area.removeFromTop(26));
    area.removeFromTop(10);
    auto row = area.removeFromTop(26);
    okButton.setBounds(row.removeFromRight(70));
    row.removeFromRight(6);
    cancelButton.setBounds(row.removeFromRight(70));
}

void TrackConfigPopup::apply()
{
    if (onApply)
        onApply(nameEditor.getText().trim(), noteBox.getSelectedId() - 1);
    dismiss();
}

void TrackConfigPopup::dismiss()
{
    // Outside a CallOutBox no parent is found, and nothing closes.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
