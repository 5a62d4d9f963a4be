#include "PluginEditor.h"

// MIDI learn as the window shows it: arming and cancelling a learn, Esc, and the pulsing
// outline of the widget being learned with the waiting text in place of the title. What the
// processor's learnRequest holds is what the window shows.

void PlinkrowAudioProcessorEditor::startMidiLearn(MidiAction action, int target)
{
    const uint32_t request = MidiLearn::makeRequest(action, target);
    if (audioProcessor.learnRequest.load() == request)
    {
        cancelMidiLearn();
        return;
    }
    audioProcessor.learnedMessage.store(0);
    audioProcessor.learnRequest.store(request);
    takeKeyboardFocusForLearn();
    refreshMidiLearnFeedback();
}

void PlinkrowAudioProcessorEditor::cancelMidiLearn()
{
    audioProcessor.learnRequest.store(0);
    // A message the audio thread captured before it saw the cancel is dropped by the next
    // learn, which clears the capture first, or by completeMidiLearn, which finds no request.
    audioProcessor.learnedMessage.store(0);
    refreshMidiLearnFeedback();
}

bool PlinkrowAudioProcessorEditor::cancelMidiLearnOnEscape(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey || audioProcessor.learnRequest.load() == 0)
        return false;
    cancelMidiLearn();
    return true;
}

/** The window takes the focus so that Esc reaches it, unless someone is typing. */
void PlinkrowAudioProcessorEditor::takeKeyboardFocusForLearn()
{
    if (!isShowing() || hasKeyboardFocus(true))
        return;
    if (dynamic_cast<juce::TextEditor*>(getCurrentlyFocusedComponent()) != nullptr)
        return;
    grabKeyboardFocus();
}

void PlinkrowAudioProcessorEditor::refreshMidiLearnFeedback()
{
    const uint32_t request = audioProcessor.learnRequest.load();
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (request != shownLearnRequest)
    {
        const auto previous = learnWidgetFor(shownLearnRequest);
        if (previous.outline != nullptr)
        {
            previous.outline->hide();
            repaintWidget(*previous.widget);
        }
        shownLearnRequest = request;
        learnWaitStartMs = now;
        const auto text = request != 0 ? juce::String(waitingForMidiText) : juce::String();
        if (text != statusText)
        {
            statusText = text;
            ++repaintsRequested;
            repaint(statusArea());
        }
    }

    const auto current = learnWidgetFor(shownLearnRequest);
    if (current.outline == nullptr)
        return;
    current.outline->show(LearnOutline::pulseAt(now - learnWaitStartMs));
    repaintWidget(*current.widget);
}

PlinkrowAudioProcessorEditor::LearnWidget
PlinkrowAudioProcessorEditor::learnWidgetFor(uint32_t request)
{
    if (request == 0)
        return {};
    const int target = MidiLearn::requestedTarget(request);
    auto widgetOf = [](auto& widget) { return LearnWidget{&widget, &widget.learnOutline}; };

    switch (MidiLearn::requestedAction(request))
    {
    case MidiAction::SelectPattern:
        if (PlinkrowModel::isValidPattern(target))
            return widgetOf(patternButtons[(size_t)target]);
        break;
    case MidiAction::ToggleStep:
    case MidiAction::ToggleAccent:
        if (PlinkrowModel::isValidStep(target))
            return widgetOf(stepButtons[(size_t)target]);
        break;
    case MidiAction::SelectTrack:
    case MidiAction::ToggleMute:
    case MidiAction::ToggleSolo:
    case MidiAction::ToggleSwing:
    case MidiAction::ToggleRandom:
        if (PlinkrowModel::isValidTrack(target))
            return widgetOf(drumPads[(size_t)target]);
        break;
    case MidiAction::SwingAmount:
        return widgetOf(swingKnob);
    case MidiAction::RandomAmount:
        return widgetOf(randomKnob);
    case MidiAction::GateTime:
        return widgetOf(gateKnob);
    case MidiAction::NormalVelocity:
        return widgetOf(normalVelocityKnob);
    case MidiAction::AccentVelocity:
        return widgetOf(accentVelocityKnob);
    case MidiAction::None:
        break;
    }
    return {};
}
