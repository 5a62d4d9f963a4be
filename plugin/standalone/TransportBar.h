#pragma once

#include "TapTempo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The bar above the editor in the standalone app: Play/Stop, the tempo (typed, dragged or
    tapped), the position as bar.beat.sixteenth, the monitor kit's "Sound" toggle, a button
    that opens the sync menu (what the transport follows), a status text with a button that
    opens the device settings, and a menu to save and load state files and to export the
    selected pattern as a MIDI file. When the bar is narrow
    the status text gives up its room first. It holds no transport of its own: the
    window copies values in (show...) and hears gestures through the std::function members.
    Message thread. */
class TransportBar : public juce::Component
{
public:
    static constexpr int kHeight = 36;
    /** The bar's own colour, which the app's window frame shares. */
    static juce::Colour backgroundColour() noexcept { return juce::Colour(0xff202428); }

    TransportBar();
    ~TransportBar() override;

    std::function<void()> onPlayStop;
    std::function<void(double bpm)> onTempoChange;
    std::function<void(bool shouldSound)> onSoundChange;
    std::function<void()> onSettings;
    std::function<void()> onStateMenu;
    std::function<void()> onSyncMenu;

    void showPlaying(bool isPlaying);
    /** Shows the tempo without calling onTempoChange. */
    void showTempo(double bpm);
    void showPosition(const juce::String& barBeatSixteenth);
    /** Shows the toggle's state without calling onSoundChange. */
    void showSound(bool shouldSound);
    /** The name of the source the transport follows; `lost` when that source has gone. */
    void showSync(const juce::String& sourceName, bool lost);
    /** While a sync source drives them, Play/Stop and the tempo only show what it does. */
    void enableControls(bool playEnabled, bool tempoEnabled);
    /** The active audio and MIDI path, or in plain words why nothing can play. */
    void showStatus(const juce::String& text, bool canPlay);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** For tests and the window: the tap button's gesture at a given time in seconds. */
    void tapAt(double seconds);

    juce::TextButton playButton{"Play"};
    juce::Slider tempoSlider;
    juce::TextButton tapButton{"Tap"};
    juce::Label positionLabel;
    juce::ToggleButton soundButton{"Sound"};
    juce::TextButton syncButton{"Sync: Internal"};
    juce::Label statusLabel;
    juce::TextButton settingsButton{"Settings..."};
    juce::TextButton stateButton{"State..."};

private:
    TapTempo tapTempo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TransportBar)
};
