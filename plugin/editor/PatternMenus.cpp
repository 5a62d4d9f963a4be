#include "PluginEditor.h"

// The pattern, step and knob menus, the pattern clipboard, and what every menu shares: how a
// menu is shown, how a confirmation is asked, and how a MIDI learn is started.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

namespace PatternMenuId
{
constexpr int copy = 1, paste = 2, duplicate = 3, clear = 4, learn = 10, clearBinding = 11;
}

namespace StepMenuId
{
constexpr int learnStep = 1, learnAccent = 2, clearStep = 3, clearAccent = 4;
}

namespace KnobMenuId
{
constexpr int learn = 1, clearBinding = 2;
}

bool isEmpty(const Pattern& pattern)
{
    for (const auto& steps : pattern.steps)
        if (steps.load(relaxed) != 0)
            return false;
    return true;
}
} // namespace

//==============================================================================
// Shared

void PlinkrowAudioProcessorEditor::showMenu(
    juce::PopupMenu menu, juce::Component& anchor,
    std::function<void(PlinkrowAudioProcessorEditor&, int)> handler)
{
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&anchor),
                       [safeThis = SafePointer<PlinkrowAudioProcessorEditor>(this),
                        handler = std::move(handler)](int result)
                       {
                           if (safeThis != nullptr && result != 0)
                               handler(*safeThis, result);
                       });
}

// The last button ("Paste", "Clear") reports 0, "Cancel" reports 1.
void PlinkrowAudioProcessorEditor::confirmThen(const juce::String& title,
                                               const juce::String& message,
                                               const juce::String& confirmLabel,
                                               std::function<void()> onConfirm)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                             .withTitle(title)
                             .withMessage(message)
                             .withButton("Cancel")
                             .withButton(confirmLabel);
    juce::AlertWindow::showAsync(options,
                                 [safeThis = SafePointer<PlinkrowAudioProcessorEditor>(this),
                                  onConfirm = std::move(onConfirm)](int result)
                                 {
                                     if (safeThis != nullptr && result == 0)
                                         onConfirm();
                                 });
}

void PlinkrowAudioProcessorEditor::startMidiLearn(MidiAction action, int target)
{
    audioProcessor.learnedMessage.store(0);
    audioProcessor.learnRequest.store(MidiLearn::makeRequest(action, target));
}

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
    const bool hasSteps = !isEmpty(audioProcessor.patterns[(size_t)pattern]);
    bool anotherIsEmpty = false;
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
        anotherIsEmpty =
            anotherIsEmpty || (p != pattern && isEmpty(audioProcessor.patterns[(size_t)p]));

    juce::PopupMenu menu;
    menu.setLookAndFeel(&plinkrowLookAndFeel);
    menu.addItem(PatternMenuId::copy, "Copy", hasSteps);
    menu.addItem(PatternMenuId::paste, "Paste", hasPatternClipboard);
    menu.addItem(PatternMenuId::duplicate, "Duplicate", hasSteps && anotherIsEmpty);
    menu.addSeparator();
    menu.addItem(PatternMenuId::clear, "Clear", hasSteps);
    menu.addSeparator();
    menu.addItem(PatternMenuId::learn, "MIDI Learn", true);
    menu.addItem(PatternMenuId::clearBinding, "Clear MIDI Binding",
                 hasBindingFor(MidiAction::SelectPattern, pattern));
    return menu;
}

void PlinkrowAudioProcessorEditor::handlePatternMenuResult(int id, int pattern)
{
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    const juce::String number(pattern + 1);

    switch (id)
    {
    case PatternMenuId::copy:
        copyPattern(pattern);
        break;
    case PatternMenuId::paste:
        if (isEmpty(audioProcessor.patterns[(size_t)pattern]))
            pastePatternFromClipboard(pattern);
        else
            confirmThen("Overwrite Pattern?", "Replace the contents of Pattern " + number + "?",
                        "Paste", [this, pattern] { pastePatternFromClipboard(pattern); });
        break;
    case PatternMenuId::duplicate:
        duplicatePattern(pattern);
        break;
    case PatternMenuId::clear:
        confirmThen("Clear Pattern?", "Remove all steps and accents from Pattern " + number + "?",
                    "Clear", [this, pattern] { clearPattern(pattern); });
        break;
    case PatternMenuId::learn:
        startMidiLearn(MidiAction::SelectPattern, pattern);
        break;
    case PatternMenuId::clearBinding:
        audioProcessor.removeMidiBinding(MidiAction::SelectPattern, pattern);
        refreshPatternMidiTooltips();
        break;
    default:
        break;
    }
}

void PlinkrowAudioProcessorEditor::copyPattern(int pattern)
{
    const auto& source = audioProcessor.patterns[(size_t)pattern];
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        patternClipboard.steps[(size_t)t] = source.steps[(size_t)t].load(relaxed);
        patternClipboard.accents[(size_t)t] = source.accents[(size_t)t].load(relaxed);
        patternClipboard.length[(size_t)t] = source.length[(size_t)t].load(relaxed);
    }
    patternClipboard.division = source.division.load(relaxed);
    hasPatternClipboard = true;
}

void PlinkrowAudioProcessorEditor::pastePatternFromClipboard(int pattern)
{
    if (!hasPatternClipboard || !PlinkrowModel::isValidPattern(pattern))
        return;
    auto& target = audioProcessor.patterns[(size_t)pattern];
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        target.steps[(size_t)t].store(patternClipboard.steps[(size_t)t] & PlinkrowModel::kStepMask);
        target.accents[(size_t)t].store(patternClipboard.accents[(size_t)t] &
                                        PlinkrowModel::kStepMask);
        target.length[(size_t)t].store(
            juce::jlimit(1, PlinkrowModel::kNumSteps, (int)patternClipboard.length[(size_t)t]),
            relaxed);
    }
    target.division.store(patternClipboard.division, relaxed);

    refreshPatternControls();
    refreshDivisionControls();
    if (pattern == audioProcessor.selectedPattern.load(relaxed))
        refreshSteps();
}

// Into the nearest empty pattern after the source, wrapping past the last one.
void PlinkrowAudioProcessorEditor::duplicatePattern(int pattern)
{
    const auto& source = audioProcessor.patterns[(size_t)pattern];
    int copiedTo = -1;
    for (int offset = 1; offset < PlinkrowModel::kNumPatterns && copiedTo < 0; ++offset)
    {
        const int candidate = (pattern + offset) % PlinkrowModel::kNumPatterns;
        auto& target = audioProcessor.patterns[(size_t)candidate];
        if (!isEmpty(target))
            continue;
        target.division.store(source.division.load(relaxed), relaxed);
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            target.steps[(size_t)t].store(source.steps[(size_t)t].load());
            target.accents[(size_t)t].store(source.accents[(size_t)t].load());
            target.length[(size_t)t].store(source.length[(size_t)t].load(relaxed), relaxed);
        }
        copiedTo = candidate;
    }

    refreshAfterPatternEdit(copiedTo);
}

void PlinkrowAudioProcessorEditor::clearPattern(int pattern)
{
    audioProcessor.patterns[(size_t)pattern].reset();
    refreshAfterPatternEdit(pattern);
}

/** Pattern flags always; the step row too when the edited pattern is the one it shows. */
void PlinkrowAudioProcessorEditor::refreshAfterPatternEdit(int pattern)
{
    refreshPatternControls();
    if (pattern == audioProcessor.selectedPattern.load(relaxed))
        refreshSteps();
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
    menu.addItem(KnobMenuId::clearBinding, "Clear MIDI Binding", hasBindingFor(action, 0));
    return menu;
}

void PlinkrowAudioProcessorEditor::handleKnobMenuResult(int id, MidiAction action)
{
    if (id == KnobMenuId::learn)
        startMidiLearn(action, 0);
    else if (id == KnobMenuId::clearBinding)
        audioProcessor.removeMidiBinding(action, 0);
}
