#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's application-wide preferences file, shared by every instance and window:
    default MIDI map, preview during playback, steps on track pads, theme and window scale.
    The "MidiMaps" and "Themes" folders sit next to it.

    On Linux the file is $XDG_CONFIG_HOME/Plinkrow/Plinkrow.settings (~/.config when the
    variable is unset). Many objects may be open on the file at once: a change made through one
    object is merged into what the file holds at that moment, so it never writes back stale
    values of keys that other objects have changed since it was opened.

    Message thread only. */
class PlinkrowSettings : public juce::PropertiesFile
{
public:
    PlinkrowSettings();

    static juce::PropertiesFile::Options makeOptions();
    /** Where the settings file lives for the current user. */
    static juce::File getSettingsFile();

    // Every key and its default has its home in the source file; everyone reads and writes
    // through these. Each setter saves at once.
    juce::String getDefaultMidiMap() const;
    void setDefaultMidiMap(const juce::String& mapId);
    bool getEnablePreviewDuringPlayback() const;
    void setEnablePreviewDuringPlayback(bool enabled);
    bool getShowStepsOnTrackPads() const;
    void setShowStepsOnTrackPads(bool show);
    /** The theme file's name in the "Themes" folder. */
    juce::String getSelectedTheme() const;
    void setSelectedTheme(const juce::String& themeFileName);
    /** The window scale of new windows, 1 for the design size. */
    double getUiScale() const;
    void setUiScale(double scale);

    /** The "MidiMaps" folder next to the settings file, created when missing. */
    juce::File getMidiMapsDirectory() const;
    /** The "Themes" folder next to the settings file, created when missing. */
    juce::File getThemesDirectory() const;

protected:
    void propertyChanged() override;

private:
    juce::File getSiblingFolder(const char* name) const;

    juce::StringPairArray valuesAtLastSync;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowSettings)
};
