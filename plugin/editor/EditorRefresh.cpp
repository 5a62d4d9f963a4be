/*
 * Copies the processor's state into the editor's widgets, both on the refresh tick and on demand
 * after edits. Each refresh compares what a widget shows with the processor's current value,
 * through assignIfDifferent or an explicit check, and repaints only what changed, counting every
 * request in repaintsRequested. refreshTick first expires pad flashes, then finishes any pending
 * MIDI learn and refreshes every control if one completed. It then reacts to changes in mute,
 * solo, selection and the current step before refreshing the remaining controls. Pad tooltips are
 * rebuilt only when a stamp over the MIDI binding table changes.
 */
#include "KnobCaptions.h"
#include "NoteNames.h"
#include "PluginEditor.h"

// The refresh tick (about every 33 ms) that polls the processor, and the operations that copy
// its state into the widgets.
// Knob values are always set without notification, so a refresh never writes back.

namespace
{
/** Stores a value a widget shows; true when it was different, so that the widget repaints. */
template <typename Value, typename Source> bool assignIfDifferent(Value& shown, const Source& value)
{
    // Equal values leave the widget untouched and report false, so callers can OR several results
    // together and repaint once.
    if (shown == value)
        return false;
    shown = value;
    return true;
}

/** Tells a change of any binding slot, without building anything. */
uint64_t stampOfBindings(const PlinkrowAudioProcessor& processor) noexcept
{
    // The stamp is only compared, never read: equal tables always give equal stamps, and a change
    // in any slot changes it unless two tables collide.
    uint64_t stamp = 0;
    for (const auto& slot : processor.midiBindings)
        stamp = (stamp ^ slot.load()) * 0x100000001b3ull;
    return stamp;
}

constexpr auto relaxed = std::memory_order_relaxed;

const juce::String kDragOutHint = "Drag out as a MIDI file";

const juce::String padTooltipUsage =
    "Left-click: Select and preview\nRight-click: Track options\n\nSW: Toggle track affected by "
    "global swing\nRN: Toggle track affected by global randomise\nM: Toggle track mute\nS: "
    "Toggle track solo\nCtrl-click M or Middle-click: Toggle exclusive mute\nCtrl-click S or "
    "Middle-click: Toggle exclusive solo";

/** "Ch 1 CC 20" or "Ch 10 C2 (36)" style description of a binding's message. */
juce::String describeBinding(uint64_t binding, const juce::String& separator)
{
    // The channel comes first, then either a CC number or the note name with its number in
    // brackets, joined by the caller's separator.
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
    // Indices outside 0 to kNumDivisions minus 1 give nullptr, which tells the caller to keep the
    // label it has.
    return division >= 0 && division < PlinkrowModel::kNumDivisions ? labels[division] : nullptr;
}
} // namespace

//==============================================================================
void PlinkrowAudioProcessorEditor::refreshTick()
{
    auto& p = audioProcessor;
    const double now = juce::Time::getMillisecondCounterHiRes();

    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        auto& pad = drumPads[(size_t)t];
        // Clears the flash that selectAndPreview started once its end time has passed; only the
        // expired pads are repainted.
        if (pad.isFlashing && now >= padFlashEndMs[(size_t)t])
        {
            pad.isFlashing = false;
            repaintWidget(pad);
        }
    }

    // A completed learn can rebind any control, so every control and the pattern tooltips are
    // refreshed together.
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
    refreshMidiLearnFeedback();

    uint8_t muteMask = 0, soloMask = 0;
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        // Track t sets bit t of each mask, so one comparison finds any change: with tracks 0 and 2
        // muted, the mute mask is 5.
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
    // A new selected track changes the step row, the knobs and the pads, so the whole
    // selected-track view is refreshed.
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
    // Knob values are compared against the parameters, so a velocity change made elsewhere reaches
    // both the knobs and the meters the editor paints.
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

void PlinkrowAudioProcessorEditor::repaintWidget(juce::Component& widget)
{
    // Counts each repaint request, so the number of repaints a refresh causes can be read from
    // repaintsRequested.
    ++repaintsRequested;
    widget.repaint();
}

void PlinkrowAudioProcessorEditor::repaintPlayDots(DrumPad& pad, int previousPlayStep)
{
    ++repaintsRequested;
    // Both the old and the new dot area are repainted, so the old dot is erased; steps that fail
    // isValidStep are skipped.
    for (const int step : {previousPlayStep, pad.playStep})
        if (PlinkrowModel::isValidStep(step))
            pad.repaint(pad.stepDotArea(step));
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

    // A negative current step means the transport is stopped: pads then show the pattern selected
    // for editing and no play dot, otherwise the playing pattern and each track's own step.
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

    // The binding table decides the tooltips: they are built again only when it changed.
    const uint64_t bindingsStamp = stampOfBindings(p);
    // The first call always builds the tooltips; later calls rebuild them only when the binding
    // stamp has moved.
    const bool rebuildTooltips = !padTooltipsBuilt || bindingsStamp != padTooltipsStamp;
    padTooltipsBuilt = true;
    padTooltipsStamp = bindingsStamp;

    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        auto& pad = drumPads[(size_t)t];
        const auto& track = p.tracks[(size_t)t];
        int stepMask = 0;
        int trackLength = PlinkrowModel::kNumSteps;
        if (PlinkrowModel::isValidPattern(shownPattern))
        {
            const auto& pattern = p.patterns[(size_t)shownPattern];
            stepMask = (int)pattern.steps[(size_t)t].load(relaxed);
            trackLength = pattern.length[(size_t)t].load(relaxed);
        }
        const bool muted = track.muted.load();
        const bool soloed = track.solo.load();

        // The play dot moves every step while the rest of the pad stays: only its two dots
        // are painted again then.
        const int shownPlayStep = pad.playStep;
        const bool playStepMoved =
            assignIfDifferent(pad.playStep, stopped ? -1 : p.trackStep[(size_t)t].load(relaxed));

        bool changed = false;
        changed |= assignIfDifferent(pad.showSteps, showStepsOnTrackPads);
        changed |= assignIfDifferent(pad.stepMask, stepMask);
        changed |= assignIfDifferent(pad.trackLength, trackLength);
        changed |=
            assignIfDifferent(pad.playStep, stopped ? -1 : p.trackStep[(size_t)t].load(relaxed));
        changed |= assignIfDifferent(pad.isSelected, t == selectedTrack);
        changed |= assignIfDifferent(pad.isMuted, muted);
        changed |= assignIfDifferent(pad.isSoloed, soloed);
        changed |= assignIfDifferent(pad.swingEnabled, p.trackSwingEnabled[(size_t)t]->get());
        changed |= assignIfDifferent(pad.randomEnabled, p.trackRandomEnabled[(size_t)t]->get());
        changed |= assignIfDifferent(pad.trackName, p.instanceConfig.padNames[(size_t)t]);
        changed |= assignIfDifferent(pad.noteName, noteNameOf(track.midiNote.load(relaxed)));
        // A track is silenced when muted, or when any track is soloed and it is not: with only
        // track 1 soloed, an unmuted track 2 is silenced and track 1 is not.
        changed |= assignIfDifferent(pad.isSilenced, muted || (anySolo && !soloed));
        // Any other change repaints the whole pad; a moved play dot alone repaints just its two
        // dot areas, and only when steps are shown on pads.
        if (changed)
            repaintWidget(pad);
        else if (playStepMoved && pad.showSteps)
            repaintPlayDots(pad, shownPlayStep);

        if (!rebuildTooltips)
            continue;
        juce::String tooltip = padTooltipUsage;
        for (const auto& entry : padActions)
            if (const auto binding = p.firstBindingFor(entry.action, t))
                tooltip << "\n" << entry.label << ": Ch " << describeBinding(binding, " ");
        // The tooltip is set only when its text differs from the one already on the pad.
        if (tooltip != pad.getTooltip())
            pad.setTooltip(tooltip);
    }
}

void PlinkrowAudioProcessorEditor::refreshSteps()
{
    auto& p = audioProcessor;
    const int track = p.selectedTrack.load(relaxed);
    const bool validTrack = PlinkrowModel::isValidTrack(track);
    const int playing = p.playingPattern.load(relaxed);
    const int selected = p.selectedPattern.load(relaxed);

    // The in-range shading follows the playing pattern's length, while the step bits and accents
    // come from the pattern selected for editing; without a valid track or pattern the length
    // stays kNumSteps and the bits stay clear.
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
        bool changed = assignIfDifferent(button.isInRange, s < length);
        changed |= assignIfDifferent(button.isAccent, ((accents >> s) & 1u) != 0);
        // Bit s of the mask is step s: a mask of 9 sets steps 0 and 3.
        const bool isSet = ((steps >> s) & 1u) != 0;
        if (button.getToggleState() != isSet)
        {
            // The button repaints itself when its toggle state changes.
            button.setToggleState(isSet, juce::dontSendNotification);
            ++repaintsRequested;
            // The toggle change already repaints the button, so the flag is cleared to avoid a
            // second request and the count is raised by hand.
            changed = false;
        }
        if (changed)
            repaintWidget(button);
    }
    refreshStepColours();
}

void PlinkrowAudioProcessorEditor::refreshStepColours()
{
    const int track = audioProcessor.selectedTrack.load(relaxed);
    // The playhead follows the selected track's own step; with no valid track, step 0 is marked.
    const int playStep = PlinkrowModel::isValidTrack(track)
                             ? audioProcessor.trackStep[(size_t)track].load(relaxed)
                             : 0;
    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
        if (assignIfDifferent(stepButtons[(size_t)s].isPlayhead, s == playStep))
            repaintWidget(stepButtons[(size_t)s]);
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
        // Buttons whose four flags already match are skipped, so only changed pattern buttons
        // repaint.
        if (button.hasSteps == hasSteps && button.isSelected == (index == selected) &&
            button.isPlaying == (index == playing) && button.isQueued == (index == queued))
            continue;
        button.hasSteps = hasSteps;
        button.isSelected = index == selected;
        button.isPlaying = index == playing;
        button.isQueued = index == queued;
        repaintWidget(button);
    }
}

void PlinkrowAudioProcessorEditor::refreshPatternMidiTooltips()
{
    for (int index = 0; index < PlinkrowModel::kNumPatterns; ++index)
    {
        juce::String tooltip = "Pattern " + juce::String(index + 1) + "\nMIDI Ch ";
        const auto learned = audioProcessor.firstBindingFor(MidiAction::SelectPattern, index);
        // A binding of 0 means none was learned; the tooltip then names the fixed default, which
        // for pattern index 2 is the note kFirstPatternSelectNote plus 2 on kPatternSelectChannel.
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
        tooltip << "\n" << kDragOutHint;
        patternButtons[(size_t)index].setTooltip(tooltip);
    }
}

namespace
{
void showRoundedValue(juce::Slider& knob, juce::Label& label, float value,
                      const PlinkrowParameters::ContinuousParameter& parameter)
{
    // Knob and caption are set from the same value, both without notification.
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
    // A division with no label text leaves the label as it was, while the knob still moves to the
    // value.
    if (const char* text = divisionLabelText(division))
        divisionLabel.setText(text, juce::dontSendNotification);
}
