#pragma once

#include "model/SequencerFacts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** A MIDI map: a display name, and a name and a note for each of the eight tracks. */
struct PlinkrowMidiMap
{
    static constexpr int numTracks = PlinkrowModel::kNumTracks;

    juce::String name;
    std::array<juce::String, numTracks> trackNames;
    std::array<int, numTracks> notes = PlinkrowModel::kChromaticTrackNotes;
};

/** Reading and writing MIDI map files (XML, root "PlinkrowMidiMap") in the user's MIDI maps
    folder. Knows nothing of the processor: it returns records, and the processor applies them.
    Message thread only; every call touches files. */
struct PlinkrowMidiMaps
{
    static const char* const chromaticFileName; // "Chromatic.xml"
    static const char* const whiteKeysFileName; // "White Keys.xml"

    /** Writes the map as XML, replacing any existing file; the error says why it failed. */
    static juce::Result save(const juce::File& file, const PlinkrowMidiMap& map);

    /** Creates the folder if needed and writes each factory map that is missing. Existing
        files, edited or not, are never rewritten. */
    static void ensureFactoryMapsExist(const juce::File& folder);

    static PlinkrowMidiMap chromatic();
    static PlinkrowMidiMap whiteKeys();

    /** The file name a map identifier stands for: "chromatic" and "whitekeys" (exactly) name
        the factory files, anything else is taken as a file name. */
    static juce::String fileNameForId(const juce::String& mapId);

    /** The map file an identifier names inside the folder. Identifiers arrive from saved state
        and settings, so a name that is absolute or leads out of the folder gives no file. */
    static std::optional<juce::File> resolve(const juce::File& folder, const juce::String& mapId);

    /** Parses and validates a map file (with SafeXml, so any bytes give an answer at once).
        Nothing when the file is unreadable, is not a map, or
        does not give each of the eight tracks exactly once with a note in 0-127. Track names
        are returned as written; a track without a name gets an empty one. */
    static std::optional<PlinkrowMidiMap> load(const juce::File& file);
    /** Validates a parsed map document; a map without a name attribute gets nameIfUnnamed. */
    static std::optional<PlinkrowMidiMap> fromXml(const juce::XmlElement& root,
                                                  const juce::String& nameIfUnnamed);

    /** Reads an integer attribute the way C's atoi does (leading blanks, an optional sign,
        digits up to the first other character), saturating instead of overflowing. */
    static int parseInteger(const juce::String& text);
};
