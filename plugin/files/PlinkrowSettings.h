#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's application-wide preferences file, shared by every instance and window:
    default MIDI map, preview during playback, steps on track pads, theme and window scale.
    The "MidiMaps" and "Themes" folders sit next to it.

    On Linux the file is $XDG_CONFIG_HOME/Plinkrow/Plinkrow.settings (~/.config when the
    variable is unset). Many objects may be open on the file at once: a change made through one
    object is merged into what the file holds at that moment, so it never writes back stale
    values of keys that other objects have changed since it was opened.

    The file is read with SafeXml and written here; the framework's PropertiesFile underneath is
    given no file, so its XML parser never sees the file's bytes or the values. A file that
    cannot be parsed (damaged, truncated) reads as empty and is kept as Plinkrow.settings.bak
    before a save replaces it. A file that exists but cannot be read is never written: changes
    stay in memory for the rest of the session. Such problems, and failed saves, are queued once
    in UserFileProblems for a window to show.

    Message thread only. */
class PlinkrowSettings : public juce::PropertiesFile
{
public:
    PlinkrowSettings();
    /** Saves what changed. */
    ~PlinkrowSettings() override;

    static juce::PropertiesFile::Options makeOptions();
    /** Where the settings file lives for the current user. */
    static juce::File getSettingsFile();
    /** Where a settings file that could not be parsed is kept before it is replaced. */
    static juce::File getBackupFile();

    /** The settings file. (Hides the framework's, which holds no file here.) */
    const juce::File& getFile() const { return file; }

    /** Merges this object's changes into what the file holds now and writes the file. Fails,
        writing nothing, when the file cannot be read or the damaged file cannot be kept; the
        changes then stay in memory for the session. (Hides the framework's save.) */
    juce::Result save();
    /** Saves when something changed since the last save. */
    juce::Result saveIfNeeded();

    // Every key and its default has its home in the source file; everyone reads and writes
    // through these. Each setter saves at once and returns how the save went.
    juce::String getDefaultMidiMap() const;
    juce::Result setDefaultMidiMap(const juce::String& mapId);
    bool getEnablePreviewDuringPlayback() const;
    juce::Result setEnablePreviewDuringPlayback(bool enabled);
    bool getShowStepsOnTrackPads() const;
    juce::Result setShowStepsOnTrackPads(bool show);
    /** The theme file's name in the "Themes" folder. */
    juce::String getSelectedTheme() const;
    juce::Result setSelectedTheme(const juce::String& themeFileName);
    /** The window scale of new windows, 1 for the design size. */
    double getUiScale() const;
    juce::Result setUiScale(double scale);

    /** The "MidiMaps" folder next to the settings file, created when missing. */
    juce::File getMidiMapsDirectory() const;
    /** The "Themes" folder next to the settings file, created when missing. */
    juce::File getThemesDirectory() const;

protected:
    void propertyChanged() override;

private:
    class DelayedSave : public juce::Timer
    {
    public:
        explicit DelayedSave(PlinkrowSettings& s) : settings(s) {}
        void timerCallback() override { (void)settings.saveIfNeeded(); }

    private:
        PlinkrowSettings& settings;
    };

    juce::File getSiblingFolder(const char* name) const;
    /** Takes what the file holds now, with the changes kept for the session over it, merged
        with this object's changes. A damaged file reads as empty; before a save it is first
        copied to the backup. Fails when the file cannot be read, or before a save when the
        damaged file could not be kept; before a save nothing is merged then, and this object's
        changes are kept for the session instead. */
    juce::Result takeValuesFromFile(bool forSaving);
    void mergeWithFile(const juce::StringPairArray& fileValues);
    void keepChangesForTheSession();

    juce::File file;
    juce::StringPairArray valuesAtLastSync;
    DelayedSave delayedSave{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlinkrowSettings)
};
