#include "PluginEditor.h"

// What every menu shares: how a menu is shown, how a confirmation is asked and what a menu
// refreshes after it edited a pattern. Starting a MIDI learn is in MidiLearnFeedback.cpp.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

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

// The last button ("Paste", "Clear") reports 0, "Cancel" reports 1. The box is drawn with the
// window's look, so it follows the theme.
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
                             .withButton(confirmLabel)
                             .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(options,
                                 [safeThis = SafePointer<PlinkrowAudioProcessorEditor>(this),
                                  onConfirm = std::move(onConfirm)](int result)
                                 {
                                     if (safeThis != nullptr && result == 0)
                                         onConfirm();
                                 });
}

/** Pattern flags always; the step row too when the edited pattern is the one it shows. */
void PlinkrowAudioProcessorEditor::refreshAfterPatternEdit(int pattern)
{
    refreshPatternControls();
    if (pattern == audioProcessor.selectedPattern.load(relaxed))
        refreshSteps();
}
