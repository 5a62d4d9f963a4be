#pragma once

#include "theme/DisplayPacedTicker.h"
#include "HoverTooltips.h"
#include "engine/PluginProcessor.h"
#include "files/PlinkrowSettings.h"
#include "theme/FlatButtonLookAndFeel.h"
#include "theme/PlinkrowLookAndFeel.h"
#include "widgets/DrumPad.h"
#include "widgets/MidiLearnSlider.h"
#include "widgets/PatternButton.h"
#include "widgets/StepButton.h"

class AboutPopup;

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in window: eight track pads, the step row of the selected track, the pattern
    grid, six knobs with their labels and the configuration button, laid out in a design space
    of 956 x 290 units and scaled uniformly to the window's size.

    The editor does not listen to the processor: about every 33 ms, paced by the display (see
    DisplayPacedTicker), a refresh tick polls it and copies its state into the widgets; user
    actions write the model and refresh what they changed at once.
    Message thread only.

    Definitions by concern: PluginEditor.cpp (construction, layout, scaling), EditorPaint.cpp,
    EditorRefresh.cpp (refresh tick and refresh operations), EditorActions.cpp, EditorUndo.cpp
    (undo and redo, their keys, what each edit is recorded as), MenuPlumbing.cpp (what every
    menu shares), MidiLearnFeedback.cpp (arming, cancelling and showing a MIDI learn),
    PatternMenus.cpp (pattern, step and knob menus), PatternDrag.cpp (dragging a pattern out as
    a MIDI file), TrackMenu.cpp and ConfigMenu.cpp. */
class PlinkrowAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 956;
    static constexpr int designHeight = 290;
    static constexpr int refreshIntervalMs = 33;
    static constexpr int tooltipDelayMs = 600;
    /** The window scales the configuration menu offers, smallest first. Their ends are the
        limits of a corner drag too. */
    static constexpr std::array<double, 5> menuUiScales{0.75, 1.0, 1.25, 1.5, 2.0};
    static constexpr double minUiScale = menuUiScales.front();
    static constexpr double maxUiScale = menuUiScales.back();
    /** What the window shows in place of its title while a MIDI learn waits. */
    static constexpr const char* waitingForMidiText = "Waiting for MIDI... (Esc cancels)";

    explicit PlinkrowAudioProcessorEditor(PlinkrowAudioProcessor& processor);
    ~PlinkrowAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** One poll of the processor: the refreshes, in their fixed order. */
    void refreshTick();
    /** Esc cancels a MIDI learn that waits; Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; other
        keys are left to the parents. */
    bool keyPressed(const juce::KeyPress& key) override;

    //==============================================================================
    // Undo and redo of the window's edits (the history is the processor's, see EditHistory).
    /** Undoes the last edit, or redoes the last undone one, and shows the result at once. */
    void undoLastEdit();
    void redoLastEdit();
    /** Adds "Undo <name>" and "Redo <name>" (greyed "Undo", "Redo" when there is none). */
    void addUndoAndRedoItems(juce::PopupMenu& menu);

    //==============================================================================
    // Dragging a pattern out of the window as a MIDI file (PatternDrag.cpp).
    /** Where the file of a dragged pattern is written: "Plinkrow Pattern N.mid" in the
        user's own cache folder ($XDG_CACHE_HOME or ~/.cache), under "Plinkrow/Dragged MIDI". */
    static juce::File patternDragFile(int pattern);
    /** Renders the pattern of the current state for PatternRenderRequest::kDefaultBars bars at
        the tempo the host reported last (the default before any) and the processor's sample
        rate,
        and writes it to patternDragFile. Says in plain words what failed. */
    juce::Result writePatternDragFile(int pattern);
    /** The pattern button's drag: writes the file, then drags it out as a file that the drop
        target copies; a failure is told in an alert. */
    void dragPatternOut(int pattern);

    //==============================================================================
    // Refresh operations: copy processor state into the widgets.
    void refreshPads();
    void refreshSteps();
    void refreshStepColours();
    /** Repaints one widget whose shown state changed, never its parent. */
    void repaintWidget(juce::Component& widget);
    /** Repaints the dots of a pad's previous and current play step, nothing else. */
    void repaintPlayDots(DrumPad& pad, int previousPlayStep);
    void refreshPatternControls();
    void refreshPatternMidiTooltips();
    void refreshSwingControls();
    void refreshRandomControls();
    void refreshGateControls();
    void refreshDivisionControls();
    /** Shows the MIDI learn the processor waits for: its widget pulses (and alone repaints,
        on every call while it waits) and the title gives way to the waiting text. */
    void refreshMidiLearnFeedback();

    //==============================================================================
    // Menus. Each is built by a function that returns it and handled by a function that takes
    // the chosen id, so both can be used without showing anything.
    void showPatternContextMenu(int pattern);
    void showStepContextMenu(int step);
    void showKnobMidiContextMenu(juce::Slider& knob, MidiAction action);
    void pastePatternFromClipboard(int pattern);
    void showTrackContextMenu(int track);
    void showTrackConfigMenu(int track);
    void showConfigContextMenu();

    juce::PopupMenu buildPatternMenu(int pattern);
    void handlePatternMenuResult(int id, int pattern);
    juce::PopupMenu buildStepMenu(int step);
    void handleStepMenuResult(int id, int step);
    juce::PopupMenu buildKnobMenu(MidiAction action);
    void handleKnobMenuResult(int id, MidiAction action);
    juce::PopupMenu buildTrackMenu(int track, int pattern);
    void handleTrackMenuResult(int id, int track, int pattern);

    /** The map and theme files a configuration menu was built from, in menu order. */
    struct ConfigMenuFiles
    {
        juce::Array<juce::File> maps;
        juce::Array<juce::File> themes;
    };
    ConfigMenuFiles listConfigMenuFiles();
    juce::PopupMenu buildConfigMenu(const ConfigMenuFiles& files);
    void handleConfigMenuResult(int id, const ConfigMenuFiles& files);

    /** Saves the current names and notes as a map file (extension forced to ".xml") and makes
        it the current map when it lands in the MIDI maps folder. */
    void saveCurrentMappingAs(const juce::File& chosen);
    /** Tells the user, in one alert, of the file problems queued in UserFileProblems. Message
        thread. */
    void showUserFileProblems();
    /** The track popup's "OK": trimmed name and clamped note, stored only when they change. */
    void applyTrackConfig(int track, const juce::String& name, int note);
    AboutPopup* showAboutPopup();
    /** Scales an About popup with the window and centres it. */
    void placeAboutPopup(AboutPopup& popup);
    /** Clears any captured message, then arms a learn for this action and target, moving a
        learn that waits elsewhere there. The same learn chosen again while it waits cancels
        it. */
    void startMidiLearn(MidiAction action, int target);
    /** Stops waiting: a message that arrives afterwards binds nothing. */
    void cancelMidiLearn();
    /** Sets the window to this scale of the design size, which stores it as a corner drag
        does. */
    void setUiScale(double scale);
    bool hasBindingFor(MidiAction action, int target) const
    {
        return audioProcessor.hasBindingFor(action, target);
    }

    /** A copy of one pattern, for the pattern clipboard. */
    using PatternRecord = ModelOperations::PatternRecord;

    //==============================================================================
    // Members, in construction order. Public so that tests can drive the window as a user
    // would, through the widgets.
    PlinkrowAudioProcessor& audioProcessor;
    std::array<DrumPad, PlinkrowModel::kNumTracks> drumPads;
    std::array<StepButton, PlinkrowModel::kNumSteps> stepButtons;
    bool paintingSteps = false;
    bool paintingAccents = false;
    bool paintValue = false;
    int lastCurrentStep = -1;
    int lastSelectedTrack = -1;
    uint8_t lastMuteMask = 0;
    uint8_t lastSoloMask = 0;
    // The pad tooltips were built for this state of the binding table.
    bool padTooltipsBuilt = false;
    uint64_t padTooltipsStamp = 0;
    /** How many widget repaints the refreshes have asked for: a refresh that changes nothing
        asks for none. */
    int repaintsRequested = 0;
    MidiLearnSlider swingKnob;
    MidiLearnSlider randomKnob;
    juce::Label swingLabel;
    juce::Label randomLabel;
    MidiLearnSlider normalVelocityKnob;
    MidiLearnSlider accentVelocityKnob;
    MidiLearnSlider gateKnob;
    juce::Label gateLabel;
    std::array<double, PlinkrowModel::kNumTracks> padFlashEndMs{};
    juce::Slider divisionKnob;
    juce::Label divisionLabel;
    std::array<PatternButton, PlinkrowModel::kNumPatterns> patternButtons;
    PatternRecord patternClipboard;
    bool hasPatternClipboard = false;
    uint32_t trackClipboardSteps = 0;
    uint32_t trackClipboardAccents = 0;
    bool hasTrackClipboard = false;
    FlatButtonLookAndFeel flatButtonLookAndFeel;
    juce::TextButton configButton{juce::String::fromUTF8("\xe2\x98\xb0")};
    PlinkrowSettings settings;
    float uiScale = 1.0f;
    PlinkrowLookAndFeel plinkrowLookAndFeel;
    juce::Typeface::Ptr titleTypeface;
    HoverTooltips tooltips{*this, tooltipDelayMs};
    bool isInitialised = false;
    bool showStepsOnTrackPads = true;
    // The learn request the window shows (0 when none waits), when its wait began, and the
    // text shown in place of the title (empty when none).
    uint32_t shownLearnRequest = 0;
    double learnWaitStartMs = 0.0;
    juce::String statusText;
    // Last member: ticks only once everything it refreshes exists.
    std::unique_ptr<DisplayPacedTicker> refreshTicker;

private:
    void setUpPads();
    void setUpStepButtons();
    void setUpKnobs();
    void setUpPatternButtons();
    void setUpConfigButton();
    void setUpKnobGestures();
    void loadSelectedTheme();
    void applyWindowSize();
    void layOutChildren();
    bool cancelMidiLearnOnEscape(const juce::KeyPress& key);
    bool undoOrRedoOnKey(const juce::KeyPress& key);
    std::vector<juce::Component*> scaledChildren();

    // Recording edits (EditorUndo.cpp)
    void recordEdit(const juce::String& name, const std::function<void()>& edit);
    /** A knob's value change: part of its drag, or merged with the knob's previous change. */
    void recordKnobEdit(juce::Slider& knob, const std::function<void()>& edit);
    void beginKnobGesture(juce::Slider& knob);
    void beginStrokeGesture(int pattern, int track, bool accents);
    /** What the history calls a knob's edits, what they merge by, the fields they change. */
    struct KnobEditKind
    {
        juce::String name;
        EditHistory::MergeKey key = EditHistory::kNoMerge;
        std::vector<int> fields;
    };
    KnobEditKind knobEditKind(const juce::Slider& knob) const;
    juce::String trackLabel(int track) const;
    juce::String trackEditName(int trackMenuId, int track) const;
    void refreshAllEditableViews();

    // Actions
    void selectAndPreview(int track);
    void toggleMute(int track);
    void exclusiveMute(int track);
    void toggleSolo(int track);
    void exclusiveSolo(int track);
    void toggleSwingParticipation(int track);
    void toggleRandomParticipation(int track);
    void startStroke(int step, bool rightButton);
    void continueStroke(const juce::MouseEvent& e);
    void endStroke();
    void setLastStep(int step);
    void selectPattern(int pattern);
    void swingKnobChanged();
    void randomKnobChanged();
    void gateKnobChanged();
    void normalVelocityKnobChanged();
    void accentVelocityKnobChanged();
    void divisionKnobChanged();
    void setVelocityKnobs();
    /** Pads, steps, knobs and labels: what changes when another track is selected. */
    void refreshSelectedTrackView();
    int stepNearestTo(float designX) const;

    void showMenu(juce::PopupMenu menu, juce::Component& anchor,
                  std::function<void(PlinkrowAudioProcessorEditor&, int)> handler);
    void confirmThen(const juce::String& title, const juce::String& message,
                     const juce::String& confirmLabel, std::function<void()> onConfirm);
    void copyPattern(int pattern);
    void duplicatePattern(int pattern);
    void clearPattern(int pattern);
    void refreshAfterPatternEdit(int pattern);
    void chooseTheme(const juce::File& theme);
    void launchSaveMappingDialog();

    void paintVelocityMeters(juce::Graphics& g);
    void paintTitle(juce::Graphics& g);
    void paintStatusText(juce::Graphics& g);
    /** Where the title and the status text are drawn, in window pixels. */
    juce::Rectangle<int> statusArea() const;
    /** The widget that shows a learn request and its outline; both null when none does. */
    struct LearnWidget
    {
        juce::Component* widget = nullptr;
        LearnOutline* outline = nullptr;
    };
    LearnWidget learnWidgetFor(uint32_t request);
    void takeKeyboardFocusForLearn();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowAudioProcessorEditor)
};
