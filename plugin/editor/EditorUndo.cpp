/*
 * Turns the window's edits into entries of the processor's edit history and plays them back.
 * recordEdit and recordKnobEdit hand a named edit to editHistory.record; the knobs' drag callbacks
 * open and close gestures; painting strokes open a gesture of their own. knobEditKind supplies
 * each knob's name, merge key and the ids of the fields its edit touches, so recording, gestures
 * and merging all agree on one description per knob. Undo and redo come from the keys or the menu
 * items, and the views are refreshed from the processor's state only when the history reports that
 * something changed.
 */
#include "MenuIds.h"
#include "PluginEditor.h"

// Undo and redo of the window's edits: what each edit is recorded as, the knobs' gestures, the
// keys and the menu items. The history itself is the processor's (engine/EditHistory.h), so it
// outlives the window.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
namespace Fields = EditableFields;

/** The merge keys of the knobs; the division knob's key adds the pattern it edits. */
enum KnobKey : EditHistory::MergeKey
{
    // Keys start at 1, and firstDivisionKey must stay last: knobEditKind adds the pattern index to
    // it, so pattern 2 gets firstDivisionKey + 2, and no other knob's key falls inside that run.
    swingKey = 1,
    randomKey,
    gateKey,
    normalVelocityKey,
    accentVelocityKey,
    firstDivisionKey
};

// commandModifier is Cmd on macOS and Ctrl elsewhere; both Shift+Cmd+Z and Cmd+Y redo.
const juce::KeyPress undoKey{'z', juce::ModifierKeys::commandModifier, 0};
const juce::KeyPress redoKey{
    'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0};
const juce::KeyPress otherRedoKey{'y', juce::ModifierKeys::commandModifier, 0};
} // namespace

//==============================================================================
// Recording

void PlinkrowAudioProcessorEditor::recordEdit(const juce::String& name,
                                              const std::function<void()>& edit)
{
    audioProcessor.editHistory.record(name, edit);
}

void PlinkrowAudioProcessorEditor::recordKnobEdit(juce::Slider& knob,
                                                  const std::function<void()>& edit)
{
    const auto kind = knobEditKind(knob);
    // The knob's merge key goes with the edit, so the history can join it to that knob's earlier
    // change. Each pattern has its own division key, so division edits on two patterns never share
    // a key.
    audioProcessor.editHistory.record(kind.name, edit, kind.key);
}

// The slider reports a drag around each wheel turn and double-click too; only a drag by the
// mouse has a thumb being dragged. Wheel turns merge with the knob's previous change.
void PlinkrowAudioProcessorEditor::beginKnobGesture(juce::Slider& knob)
{
    const auto kind = knobEditKind(knob);
    // getThumbBeingDragged() is below 0 when no thumb is held, as for a wheel turn. Such gestures
    // take the knob's key; a real mouse drag opens with kNoMerge.
    const bool mouseDrag = knob.getThumbBeingDragged() >= 0;
    audioProcessor.editHistory.beginGesture(kind.name, mouseDrag ? EditHistory::kNoMerge : kind.key,
                                            kind.fields);
}

void PlinkrowAudioProcessorEditor::setUpKnobGestures()
{
    for (auto* knob : std::initializer_list<juce::Slider*>{&swingKnob, &randomKnob, &gateKnob,
                                                           &normalVelocityKnob, &accentVelocityKnob,
                                                           &divisionKnob})
    {
        // The lambda captures the knob pointer, so one beginKnobGesture serves all six knobs. The
        // destructor clears these callbacks before it ends any open gesture.
        knob->onDragStart = [this, knob] { beginKnobGesture(*knob); };
        knob->onDragEnd = [this] { audioProcessor.editHistory.endGesture(); };
    }
}

PlinkrowAudioProcessorEditor::KnobEditKind
PlinkrowAudioProcessorEditor::knobEditKind(const juce::Slider& knob) const
{
    using Fields::ofGlobal;
    // Both velocity knobs name both velocity fields, so either knob's gesture covers the pair.
    const std::vector<int> velocities{ofGlobal(Fields::normalVelocity),
                                      ofGlobal(Fields::accentVelocity)};
    if (&knob == &swingKnob)
        return {"Swing", swingKey, {ofGlobal(Fields::swing)}};
    if (&knob == &randomKnob)
        return {"Random", randomKey, {ofGlobal(Fields::randomness)}};
    if (&knob == &gateKnob)
        return {"Gate", gateKey, {ofGlobal(Fields::gate)}};
    if (&knob == &normalVelocityKnob)
        return {"Normal velocity", normalVelocityKey, velocities};
    if (&knob == &accentVelocityKnob)
        return {"Accent velocity", accentVelocityKey, velocities};

    // The division knob edits whichever pattern is selected. Only the value is needed, so a
    // relaxed load is enough. An invalid index gets no merge key and an empty field list.
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (!PlinkrowModel::isValidPattern(pattern))
        return {"Division", EditHistory::kNoMerge, {}};
    return {"Division",
            firstDivisionKey + pattern,
            {Fields::ofPattern(pattern, Fields::divisionOfPattern)}};
}

void PlinkrowAudioProcessorEditor::beginStrokeGesture(int pattern, int track, bool accents)
{
    std::vector<int> fields;
    // For an out-of-range pattern or track the field list stays empty, but the gesture still opens
    // under its name.
    if (PlinkrowModel::isValidPattern(pattern) && PlinkrowModel::isValidTrack(track))
        fields.push_back(Fields::ofPattern(
            pattern, accents ? Fields::accentsOfTrack : Fields::stepsOfTrack, track));
    audioProcessor.editHistory.beginGesture(accents ? "Paint accents" : "Paint steps",
                                            EditHistory::kNoMerge, std::move(fields));
}

juce::String PlinkrowAudioProcessorEditor::trackLabel(int track) const
{
    if (!PlinkrowModel::isValidTrack(track))
        return {};
    const auto& name = audioProcessor.instanceConfig.padNames[(size_t)track];
    // A blank configured pad name falls back to the one-based number, so track 0 reads "track 1".
    return name.isNotEmpty() ? name : "track " + juce::String(track + 1);
}

//==============================================================================
// Undo and redo

void PlinkrowAudioProcessorEditor::undoLastEdit()
{
    // undo() returns false when there is nothing to undo, so the views are refreshed only after a
    // real change.
    if (audioProcessor.editHistory.undo())
        refreshAllEditableViews();
}

void PlinkrowAudioProcessorEditor::redoLastEdit()
{
    if (audioProcessor.editHistory.redo())
        refreshAllEditableViews();
}

void PlinkrowAudioProcessorEditor::refreshAllEditableViews()
{
    refreshPads();
    refreshSteps();
    refreshPatternControls();
    refreshDivisionControls();
    refreshSwingControls();
    refreshRandomControls();
    refreshGateControls();
    // The velocity knobs are reset, and the whole window repainted, only when a knob differs from
    // its parameter, for example a knob at 100 against a restored 90. Unchanged values cost no
    // repaint.
    if (normalVelocityKnob.getValue() != (double)audioProcessor.normalVelocity->get() ||
        accentVelocityKnob.getValue() != (double)audioProcessor.accentVelocity->get())
    {
        setVelocityKnobs();
        repaint(); // the velocity meters are the window's own painting
    }
}

void PlinkrowAudioProcessorEditor::addUndoAndRedoItems(juce::PopupMenu& menu)
{
    const auto& history = audioProcessor.editHistory;
    // When the history is empty on that side, the item reads just "Undo" or "Redo" and is
    // disabled. Otherwise the history's name is appended, as in "Undo Swing".
    menu.addItem(ConfigMenuId::undo,
                 history.canUndo() ? "Undo " + history.getUndoName() : juce::String("Undo"),
                 history.canUndo());
    menu.addItem(ConfigMenuId::redo,
                 history.canRedo() ? "Redo " + history.getRedoName() : juce::String("Redo"),
                 history.canRedo());
}

bool PlinkrowAudioProcessorEditor::undoOrRedoOnKey(const juce::KeyPress& key)
{
    // True means the key was used, so keyPressed stops there. Any other key returns false and
    // travels on.
    if (key == undoKey)
    {
        undoLastEdit();
        return true;
    }
    if (key == redoKey || key == otherRedoKey)
    {
        redoLastEdit();
        return true;
    }
    return false;
}
