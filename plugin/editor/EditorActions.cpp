#include "KnobCaptions.h"
#include "PluginEditor.h"

// What the widgets do: each action edits the processor's model (or a parameter, through the
// host-notifying setter) and refreshes what it changed at once.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr double kPadFlashMs = 120.0;

void setParameter(juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

void setMaskBit(std::atomic<uint32_t>& mask, int bit, bool on)
{
    if (on)
        mask.fetch_or(1u << bit);
    else
        mask.fetch_and(~(1u << bit));
}
} // namespace

//==============================================================================
// Pads

void PlinkrowAudioProcessorEditor::selectAndPreview(int track)
{
    const bool valid = PlinkrowModel::isValidTrack(track);
    if (valid)
        audioProcessor.selectedTrack.store(track, relaxed);

    const bool previewAllowed =
        !audioProcessor.isHostPlaying() || audioProcessor.enablePreviewDuringPlayback.load(relaxed);
    if (previewAllowed && valid)
    {
        audioProcessor.previewTrack.exchange(track);
        auto& pad = drumPads[(size_t)track];
        pad.isFlashing = true;
        padFlashEndMs[(size_t)track] = juce::Time::getMillisecondCounterHiRes() + kPadFlashMs;
        pad.repaint();
    }
    refreshSelectedTrackView();
}

void PlinkrowAudioProcessorEditor::toggleMute(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& muted = audioProcessor.tracks[(size_t)track].muted;
        muted.exchange(!muted.load());
    }
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleSolo(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& solo = audioProcessor.tracks[(size_t)track].solo;
        solo.exchange(!solo.load());
    }
    refreshPads();
}

// Muting the only muted track again inverts the choice: it sounds alone among muted tracks.
void PlinkrowAudioProcessorEditor::exclusiveMute(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        const bool wasMuted = audioProcessor.tracks[(size_t)track].muted.load();
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
            audioProcessor.tracks[(size_t)t].muted.store(t == track ? !wasMuted : wasMuted);
    }
    refreshPads();
}

// Soloing a soloed track again clears every solo.
void PlinkrowAudioProcessorEditor::exclusiveSolo(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        const bool wasSoloed = audioProcessor.tracks[(size_t)track].solo.load();
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
            audioProcessor.tracks[(size_t)t].solo.store(!wasSoloed && t == track);
    }
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleSwingParticipation(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& parameter = *audioProcessor.trackSwingEnabled[(size_t)track];
        parameter.setValueNotifyingHost(parameter.get() ? 0.0f : 1.0f);
    }
    refreshPads();
}

void PlinkrowAudioProcessorEditor::toggleRandomParticipation(int track)
{
    if (PlinkrowModel::isValidTrack(track))
    {
        auto& parameter = *audioProcessor.trackRandomEnabled[(size_t)track];
        parameter.setValueNotifyingHost(parameter.get() ? 0.0f : 1.0f);
    }
    refreshPads();
}

//==============================================================================
// Painting strokes over the step row

void PlinkrowAudioProcessorEditor::startStroke(int step, bool rightButton)
{
    paintingSteps = !rightButton;
    paintingAccents = rightButton;

    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    const bool validStep = PlinkrowModel::isValidStep(step);
    if (!PlinkrowModel::isValidTrack(track) || !PlinkrowModel::isValidPattern(pattern) ||
        !validStep)
    {
        paintValue = true;
        if (!validStep)
            return;
    }
    else
    {
        auto& slot = audioProcessor.patterns[(size_t)pattern];
        auto& mask = rightButton ? slot.accents[(size_t)track] : slot.steps[(size_t)track];
        paintValue = ((mask.load() >> step) & 1u) == 0;
        setMaskBit(mask, step, paintValue);
    }
    refreshSteps();
}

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
    const float designX = e.getEventRelativeTo(this).position.x / uiScale;
    const int step = stepNearestTo(designX);

    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidTrack(track) && PlinkrowModel::isValidPattern(pattern))
    {
        auto& slot = audioProcessor.patterns[(size_t)pattern];
        if (paintingAccents)
            setMaskBit(slot.accents[(size_t)track], step, paintValue);
        else if (paintingSteps)
            setMaskBit(slot.steps[(size_t)track], step, paintValue);
    }
    refreshSteps();
}

void PlinkrowAudioProcessorEditor::endStroke()
{
    paintingSteps = false;
    paintingAccents = false;
}

void PlinkrowAudioProcessorEditor::setLastStep(int step)
{
    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidPattern(pattern) && PlinkrowModel::isValidTrack(track))
        audioProcessor.patterns[(size_t)pattern].length[(size_t)track].store(
            juce::jlimit(0, PlinkrowModel::kNumSteps - 1, step) + 1, relaxed);
    refreshSteps();
}

//==============================================================================
// Patterns

void PlinkrowAudioProcessorEditor::selectPattern(int pattern)
{
    if (PlinkrowModel::isValidPattern(pattern))
    {
        audioProcessor.selectedPattern.store(pattern, relaxed);
        if (audioProcessor.isHostPlaying())
        {
            audioProcessor.queuedPattern.store(pattern);
        }
        else
        {
            audioProcessor.playingPattern.store(pattern, relaxed);
            audioProcessor.queuedPattern.store(-1);
        }
    }
    refreshPatternControls();
    refreshSteps();
    refreshStepColours();
    refreshDivisionControls();
}

//==============================================================================
// Knobs

void PlinkrowAudioProcessorEditor::swingKnobChanged()
{
    setParameter(*audioProcessor.globalSwing,
                 PlinkrowParameters::swing.clamp((float)swingKnob.getValue()));
    refreshPads();
    refreshSwingControls();
}

void PlinkrowAudioProcessorEditor::randomKnobChanged()
{
    setParameter(*audioProcessor.globalRandom,
                 PlinkrowParameters::randomness.clamp((float)randomKnob.getValue()));
    refreshRandomControls();
    refreshPads();
}

void PlinkrowAudioProcessorEditor::gateKnobChanged()
{
    setParameter(*audioProcessor.gateMs,
                 PlinkrowParameters::gate.clamp((float)gateKnob.getValue()));
    gateLabel.setText(KnobCaptions::spacedCaption(PlinkrowParameters::gate, gateKnob.getValue()),
                      juce::dontSendNotification);
}

// Moving one velocity knob past the other drags the other parameter along; the next timer
// tick moves the other knob to match.
void PlinkrowAudioProcessorEditor::normalVelocityKnobChanged()
{
    audioProcessor.setVelocityKeepingAccentAbove(MidiAction::NormalVelocity,
                                                 juce::roundToInt(normalVelocityKnob.getValue()));
    repaint();
}

void PlinkrowAudioProcessorEditor::accentVelocityKnobChanged()
{
    audioProcessor.setVelocityKeepingAccentAbove(MidiAction::AccentVelocity,
                                                 (int)accentVelocityKnob.getValue());
    repaint();
}

void PlinkrowAudioProcessorEditor::divisionKnobChanged()
{
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    if (PlinkrowModel::isValidPattern(pattern))
        audioProcessor.patterns[(size_t)pattern].division.store(
            juce::roundToInt(divisionKnob.getValue()), relaxed);
    refreshDivisionControls();
}
