#include "KnobCaptions.h"
#include "NoteNames.h"
#include "PluginEditor.h"

// The 33 ms poll of the processor and the operations that copy its state into the widgets.
// Knob values are always set without notification, so a refresh never writes back.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

const juce::String padTooltipUsage =
    "Left-click: Select and preview\nRight-click: Track options\n\nSW: Toggle track affected by "
    "global swing\nRN: Toggle track affected by global randomise\nM: Toggle track mute\nS: "
    "Toggle track solo\nCtrl-click M or Middle-click: Toggle exclusive mute\nCtrl-click S or "
    "Middle-click: Toggle exclusive solo";

/** "Ch 1 CC 20" or "Ch 10 C2 (36)" style description of a binding's message. */
juce::String describeBinding(uint64_t binding, const juce::String& separator)
{
    const int number = MidiBinding::number(binding);
    juce::String text = juce::String(MidiBinding::channel(binding)) + separator;
    if (MidiBinding::isCC(binding))
        return text + "CC " + juce::String(number);
    return text + noteNameOf(number) + " (" + juce::String(number) + ")";
}

const char* divisionLabelText(int division)
{
    static const char* const labels[] = {"DIV 1/8", "DIV 1/8T", "DIV 1/16", "DIV 1/16T",
                                         "DIV 1/32"};
    return division >= 0 && division < PlinkrowModel::kNumDivisions ? labels[division] : nullptr;
}
} // namespace

//==============================================================================
void PlinkrowAudioProcessorEditor::timerCallback()
{
    auto& p = audioProcessor;
    const double now = juce::Time::getMillisecondCounterHiRes();

    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        auto& pad = drumPads[(size_t)t];
        if (pad.isFlashing && now >= padFlashEndMs[(size_t)t])
        {
            pad.isFlashing = false;
            pad.repaint();
        }
    }

    if (p.completeMidiLearn())
    {
        refreshPads();
        refreshSteps();
        refreshPatternControls();
        refreshSwingControls();
        refreshRandomControls();
        refreshGateControls();
        setVelocityKnobs();
        refreshPatternMidiTooltips();
    }

    uint8_t muteMask = 0, soloMask = 0;
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        muteMask |= (uint8_t)((p.tracks[(size_t)t].muted.load() ? 1 : 0) << t);
        soloMask |= (uint8_t)((p.tracks[(size_t)t].solo.load() ? 1 : 0) << t);
    }
    if (muteMask != lastMuteMask || soloMask != lastSoloMask)
    {
        lastMuteMask = muteMask;
        lastSoloMask = soloMask;
        refreshPads();
    }

    const int selectedTrack = p.selectedTrack.load(relaxed);
    if (selectedTrack != lastSelectedTrack)
    {
        lastSelectedTrack = selectedTrack;
        refreshSelectedTrackView();
    }

    const int currentStep = p.currentStep.load(relaxed);
    if (currentStep != lastCurrentStep)
    {
        lastCurrentStep = currentStep;
        refreshStepColours();
    }

    refreshPatternControls();
    refreshDivisionControls();

    const int normal = p.normalVelocity->get();
    const int accent = p.accentVelocity->get();
    if (normalVelocityKnob.getValue() != (double)normal ||
        accentVelocityKnob.getValue() != (double)accent)
    {
        setVelocityKnobs();
        repaint();
    }

    const float gate = p.gateMs->get();
    if (gateKnob.getValue() != (double)gate)
    {
        gateKnob.setValue(gate, juce::dontSendNotification);
        gateLabel.setText(KnobCaptions::spacedCaption(PlinkrowParameters::gate, gate),
                          juce::dontSendNotification);
    }

    refreshRandomControls();
    refreshSteps();
    refreshSwingControls();
    refreshGateControls();
    refreshPads();
}

void PlinkrowAudioProcessorEditor::refreshSelectedTrackView()
{
    refreshPads();
    refreshSteps();
    refreshSwingControls();
    refreshRandomControls();
    refreshGateControls();
    setVelocityKnobs();
}

void PlinkrowAudioProcessorEditor::setVelocityKnobs()
{
    normalVelocityKnob.setValue(audioProcessor.normalVelocity->get(), juce::dontSendNotification);
    accentVelocityKnob.setValue(audioProcessor.accentVelocity->get(), juce::dontSendNotification);
}

//==============================================================================
void PlinkrowAudioProcessorEditor::refreshPads()
{
    auto& p = audioProcessor;
    bool anySolo = false;
    for (const auto& track : p.tracks)
        anySolo = anySolo || track.solo.load();

    const bool stopped = p.currentStep.load(relaxed) < 0;
    const int shownPattern =
        stopped ? p.selectedPattern.load(relaxed) : p.playingPattern.load(relaxed);
    const int selectedTrack = p.selectedTrack.load(relaxed);

    struct PadAction
    {
        MidiAction action;
        const char* label;
    };
    static const PadAction padActions[] = {{MidiAction::SelectTrack, "Select"},
                                           {MidiAction::ToggleMute, "Mute"},
                                           {MidiAction::ToggleSolo, "Solo"},
                                           {MidiAction::ToggleSwing, "Swing"},
                                           {MidiAction::ToggleRandom, "Random"}};

    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        auto& pad = drumPads[(size_t)t];
        const auto& track = p.tracks[(size_t)t];
        pad.showSteps = showStepsOnTrackPads;
        if (PlinkrowModel::isValidPattern(shownPattern))
        {
            const auto& pattern = p.patterns[(size_t)shownPattern];
            pad.stepMask = (int)pattern.steps[(size_t)t].load(relaxed);
            pad.trackLength = pattern.length[(size_t)t].load(relaxed);
        }
        else
        {
            pad.stepMask = 0;
            pad.trackLength = PlinkrowModel::kNumSteps;
        }
        pad.playStep = stopped ? -1 : p.trackStep[(size_t)t].load(relaxed);
        pad.isSelected = t == selectedTrack;
        pad.isMuted = track.muted.load();
        pad.isSoloed = track.solo.load();
        pad.swingEnabled = p.trackSwingEnabled[(size_t)t]->get();
        pad.randomEnabled = p.trackRandomEnabled[(size_t)t]->get();
        pad.trackName = p.instanceConfig.padNames[(size_t)t];
        pad.noteName = noteNameOf(track.midiNote.load(relaxed));
        pad.isSilenced = pad.isMuted || (anySolo && !pad.isSoloed);

        juce::String tooltip = padTooltipUsage;
        for (const auto& entry : padActions)
            if (const auto binding = p.firstBindingFor(entry.action, t))
                tooltip << "\n" << entry.label << ": Ch " << describeBinding(binding, " ");
        pad.setTooltip(tooltip);
        pad.repaint();
    }
}

void PlinkrowAudioProcessorEditor::refreshSteps()
{
    auto& p = audioProcessor;
    const int track = p.selectedTrack.load(relaxed);
    const bool validTrack = PlinkrowModel::isValidTrack(track);
    const int playing = p.playingPattern.load(relaxed);
    const int selected = p.selectedPattern.load(relaxed);

    int length = PlinkrowModel::kNumSteps;
    if (PlinkrowModel::isValidPattern(playing) && validTrack)
        length = p.patterns[(size_t)playing].length[(size_t)track].load(relaxed);

    uint32_t steps = 0, accents = 0;
    if (validTrack && PlinkrowModel::isValidPattern(selected))
    {
        steps = p.patterns[(size_t)selected].steps[(size_t)track].load(relaxed);
        accents = p.patterns[(size_t)selected].accents[(size_t)track].load(relaxed);
    }

    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
    {
        auto& button = stepButtons[(size_t)s];
        button.isInRange = s < length;
        button.setToggleState(((steps >> s) & 1u) != 0, juce::dontSendNotification);
        button.isAccent = ((accents >> s) & 1u) != 0;
        button.repaint();
    }
    refreshStepColours();
}

void PlinkrowAudioProcessorEditor::refreshStepColours()
{
    const int track = audioProcessor.selectedTrack.load(relaxed);
    const int playStep = PlinkrowModel::isValidTrack(track)
                             ? audioProcessor.trackStep[(size_t)track].load(relaxed)
                             : 0;
    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
    {
        stepButtons[(size_t)s].isPlayhead = s == playStep;
        stepButtons[(size_t)s].repaint();
    }
}

void PlinkrowAudioProcessorEditor::refreshPatternControls()
{
    auto& p = audioProcessor;
    const int selected = p.selectedPattern.load(relaxed);
    const int playing = p.playingPattern.load(relaxed);
    const int queued = p.queuedPattern.load();

    for (int index = 0; index < PlinkrowModel::kNumPatterns; ++index)
    {
        const bool hasSteps = !ModelOperations::isEmpty(p.patterns[(size_t)index]);

        auto& button = patternButtons[(size_t)index];
        if (button.hasSteps == hasSteps && button.isSelected == (index == selected) &&
            button.isPlaying == (index == playing) && button.isQueued == (index == queued))
            continue;
        button.hasSteps = hasSteps;
        button.isSelected = index == selected;
        button.isPlaying = index == playing;
        button.isQueued = index == queued;
        button.repaint();
    }
}

void PlinkrowAudioProcessorEditor::refreshPatternMidiTooltips()
{
    for (int index = 0; index < PlinkrowModel::kNumPatterns; ++index)
    {
        juce::String tooltip = "Pattern " + juce::String(index + 1) + "\nMIDI Ch ";
        const auto learned = audioProcessor.firstBindingFor(MidiAction::SelectPattern, index);
        if (learned != 0)
        {
            tooltip << describeBinding(learned, " : ") << " [Learned]";
        }
        else
        {
            const int note = index + PlinkrowModel::kFirstPatternSelectNote;
            tooltip << PlinkrowModel::kPatternSelectChannel << " : " << noteNameOf(note) << " ("
                    << note << ")";
        }
        patternButtons[(size_t)index].setTooltip(tooltip);
    }
}

namespace
{
void showRoundedValue(juce::Slider& knob, juce::Label& label, float value,
                      const PlinkrowParameters::ContinuousParameter& parameter)
{
    knob.setValue(value, juce::dontSendNotification);
    label.setText(KnobCaptions::caption(parameter, value), juce::dontSendNotification);
}
} // namespace

void PlinkrowAudioProcessorEditor::refreshSwingControls()
{
    showRoundedValue(swingKnob, swingLabel, audioProcessor.globalSwing->get(),
                     PlinkrowParameters::swing);
}

void PlinkrowAudioProcessorEditor::refreshRandomControls()
{
    showRoundedValue(randomKnob, randomLabel, audioProcessor.globalRandom->get(),
                     PlinkrowParameters::randomness);
}

void PlinkrowAudioProcessorEditor::refreshGateControls()
{
    showRoundedValue(gateKnob, gateLabel, audioProcessor.gateMs->get(), PlinkrowParameters::gate);
}

void PlinkrowAudioProcessorEditor::refreshDivisionControls()
{
    const int selected = audioProcessor.selectedPattern.load(relaxed);
    if (!PlinkrowModel::isValidPattern(selected))
    {
        divisionKnob.setValue(PlinkrowModel::kDefaultDivision, juce::dontSendNotification);
        divisionLabel.setText("DIV 1/16", juce::dontSendNotification);
        return;
    }

    const int division = audioProcessor.patterns[(size_t)selected].division.load(relaxed);
    divisionKnob.setValue(division, juce::dontSendNotification);
    if (const char* text = divisionLabelText(division))
        divisionLabel.setText(text, juce::dontSendNotification);
}
