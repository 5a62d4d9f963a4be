#pragma once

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

    The editor does not listen to the processor: a 33 ms timer polls it and copies its state
    into the widgets; user actions write the model and refresh what they changed at once.
    Message thread only.

    Definitions by concern: PluginEditor.cpp (construction, layout, scaling), EditorPaint.cpp,
    EditorRefresh.cpp (timer and refresh operations), EditorActions.cpp, MenuPlumbing.cpp (what
    every menu shares), PatternMenus.cpp (pattern, step and knob menus), TrackMenu.cpp and
    ConfigMenu.cpp. */
class PlinkrowAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 956;
    static constexpr int designHeight = 290;
    static constexpr int timerIntervalMs = 33;
    static constexpr int tooltipDelayMs = 600;

    explicit PlinkrowAudioProcessorEditor(PlinkrowAudioProcessor& processor);
    ~PlinkrowAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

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
    /** Clears any captured message, then arms a learn for this action and target. */
    void startMidiLearn(MidiAction action, int target);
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
    juce::TooltipWindow tooltipWindow{this, tooltipDelayMs};
    bool isInitialised = false;
    bool showStepsOnTrackPads = true;

private:
    void setUpPads();
    void setUpStepButtons();
    void setUpKnobs();
    void setUpPatternButtons();
    void setUpConfigButton();
    void loadSelectedTheme();
    void applyWindowSize();
    void layOutChildren();
    std::vector<juce::Component*> scaledChildren();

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowAudioProcessorEditor)
};
