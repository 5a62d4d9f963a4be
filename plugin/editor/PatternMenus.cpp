/*
 * Builds the right-click menus of the pattern buttons, the step buttons and the knobs, then acts
 * on the chosen id. Each show function builds its menu, anchors it to the clicked widget through
 * showMenu, and binds the pattern, step or MIDI action into the result handler. Pattern edits such
 * as paste, duplicate and clear run inside recordEdit, so each becomes one undoable history entry.
 * A paste over a non-empty pattern, and every clear, first waits for confirmThen. The clipboard
 * belongs to the editor: patternClipboard can be pasted only once a copy has set
 * hasPatternClipboard.
 */
#include "MenuIds.h"
#include "PluginEditor.h"

// The pattern, step and knob menus and the pattern clipboard. What every menu shares is in
// MenuPlumbing.cpp; the pattern edits themselves are ModelOperations.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

//==============================================================================
// Pattern menu

void PlinkrowAudioProcessorEditor::showPatternContextMenu(int pattern)
{
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    showMenu(buildPatternMenu(pattern), patternButtons[(size_t)pattern],
             [pattern](PlinkrowAudioProcessorEditor& editor, int id)
             { editor.handlePatternMenuResult(id, pattern); });
}

juce::PopupMenu PlinkrowAudioProcessorEditor::buildPatternMenu(int pattern)
{
    using ModelOperations::isEmpty;
    // Copy, Duplicate and Clear need steps to act on. Duplicate also needs some other empty
    // pattern, because duplicateIntoNextEmpty writes into an empty one.
    const bool hasSteps = !isEmpty(audioProcessor.patterns[(size_t)pattern]);
    bool anotherIsEmpty = false;
    // Every pattern except this one is checked; once an empty one is found, the || skips the
    // remaining isEmpty calls.
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
        anotherIsEmpty =
            anotherIsEmpty || (p != pattern && isEmpty(audioProcessor.patterns[(size_t)p]));

    juce::PopupMenu menu;
    menu.setLookAndFeel(&plinkrowLookAndFeel);
    menu.addItem(PatternMenuId::copy, "Copy", hasSteps);
    // Paste is offered whenever something has been copied, including into the pattern it came
    // from.
    menu.addItem(PatternMenuId::paste, "Paste", hasPatternClipboard);
    menu.addItem(PatternMenuId::duplicate, "Duplicate", hasSteps && anotherIsEmpty);
    menu.addSeparator();
    menu.addItem(PatternMenuId::clear, "Clear", hasSteps);
    menu.addSeparator();
    menu.addItem(PatternMenuId::learn, "MIDI Learn", true);
    // Enabled only when a SelectPattern binding exists for this pattern.
    menu.addItem(PatternMenuId::clearBinding, "Clear MIDI Binding",
                 hasBindingFor(MidiAction::SelectPattern, pattern));
    return menu;
}

void PlinkrowAudioProcessorEditor::handlePatternMenuResult(int id, int pattern)
{
    // The pattern indexes the patterns array below, so it is checked here as well as in
    // showPatternContextMenu.
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    // One-based for the user: pattern 0 appears as "Pattern 1" in the dialogs.
    const juce::String number(pattern + 1);

    switch (id)
    {
    case PatternMenuId::copy:
        copyPattern(pattern);
        break;
    case PatternMenuId::paste:
        // An empty target is pasted at once. Otherwise the paste waits for the confirmation's
        // Paste button and runs later, after the dialog's async result.
        if (ModelOperations::isEmpty(audioProcessor.patterns[(size_t)pattern]))
            pastePatternFromClipboard(pattern);
        else
            confirmThen("Overwrite Pattern?", "Replace the contents of Pattern " + number + "?",
                        "Paste", [this, pattern] { pastePatternFromClipboard(pattern); });
        break;
    case PatternMenuId::duplicate:
        duplicatePattern(pattern);
        break;
    case PatternMenuId::clear:
        // Clear always asks. The menu enables it only when the pattern has steps, so there is
        // always something to lose.
        confirmThen("Clear Pattern?", "Remove all steps and accents from Pattern " + number + "?",
                    "Clear", [this, pattern] { clearPattern(pattern); });
        break;
    case PatternMenuId::learn:
        startMidiLearn(MidiAction::SelectPattern, pattern);
        break;
    case PatternMenuId::clearBinding:
        audioProcessor.removeMidiBinding(MidiAction::SelectPattern, pattern);
        // Removing a pattern binding also refreshes the pattern buttons' MIDI tooltips.
        refreshPatternMidiTooltips();
        break;
    default:
        break;
    }
}

void PlinkrowAudioProcessorEditor::copyPattern(int pattern)
{
    patternClipboard = ModelOperations::recordOf(audioProcessor.patterns[(size_t)pattern]);
    // This flag enables Paste in buildPatternMenu and is checked again by
    // pastePatternFromClipboard.
    hasPatternClipboard = true;
}

void PlinkrowAudioProcessorEditor::pastePatternFromClipboard(int pattern)
{
    // The paste can run from a confirmation's callback, so the clipboard and index are checked
    // again here; if either fails, nothing is recorded.
    if (!hasPatternClipboard || !PlinkrowModel::isValidPattern(pattern))
        return;
    // The lambda captures by reference and runs inside record, so the history sees the change it
    // makes; the label names the pattern one-based.
    recordEdit("Paste pattern " + juce::String(pattern + 1),
               [&] {
                   ModelOperations::copyFromRecord(patternClipboard,
                                                   audioProcessor.patterns[(size_t)pattern]);
               });

    // Division is refreshed as well, since divisionOfPattern belongs to each pattern and the
    // pasted record can change it. The step row is redrawn only when the pasted pattern is the
    // selected one.
    refreshPatternControls();
    refreshDivisionControls();
    if (pattern == audioProcessor.selectedPattern.load(relaxed))
        refreshSteps();
}

void PlinkrowAudioProcessorEditor::duplicatePattern(int pattern)
{
    // written starts at -1 and takes whatever index duplicateIntoNextEmpty returns. That target
    // pattern, not the source, is the one whose step row may need redrawing.
    int written = -1;
    recordEdit(
        "Duplicate pattern " + juce::String(pattern + 1), [&]
        { written = ModelOperations::duplicateIntoNextEmpty(audioProcessor.patterns, pattern); });
    refreshAfterPatternEdit(written);
}

void PlinkrowAudioProcessorEditor::clearPattern(int pattern)
{
    // Recorded like the other pattern edits, so a confirmed clear can still be undone.
    recordEdit("Clear pattern " + juce::String(pattern + 1),
               [&] { ModelOperations::clear(audioProcessor.patterns[(size_t)pattern]); });
    refreshAfterPatternEdit(pattern);
}

//==============================================================================
// Step menu

void PlinkrowAudioProcessorEditor::showStepContextMenu(int step)
{
    if (!PlinkrowModel::isValidStep(step))
        return;
    showMenu(buildStepMenu(step), stepButtons[(size_t)step],
             [step](PlinkrowAudioProcessorEditor& editor, int id)
             { editor.handleStepMenuResult(id, step); });
}

juce::PopupMenu PlinkrowAudioProcessorEditor::buildStepMenu(int step)
{
    // Two submenus: the MIDI Learn entries are always enabled, while the Clear entries are enabled
    // only where this step has a binding for that action.
    juce::PopupMenu learn, clear, menu;
    for (auto* m : {&learn, &clear, &menu})
        m->setLookAndFeel(&plinkrowLookAndFeel);
    learn.addItem(StepMenuId::learnStep, "Toggle Step", true);
    learn.addItem(StepMenuId::learnAccent, "Toggle Accent", true);
    clear.addItem(StepMenuId::clearStep, "Toggle Step",
                  hasBindingFor(MidiAction::ToggleStep, step));
    clear.addItem(StepMenuId::clearAccent, "Toggle Accent",
                  hasBindingFor(MidiAction::ToggleAccent, step));
    menu.addSubMenu("MIDI Learn", learn);
    menu.addSubMenu("Clear MIDI Binding", clear);
    return menu;
}

void PlinkrowAudioProcessorEditor::handleStepMenuResult(int id, int step)
{
    // Removing a step binding refreshes nothing here, unlike the pattern menu, which refreshes
    // tooltips.
    switch (id)
    {
    case StepMenuId::learnStep:
        startMidiLearn(MidiAction::ToggleStep, step);
        break;
    case StepMenuId::learnAccent:
        startMidiLearn(MidiAction::ToggleAccent, step);
        break;
    case StepMenuId::clearStep:
        audioProcessor.removeMidiBinding(MidiAction::ToggleStep, step);
        break;
    case StepMenuId::clearAccent:
        audioProcessor.removeMidiBinding(MidiAction::ToggleAccent, step);
        break;
    default:
        break;
    }
}

//==============================================================================
// Knob menu

void PlinkrowAudioProcessorEditor::showKnobMidiContextMenu(juce::Slider& knob, MidiAction action)
{
    showMenu(buildKnobMenu(action), knob,
             [action](PlinkrowAudioProcessorEditor& editor, int id)
             { editor.handleKnobMenuResult(id, action); });
}

juce::PopupMenu PlinkrowAudioProcessorEditor::buildKnobMenu(MidiAction action)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&plinkrowLookAndFeel);
    menu.addItem(KnobMenuId::learn, "MIDI Learn", true);
    // Knob actions always use target 0, in learn and clear alike, which matches learnWidgetFor: it
    // picks a knob by action alone.
    menu.addItem(KnobMenuId::clearBinding, "Clear MIDI Binding", hasBindingFor(action, 0));
    return menu;
}

void PlinkrowAudioProcessorEditor::handleKnobMenuResult(int id, MidiAction action)
{
    // Any other id does nothing.
    if (id == KnobMenuId::learn)
        startMidiLearn(action, 0);
    else if (id == KnobMenuId::clearBinding)
        audioProcessor.removeMidiBinding(action, 0);
}
