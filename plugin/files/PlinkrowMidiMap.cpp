/*
 * Builds, saves, finds and loads the XML files that give each track its MIDI note and name. Two
 * factory maps are built in code. ensureFactoryMapsExist() writes them into a folder only where
 * their files are missing, so existing files are never overwritten. A map id goes through
 * fileNameForId() and then resolve(), which keeps the result inside the maps folder; load() then
 * parses the file with fromXml(). fromXml() rejects the whole file unless every track has exactly
 * one entry with a valid index and a note in range.
 */
#include "PlinkrowMidiMap.h"

#include "SafeXml.h"

#include <limits>

const char* const PlinkrowMidiMaps::chromaticFileName = "Chromatic.xml";
const char* const PlinkrowMidiMaps::whiteKeysFileName = "White Keys.xml";

namespace
{
constexpr const char* kRootTag = "PlinkrowMidiMap";
constexpr const char* kTrackTag = "Track";
constexpr int kLowestNote = 0;
constexpr int kHighestNote = PlinkrowModel::kNumMidiNotes - 1;

// Factory maps use the model's default track names, so only their names and notes differ.
PlinkrowMidiMap factoryMap(const char* name, std::array<int, PlinkrowMidiMap::numTracks> notes)
{
    PlinkrowMidiMap map;
    map.name = name;
    map.notes = notes;
    for (int t = 0; t < PlinkrowMidiMap::numTracks; ++t)
        map.trackNames[(size_t)t] = PlinkrowModel::kDefaultTrackNames[(size_t)t];
    return map;
}
} // namespace

PlinkrowMidiMap PlinkrowMidiMaps::chromatic()
{
    return factoryMap("Chromatic", PlinkrowModel::kChromaticTrackNotes);
}

PlinkrowMidiMap PlinkrowMidiMaps::whiteKeys()
{
    return factoryMap("White Keys", {36, 38, 40, 41, 43, 45, 47, 48});
}

juce::Result PlinkrowMidiMaps::save(const juce::File& file, const PlinkrowMidiMap& map)
{
    // This element layout (a root with a name, and one Track per track carrying index, name and
    // note) is what fromXml() reads back.
    juce::XmlElement root(kRootTag);
    root.setAttribute("name", map.name);
    for (int t = 0; t < PlinkrowMidiMap::numTracks; ++t)
    {
        auto* track = root.createNewChildElement(kTrackTag);
        track->setAttribute("index", juce::String(t));
        track->setAttribute("name", map.trackNames[(size_t)t]);
        track->setAttribute("note", map.notes[(size_t)t]);
    }
    return SafeXml::writeFile(root, file);
}

void PlinkrowMidiMaps::ensureFactoryMapsExist(const juce::File& folder)
{
    // If the folder cannot be created, nothing is written and the caller is not told.
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return;

    const std::pair<const char*, PlinkrowMidiMap> factoryMaps[] = {
        {chromaticFileName, chromatic()},
        {whiteKeysFileName, whiteKeys()},
    };
    for (const auto& [fileName, map] : factoryMaps)
    {
        const auto file = folder.getChildFile(fileName);
        if (!file.existsAsFile())
            (void)save(file, map); // a read-only folder: the factory maps are missing
    }
}

// Only the two factory ids are translated; any other id is used as the file name itself and
// checked by resolve().
juce::String PlinkrowMidiMaps::fileNameForId(const juce::String& mapId)
{
    if (mapId == "chromatic")
        return chromaticFileName;
    if (mapId == "whitekeys")
        return whiteKeysFileName;
    return mapId;
}

std::optional<juce::File> PlinkrowMidiMaps::resolve(const juce::File& folder,
                                                    const juce::String& mapId)
{
    const auto fileName = fileNameForId(mapId);
    if (fileName.isEmpty() || juce::File::isAbsolutePath(fileName))
        return std::nullopt;

    const auto file = folder.getChildFile(fileName);
    // getChildFile() resolves ".." parts, so an id such as "../x.xml" ends up outside the folder
    // and is refused here.
    if (!file.isAChildOf(folder))
        return std::nullopt;
    return file;
}

int PlinkrowMidiMaps::parseInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    // Reading stops at the first character that is not a digit, so "12abc" gives 12, and text with
    // no digits at all gives 0.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    int64_t value = 0;
    // The total is capped at INT_MAX + 1, which keeps the running value inside int64 however many
    // digits there are. Negation then turns that cap into exactly INT_MIN, while a positive value
    // is clamped to INT_MAX.
    constexpr int64_t limit = (int64_t)std::numeric_limits<int>::max() + 1;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin(limit, value * 10 + (int64_t)(*p - '0'));

    value = negative ? -value : juce::jmin(value, limit - 1);
    return (int)value;
}

std::optional<PlinkrowMidiMap> PlinkrowMidiMaps::load(const juce::File& file)
{
    const auto root = SafeXml::parseFile(file);
    if (root == nullptr)
        return std::nullopt;
    // A file whose root element has no name attribute takes its file name, without the extension,
    // as the map's name.
    return fromXml(*root, file.getFileNameWithoutExtension());
}

std::optional<PlinkrowMidiMap> PlinkrowMidiMaps::fromXml(const juce::XmlElement& root,
                                                         const juce::String& nameIfUnnamed)
{
    if (!root.getTagName().equalsIgnoreCase(kRootTag))
        return std::nullopt;

    PlinkrowMidiMap map;
    map.name = root.hasAttribute("name") ? root.getStringAttribute("name") : nameIfUnnamed;

    std::array<bool, PlinkrowMidiMap::numTracks> seen{};
    // Children with other tags are skipped. A Track element missing its index or note attribute,
    // with an out-of-range value, or with a repeated index rejects the whole map rather than being
    // skipped.
    for (const auto* track : root.getChildIterator())
    {
        if (!track->getTagName().equalsIgnoreCase(kTrackTag))
            continue;

        if (!track->hasAttribute("index"))
            return std::nullopt;
        const int index = parseInteger(track->getStringAttribute("index"));
        if (index < 0 || index >= PlinkrowMidiMap::numTracks || seen[(size_t)index])
            return std::nullopt;

        if (!track->hasAttribute("note"))
            return std::nullopt;
        const int note = parseInteger(track->getStringAttribute("note"));
        if (note < kLowestNote || note > kHighestNote)
            return std::nullopt;

        map.notes[(size_t)index] = note;
        // A Track without a name attribute leaves its track name empty.
        map.trackNames[(size_t)index] = track->getStringAttribute("name");
        seen[(size_t)index] = true;
    }

    // Every track must appear once; for example, a file listing only tracks 0 to 6 is refused.
    for (bool trackSeen : seen)
        if (!trackSeen)
            return std::nullopt;
    return map;
}
