/*
 * Turns clicks, drags and knob moves on the editor into edits of the processor's tracks, patterns
 * and parameters, then refreshes the widgets those edits touch. Most edits pass through recordEdit
 * or recordKnobEdit with a label naming what changed, and parameter writes use
 * setValueNotifyingHost. Step painting takes three calls in order: startStroke opens a gesture and
 * picks the value, continueStroke writes that value at the step under the pointer, and endStroke
 * closes the gesture in the processor's edit history. The pad flash set in selectAndPreview is
 * cleared later by the refresh tick once its end time passes.
 */
#include "KnobCaptions.h"
#include "PluginEditor.h"

// What the widgets do: each action edits the processor's model (or a parameter, through the
// host-notifying setter) and refreshes what it changed at once.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
// How long a pad stays lit after an accepted preview; refreshTick turns the flash off once the
// hi-res millisecond counter passes the stored end time.
constexpr double kPadFlashMs = 120.0;

void setParameter(juce::RangedAudioParameter& parameter, float value)
{
    // The host-notifying setter takes a normalised value, so the plain value is first mapped into
    // 0 to 1 through the parameter's own range.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}
} // namespace

//==============================================================================
// Pads

void PlinkrowAudioProcessorEditor::selectAndPreview(int track)
{
    // The pad flashes only when the processor accepted the selection; the selected-track view is
    // refreshed either way.
    if (audioProcessor.selectTrackAndPreview(track))
    {
        auto& pad = drumPads[(size_t)track];
        pad.isFlashing = true;
        padFlashEndMs[(size_t)track] = juce::Time::getMillisecondCounterHiRes() + kPadFlashMs;
        pad.repaint();
    }
    refreshSelectedTrackView();
}

void PlinkrowAudioProcessorEditor::toggleMute(int track)
{
    recordEdit("Mute " + trackLabel(track),
               [&] { ModelOperations::toggleMute(audioProcessor.tracks, track); });
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleSolo(int track)
{
    recordEdit("Solo " + trackLabel(track),
               [&] { ModelOperations::toggleSolo(audioProcessor.tracks, track); });
    refreshPads();
}

void PlinkrowAudioProcessorEditor::exclusiveMute(int track)
{
    recordEdit("Exclusive mute " + trackLabel(track),
               [&] { ModelOperations::exclusiveMute(audioProcessor.tracks, track); });
    refreshPads();
}

void PlinkrowAudioProcessorEditor::exclusiveSolo(int track)
{
    recordEdit("Exclusive solo " + trackLabel(track),
               [&] { ModelOperations::exclusiveSolo(audioProcessor.tracks, track); });
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleSwingParticipation(int track)
{
    // An invalid track records nothing, but the pads are still refreshed so they show the current
    // state.
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& parameter = *audioProcessor.trackSwingEnabled[(size_t)track];
        // Flips the boolean parameter: a set switch is written as 0 and a clear one as 1.
        recordEdit("Swing switch " + trackLabel(track),
                   [&] { parameter.setValueNotifyingHost(parameter.get() ? 0.0f : 1.0f); });
    }
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleRandomParticipation(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& parameter = *audioProcessor.trackRandomEnabled[(size_t)track];
        recordEdit("Random switch " + trackLabel(track),
                   [&] { parameter.setValueNotifyingHost(parameter.get() ? 0.0f : 1.0f); });
    }
    refreshPads();
}

//==============================================================================
// Painting strokes over the step row

void PlinkrowAudioProcessorEditor::startStroke(int step, bool rightButton)
{
    // A left-button stroke paints steps and a right-button stroke paints accents; exactly one of
    // the two flags is set until endStroke clears both.
    paintingSteps = !rightButton;
    paintingAccents = rightButton;

    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    // The gesture is opened before any validity check, so endStroke has a gesture to close even
    // when the stroke edits nothing.
    beginStrokeGesture(pattern, track, rightButton);
    const bool validStep = PlinkrowModel::isValidStep(step);
    if (!PlinkrowModel::isValidTrack(track) || !PlinkrowModel::isValidPattern(pattern) ||
        !validStep)
    {
        // With no valid track or pattern the stroke falls back to painting on, and it still
        // refreshes the step row when the step itself is valid.
        paintValue = true;
        if (!validStep)
            return;
    }
    else
    {
        const auto layer =
            rightButton ? ModelOperations::StepLayer::Accents : ModelOperations::StepLayer::Steps;
        // Whatever toggleStepBit returns for the first step becomes the value every later step of
        // the drag is set to.
        paintValue = ModelOperations::toggleStepBit(audioProcessor.patterns[(size_t)pattern], layer,
                                                    track, step);
    }
    refreshSteps();
}

// Returns the step whose button centre is closest to an x in design units; ties keep the lower
// step, because only a strictly smaller distance replaces the current best.
int PlinkrowAudioProcessorEditor::stepNearestTo(float designX) const
{
    int nearest = 0;
    float nearestDistance = std::numeric_limits<float>::max();
    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
    {
        const auto bounds = stepButtons[(size_t)s].getBounds();
        const int centre = bounds.getX() + bounds.getWidth() / 2;
        const float distance = std::abs(designX - (float)centre);
        if (distance < nearestDistance)
        {
            nearest = s;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void PlinkrowAudioProcessorEditor::continueStroke(const juce::MouseEvent& e)
{
    // Mouse positions are in scaled pixels while the buttons are laid out in design units, so x is
    // divided by uiScale; at a scale of 2, a pointer at x 300 is matched at design x 150.
    const float designX = e.getEventRelativeTo(this).position.x / uiScale;
    const int step = stepNearestTo(designX);

    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidTrack(track) && PlinkrowModel::isValidPattern(pattern))
    {
        auto& slot = audioProcessor.patterns[(size_t)pattern];
        // Accents are checked first, though startStroke never sets both flags; after endStroke
        // neither is set and a drag writes nothing.
        if (paintingAccents)
            ModelOperations::setStepBit(slot, ModelOperations::StepLayer::Accents, track, step,
                                        paintValue);
        else if (paintingSteps)
            ModelOperations::setStepBit(slot, ModelOperations::StepLayer::Steps, track, step,
                                        paintValue);
    }
    refreshSteps();
}

void PlinkrowAudioProcessorEditor::endStroke()
{
    paintingSteps = false;
    paintingAccents = false;
    // Pairs with the beginStrokeGesture call in startStroke.
    audioProcessor.editHistory.endGesture();
}

void PlinkrowAudioProcessorEditor::setLastStep(int step)
{
    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidPattern(pattern) && PlinkrowModel::isValidTrack(track))
        recordEdit("Last step " + trackLabel(track),
                   [&]
                   {
                       // The clicked step becomes the last one played, so the stored length is the
                       // clamped index plus one: step 5 gives length 6, a negative step gives 1
                       // and anything past the end gives kNumSteps.
                       audioProcessor.patterns[(size_t)pattern].length[(size_t)track].store(
                           juce::jlimit(0, PlinkrowModel::kNumSteps - 1, step) + 1, relaxed);
                   });
    refreshSteps();
}

//==============================================================================
// Patterns

void PlinkrowAudioProcessorEditor::selectPattern(int pattern)
{
    // A new pattern changes which steps, colours and division the editor shows, so all three are
    // refreshed after the pattern buttons.
    audioProcessor.selectPatternForEditing(pattern);
    refreshPatternControls();
    refreshSteps();
    refreshStepColours();
    refreshDivisionControls();
}

//==============================================================================
// Knobs

void PlinkrowAudioProcessorEditor::swingKnobChanged()
{
    recordKnobEdit(swingKnob,
                   [this]
                   {
                       // The knob value is clamped to the parameter's declared range before it is
                       // converted and sent to the host.
                       setParameter(*audioProcessor.globalSwing,
                                    PlinkrowParameters::swing.clamp((float)swingKnob.getValue()));
                   });
    refreshPads();
    refreshSwingControls();
}

void PlinkrowAudioProcessorEditor::randomKnobChanged()
{
    recordKnobEdit(randomKnob,
                   [this]
                   {
                       setParameter(
                           *audioProcessor.globalRandom,
                           PlinkrowParameters::randomness.clamp((float)randomKnob.getValue()));
                   });
    refreshRandomControls();
    refreshPads();
}

void PlinkrowAudioProcessorEditor::gateKnobChanged()
{
    recordKnobEdit(gateKnob,
                   [this]
                   {
                       setParameter(*audioProcessor.gateMs,
                                    PlinkrowParameters::gate.clamp((float)gateKnob.getValue()));
                   });
    // The gate caption is updated here directly rather than waiting for the refresh tick.
    gateLabel.setText(KnobCaptions::spacedCaption(PlinkrowParameters::gate, gateKnob.getValue()),
                      juce::dontSendNotification);
}

// Moving one velocity knob past the other drags the other parameter along; the next refresh
// tick moves the other knob to match.
void PlinkrowAudioProcessorEditor::normalVelocityKnobChanged()
{
    recordKnobEdit(normalVelocityKnob,
                   [this]
                   {
                       audioProcessor.setVelocityKeepingAccentAbove(
                           MidiAction::NormalVelocity,
                           juce::roundToInt(normalVelocityKnob.getValue()));
                   });
    // The velocity meters are painted by the editor itself, not by the knob, so the whole editor
    // is repainted.
    repaint();
}

void PlinkrowAudioProcessorEditor::accentVelocityKnobChanged()
{
    recordKnobEdit(accentVelocityKnob,
                   [this]
                   {
                       audioProcessor.setVelocityKeepingAccentAbove(
                           MidiAction::AccentVelocity, (int)accentVelocityKnob.getValue());
                   });
    repaint();
}

void PlinkrowAudioProcessorEditor::divisionKnobChanged()
{
    // The selected pattern is read once before the edit, so the lambda writes to the same slot
    // that was checked; with no valid pattern only the controls are refreshed.
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidPattern(pattern))
        recordKnobEdit(divisionKnob,
                       [&]
                       {
                           audioProcessor.patterns[(size_t)pattern].division.store(
                               juce::roundToInt(divisionKnob.getValue()), relaxed);
                       });
    refreshDivisionControls();
}
