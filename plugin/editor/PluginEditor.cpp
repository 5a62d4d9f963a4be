/*
 * Builds the plugin window and keeps its geometry. The constructor creates and wires the track
 * pads, step buttons, six knobs, pattern buttons and settings button, then loads the theme, starts
 * the refresh ticker and sizes the window from the saved scale. Every child is laid out at fixed
 * design coordinates; resized then scales them all through one transform, so the layout numbers
 * never depend on the window size. The widgets' callbacks capture the editor and an index or knob
 * and call its handlers. The destructor stops the ticker first, clears the drag callbacks, ends
 * any open gesture, and finally detaches the looks.
 */
#include "PluginEditor.h"
#include "KnobCaptions.h"
#include "popups/AboutPopup.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowFonts.h"
#include "theme/PlinkrowThemeManager.h"
#include "files/UserFileProblems.h"

#include "BinaryData.h"

namespace
{
// Height of the captions under the swing, random, gate and division knobs.
constexpr float kLabelFontHeight = 11.0f;
// The knobs move in whole percent, milliseconds and velocity values.
constexpr double kKnobStep = 1.0;

namespace Table = PlinkrowParameters;

juce::String wholeNumber(float value)
{
    return juce::String(juce::roundToInt(value));
}

juce::String swingTooltip()
{
    // The tooltips read limits and units from the parameter table, so they follow any change of
    // range made there.
    const auto& swing = Table::swing;
    return "Swing amount (" + wholeNumber(swing.min) + swing.unit + " = straight, " +
           wholeNumber(swing.max) + swing.unit + " = maxiumum swing)";
}

juce::String randomTooltip()
{
    const auto& random = Table::randomness;
    return "Randomly alter step activation (" + wholeNumber(random.min) + random.unit +
           " = original pattern, " + wholeNumber(random.max) + random.unit + " = fully random)";
}

juce::String gateTooltip()
{
    const auto& gate = Table::gate;
    return "MIDI note gate duration (" + wholeNumber(gate.min) + "-" + wholeNumber(gate.max) + " " +
           gate.unit + ")";
}

const juce::String stepTooltipUsage =
    "\n\nLeft-click to toggle step\n\nRight-click to toggle accent\n\nMiddle-click: Set last "
    "step\n\nLeft - click + drag to paint steps\n\nRight - click + drag to paint accents";

/** Shared by all six knobs. */
void setUpKnob(juce::Slider& knob)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // The sweep runs from 1.25π to 2.75π, which is 1.5π (270°) with the gap at the bottom. The
    // true stops the knob at its ends instead of letting it wrap round.
    knob.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f,
                             juce::MathConstants<float>::pi * 2.75f, true);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The slider shows no right-click popup of its own, which leaves right-click free for the MIDI
    // menu wired through onRightClick.
    knob.setPopupMenuEnabled(false);
}

void setUpValueLabel(juce::Label& label)
{
    label.setJustificationType(juce::Justification::centred);
    // The label lets every mouse click through to whatever lies beneath it.
    label.setInterceptsMouseClicks(false, false);
}

juce::Rectangle<int> padBounds(int t)
{
    // Four pads per row, 130 px apart across and 96 down, so pad 5 sits at (150, 116).
    return {20 + 130 * (t % 4), 20 + 96 * (t / 4), 120, 86};
}
juce::Rectangle<int> stepBounds(int s)
{
    // A 10 px gap comes after every four steps, so step 5 starts at 20 + 200 + 10 = 230.
    return {20 + 40 * s + 10 * (s / 4), 230, 36, 40};
}
juce::Rectangle<int> patternBounds(int p)
{
    // Pattern buttons sit to the right of the knobs, four per row, so pattern 6 sits at (798, 62).
    return {690 + 54 * (p % 4), 20 + 42 * (p / 4), 48, 32};
}
} // namespace

PlinkrowAudioProcessorEditor::PlinkrowAudioProcessorEditor(PlinkrowAudioProcessor& p)
    : juce::AudioProcessorEditor(p), audioProcessor(p)
{
    // Construction must run on the message thread, because every component is created and added
    // here.
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& button : stepButtons)
        button.isInRange = true;

    // The look is set before any child is added, so the children draw with it from their first
    // paint.
    setLookAndFeel(&plinkrowLookAndFeel);
    titleTypeface = juce::Typeface::createSystemTypefaceFor(
        BinaryData::GugiRegular_ttf, (size_t)BinaryData::GugiRegular_ttfSize);
    // Read once here from the saved settings.
    showStepsOnTrackPads = settings.getShowStepsOnTrackPads();

    setUpPads();
    setUpStepButtons();
    setUpKnobs();
    setUpKnobGestures();
    setUpPatternButtons();
    setUpConfigButton();
    loadSelectedTheme();
    // For Esc during a MIDI learn and the keys of undo and redo; a click on a text field still
    // gives the focus to it.
    setWantsKeyboardFocus(true);

    // Started only after every widget exists, since each tick refreshes them.
    refreshTicker = std::make_unique<DisplayPacedTicker>(*this, refreshIntervalMs,
                                                         [this] { refreshTick(); });
    applyWindowSize();
    showUserFileProblems();
    // Set last on purpose. The resized calls caused by applyWindowSize's setSize see false, so
    // they do not write back the scale that was just read from the settings.
    isInitialised = true;
}

bool PlinkrowAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    // Esc for a pending learn is tried first. A key that neither handler uses returns false, so it
    // passes on to the parent or the host.
    return cancelMidiLearnOnEscape(key) || undoOrRedoOnKey(key);
}

PlinkrowAudioProcessorEditor::~PlinkrowAudioProcessorEditor()
{
    // The ticker goes first, so no tick runs while the window is being taken apart.
    refreshTicker = nullptr;
    // A stroke or a knob drag still under way ends with the window; the history stays.
    for (auto* knob : std::initializer_list<juce::Slider*>{&swingKnob, &randomKnob, &gateKnob,
                                                           &normalVelocityKnob, &accentVelocityKnob,
                                                           &divisionKnob})
        knob->onDragStart = knob->onDragEnd = nullptr;
    // Ends any gesture a drag left open. The callbacks are cleared first, so no new gesture can
    // start after this.
    audioProcessor.editHistory.endGesture();

    // About popups belong to their own "OK" button; those still open go with the window.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* about = dynamic_cast<AboutPopup*>(getChildComponent(i)))
            delete about;

    // A confirmation still open outlives the window and its look.
    plinkrowLookAndFeel.releaseAlertWindows();
    // The button and the window let go of their looks here, before the look members themselves are
    // destroyed after this body.
    configButton.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void PlinkrowAudioProcessorEditor::setUpPads()
{
    // Each pad's callbacks capture its index t, so one handler per action serves every pad.
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        auto& pad = drumPads[(size_t)t];
        addAndMakeVisible(pad);
        pad.onSelect = [this, t] { selectAndPreview(t); };
        pad.onMuteToggle = [this, t] { toggleMute(t); };
        pad.onExclusiveMute = [this, t] { exclusiveMute(t); };
        pad.onSoloToggle = [this, t] { toggleSolo(t); };
        pad.onExclusiveSolo = [this, t] { exclusiveSolo(t); };
        pad.onRightClick = [this, t] { showTrackContextMenu(t); };
        pad.onSwingToggle = [this, t] { toggleSwingParticipation(t); };
        pad.onRandomToggle = [this, t] { toggleRandomParticipation(t); };
    }
    // A single refresh, after all pads exist, brings them in line with the processor.
    refreshPads();
}

void PlinkrowAudioProcessorEditor::setUpStepButtons()
{
    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
    {
        auto& button = stepButtons[(size_t)s];
        button.setButtonText({});
        // A click does not flip the button. A step's shown state comes only from the model,
        // through the stroke handlers and refreshSteps.
        button.setClickingTogglesState(false);
        addAndMakeVisible(button);
        button.index = s;
        // right is true for a right-button press, which paints accents instead of steps.
        button.onStepPressed = [this](int step, bool right) { startStroke(step, right); };
        button.onStepDragged = [this](const juce::MouseEvent& e) { continueStroke(e); };
        button.onStepReleased = [this] { endStroke(); };
        button.onSetLastStep = [this](int step) { setLastStep(step); };
        button.onRightClick = [this](int step) { showStepContextMenu(step); };
        button.setTooltip("Step " + juce::String(s + 1) + stepTooltipUsage);
    }
    refreshSteps();
}

void PlinkrowAudioProcessorEditor::setUpKnobs()
{
    // Shared set-up for the swing and random knobs: a range in whole units, a double-click that
    // returns to the default, a unit suffix and the MIDI menu on right-click.
    auto setUpPercentKnob = [this](MidiLearnSlider& knob, juce::Label& label,
                                   const Table::ContinuousParameter& parameter, MidiAction action,
                                   std::function<void()> onValueChange, const juce::String& tooltip)
    {
        setUpKnob(knob);
        knob.setColour(juce::Slider::textBoxTextColourId, PlinkrowColours::Theme::DarkText);
        knob.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        knob.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        knob.setRange(parameter.min, parameter.max, kKnobStep);
        knob.setDoubleClickReturnValue(true, parameter.defaultValue);
        knob.setTextValueSuffix(parameter.unit);
        addAndMakeVisible(knob);
        addAndMakeVisible(label);
        setUpValueLabel(label);
        // knob is captured by reference. It is an editor member, so the reference lives exactly as
        // long as the lambda's owner.
        knob.onRightClick = [this, &knob, action] { showKnobMidiContextMenu(knob, action); };
        knob.onValueChange = std::move(onValueChange);
        knob.setTooltip(tooltip);
    };

    setUpPercentKnob(
        swingKnob, swingLabel, Table::swing, MidiAction::SwingAmount,
        [this] { swingKnobChanged(); }, swingTooltip());
    refreshSwingControls();

    setUpPercentKnob(
        randomKnob, randomLabel, Table::randomness, MidiAction::RandomAmount,
        [this] { randomKnobChanged(); }, randomTooltip());
    refreshRandomControls();

    // The velocity knobs have no caption label. setVelocityKnobs runs before their onValueChange
    // handlers are attached, so setting the first values triggers no handler.
    setUpKnob(normalVelocityKnob);
    setUpKnob(accentVelocityKnob);
    addAndMakeVisible(normalVelocityKnob);
    addAndMakeVisible(accentVelocityKnob);
    // The ranges come from the Settable limits; the double-click defaults are set in resized
    // instead.
    normalVelocityKnob.setRange(Table::normalVelocitySettable.min,
                                Table::normalVelocitySettable.max, kKnobStep);
    accentVelocityKnob.setRange(Table::accentVelocitySettable.min,
                                Table::accentVelocitySettable.max, kKnobStep);
    setVelocityKnobs();
    normalVelocityKnob.onValueChange = [this] { normalVelocityKnobChanged(); };
    accentVelocityKnob.onValueChange = [this] { accentVelocityKnobChanged(); };
    normalVelocityKnob.onRightClick = [this]
    { showKnobMidiContextMenu(normalVelocityKnob, MidiAction::NormalVelocity); };
    accentVelocityKnob.onRightClick = [this]
    { showKnobMidiContextMenu(accentVelocityKnob, MidiAction::AccentVelocity); };
    normalVelocityKnob.setTooltip("Normal step MIDI velocity");
    accentVelocityKnob.setTooltip("Accented step MIDI velocity");

    setUpKnob(divisionKnob);
    // Division is an index from 0 to kNumDivisions - 1 in steps of 1, not a value with a unit.
    divisionKnob.setRange(0.0, PlinkrowModel::kNumDivisions - 1.0, 1.0);
    addAndMakeVisible(divisionKnob);
    addAndMakeVisible(divisionLabel);
    setUpValueLabel(divisionLabel);
    divisionKnob.onValueChange = [this] { divisionKnobChanged(); };
    divisionKnob.setDoubleClickReturnValue(true, PlinkrowModel::kDefaultDivision);
    divisionKnob.setTooltip("Step division for the selected pattern");
    refreshDivisionControls();

    setUpKnob(gateKnob);
    gateKnob.setRange(Table::gate.min, Table::gate.max, kKnobStep);
    gateKnob.setDoubleClickReturnValue(true, Table::gate.defaultValue);
    // A skew of 1.0 keeps the gate knob linear across its range.
    gateKnob.setSkewFactor(1.0);
    // Set without notification and before onValueChange is attached, so no handler writes the
    // caption at this point.
    gateKnob.setValue(audioProcessor.gateMs->get(), juce::dontSendNotification);
    addAndMakeVisible(gateKnob);
    addAndMakeVisible(gateLabel);
    setUpValueLabel(gateLabel);
    gateKnob.onValueChange = [this] { gateKnobChanged(); };
    gateKnob.onRightClick = [this] { showKnobMidiContextMenu(gateKnob, MidiAction::GateTime); };
    gateKnob.setTooltip(gateTooltip());
    // The caption is written here in the gate's spaced form, because no handler ran for the value
    // set above.
    gateLabel.setText(KnobCaptions::spacedCaption(Table::gate, audioProcessor.gateMs->get()),
                      juce::dontSendNotification);

    // Only these four knobs have captions; the velocity knobs have none.
    for (auto* label : {&divisionLabel, &swingLabel, &randomLabel, &gateLabel})
        label->setFont(PlinkrowFonts::plain(kLabelFontHeight));
}

void PlinkrowAudioProcessorEditor::setUpPatternButtons()
{
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
    {
        auto& button = patternButtons[(size_t)p];
        // The index is set before the callbacks are attached, and each button passes its own index
        // to them.
        button.index = p;
        button.onClick = [this](int pattern) { selectPattern(pattern); };
        button.onRightClick = [this](int pattern) { showPatternContextMenu(pattern); };
        button.onDragOut = [this](int pattern) { dragPatternOut(pattern); };
        addAndMakeVisible(button);
    }
    refreshPatternMidiTooltips();
    refreshPatternControls();
}

void PlinkrowAudioProcessorEditor::setUpConfigButton()
{
    addAndMakeVisible(configButton);
    configButton.setTooltip("Settings");
    configButton.setLookAndFeel(&flatButtonLookAndFeel);
    configButton.onClick = [this] { showConfigContextMenu(); };
}

void PlinkrowAudioProcessorEditor::loadSelectedTheme()
{
    const auto themes = settings.getThemesDirectory();
    const auto installed = PlinkrowThemeManager::installFactoryThemes(themes);
    // A factory-theme install failure is reported once and does not stop the selected theme from
    // loading.
    if (installed.failed())
        UserFileProblems::noteOnce("The factory themes could not be written: " +
                                   installed.getErrorMessage());
    PlinkrowThemeManager::loadTheme(
        themes.getChildFile(settings.getSelectedTheme()));
    // The look picks up the loaded theme's colours only after loadTheme has run.
    plinkrowLookAndFeel.applyTheme();
}

void PlinkrowAudioProcessorEditor::applyWindowSize()
{
    uiScale = (float)settings.getUiScale();
    setResizable(true, true);
    // Sizes the window from the saved scale; at scale 1.5 it is designWidth × 1.5 by designHeight
    // × 1.5, each rounded.
    setSize(juce::roundToInt(designWidth * uiScale), juce::roundToInt(designHeight * uiScale));
    // Rounded inwards: whole pixels within the scale limits.
    setResizeLimits(
        (int)std::ceil(designWidth * minUiScale), (int)std::ceil(designHeight * minUiScale),
        (int)std::floor(designWidth * maxUiScale), (int)std::floor(designHeight * maxUiScale));
    // Checked for null before use. A fixed aspect ratio keeps width/designWidth equal to
    // height/designHeight, which resized relies on when it takes the scale from the width alone.
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio((double)designWidth / (double)designHeight);
}

void PlinkrowAudioProcessorEditor::setUiScale(double scale)
{
    // Only the size changes here; resized then derives uiScale from the new width and saves it.
    setSize(juce::roundToInt(designWidth * scale), juce::roundToInt(designHeight * scale));
}

//==============================================================================
// Layout and scaling

std::vector<juce::Component*> PlinkrowAudioProcessorEditor::scaledChildren()
{
    // Every child that resized must scale; a child left out of this list would stay at design
    // size.
    std::vector<juce::Component*> children;
    for (auto& pad : drumPads)
        children.push_back(&pad);
    for (auto& button : stepButtons)
        children.push_back(&button);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &swingKnob, &randomKnob, &normalVelocityKnob, &accentVelocityKnob, &gateKnob,
             &divisionKnob, &swingLabel, &randomLabel, &gateLabel, &divisionLabel, &configButton})
        children.push_back(c);
    for (auto& button : patternButtons)
        children.push_back(&button);
    return children;
}

// Positions are in design pixels. The transform from resized scales them, so these numbers hold at
// every window size.
void PlinkrowAudioProcessorEditor::layOutChildren()
{
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        drumPads[(size_t)t].setBounds(padBounds(t));
    for (int s = 0; s < PlinkrowModel::kNumSteps; ++s)
        stepButtons[(size_t)s].setBounds(stepBounds(s));
    swingKnob.setBounds(550, 15, 60, 60);
    swingLabel.setBounds(545, 80, 70, 22);
    divisionKnob.setBounds(615, 15, 60, 60);
    divisionLabel.setBounds(610, 80, 70, 22);
    randomKnob.setBounds(550, 115, 60, 60);
    randomLabel.setBounds(545, 180, 70, 22);
    gateKnob.setBounds(615, 115, 60, 60);
    gateLabel.setBounds(610, 180, 70, 22);
    normalVelocityKnob.setBounds(690, 194, 44, 44);
    accentVelocityKnob.setBounds(750, 194, 44, 44);
    for (int p = 0; p < PlinkrowModel::kNumPatterns; ++p)
        patternButtons[(size_t)p].setBounds(patternBounds(p));
    configButton.setBounds(908, 20, 28, 32);
}

void PlinkrowAudioProcessorEditor::resized()
{
    layOutChildren();
    normalVelocityKnob.setDoubleClickReturnValue(true, Table::normalVelocity.defaultValue);
    accentVelocityKnob.setDoubleClickReturnValue(true, Table::accentVelocity.defaultValue);

    // The scale comes from the width alone: a window twice the design width gives 2.0, and the
    // fixed aspect ratio keeps the height in step.
    uiScale = (float)getWidth() / (float)designWidth;
    // Skipped during construction, so the value just read from the settings is not saved straight
    // back.
    if (isInitialised)
    {
        settings.setUiScale((double)uiScale);
    }

    // Each child keeps its design bounds and is drawn through this one transform.
    const auto transform = juce::AffineTransform::scale(uiScale);
    for (auto* child : scaledChildren())
        child->setTransform(transform);
    // Any About popup still open is placed again after every resize.
    for (auto* child : getChildren())
        if (auto* about = dynamic_cast<AboutPopup*>(child))
            placeAboutPopup(*about);
}
