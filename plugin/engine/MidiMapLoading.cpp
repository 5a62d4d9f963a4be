/*
 * Startup reads the saved settings once and passes the default map's id to setCurrentMidiMap,
 * which resolves and loads a map file and copies its notes and names into every track. A map that
 * cannot be resolved or loaded leaves the tracks, the map id and the modified flag as they were.
 */
#include "PluginProcessor.h"

#include "files/PlinkrowMidiMap.h"
#include "files/PlinkrowSettings.h"

// Track notes and names from MIDI map files, and the preferences a new instance starts with.

void PlinkrowAudioProcessor::applyStartupPreferences()
{
    PlinkrowSettings settings;
    setCurrentMidiMap(settings.getDefaultMidiMap());
    enablePreviewDuringPlayback.store(settings.getEnablePreviewDuringPlayback());
}

void PlinkrowAudioProcessor::setCurrentMidiMap(const juce::String& mapId)
{
    const auto folder = PlinkrowSettings().getMidiMapsDirectory();
    PlinkrowMidiMaps::ensureFactoryMapsExist(folder);

    const auto file = PlinkrowMidiMaps::resolve(folder, mapId);
    if (!file)
        return;
    const auto map = PlinkrowMidiMaps::load(*file);
    if (!map)
        return;

    // Notes from the file are clamped to the MIDI range: a negative note becomes 0, and one past
    // the top becomes the highest note.
    for (int t = 0; t < numTracks; ++t)
        tracks[(size_t)t].midiNote.store(
            juce::jlimit(0, PlinkrowModel::kNumMidiNotes - 1, map->notes[(size_t)t]),
            std::memory_order_relaxed);
    for (int t = 0; t < numTracks; ++t)
        setTrackName(t, map->trackNames[(size_t)t].trim());

    midiMapId = file->getFileName();
    midiMapModified = false;
}
