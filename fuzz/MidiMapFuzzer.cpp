// Map file bytes through the map loader: no crash or hang; what the file parse says equals what
// the text parse says; a map accepted has notes in range and comes back unchanged from a save
// and a load.

#include "FuzzSupport.h"

#include "files/PlinkrowMidiMap.h"
#include "files/SafeXml.h"

using plinkrow::fuzz::require;

namespace
{
bool sameMap(const PlinkrowMidiMap& a, const PlinkrowMidiMap& b)
{
    return a.name == b.name && a.trackNames == b.trackNames && a.notes == b.notes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = plinkrow::fuzz::writeScratchFile("Fuzzed.xml", data, size);
    const auto loaded = PlinkrowMidiMaps::load(file);

    const auto root = SafeXml::parse(data, size);
    const auto fromText =
        root != nullptr ? PlinkrowMidiMaps::fromXml(*root, "Fuzzed") : std::nullopt;
    require(loaded.has_value() == fromText.has_value(), "the file and the text disagree");
    if (!loaded)
        return 0;
    require(sameMap(*loaded, *fromText), "the file and the text give different maps");

    for (const int note : loaded->notes)
        require(note >= 0 && note < PlinkrowModel::kNumMidiNotes, "a note out of range");

    const auto saved = plinkrow::fuzz::scratchFolder().getChildFile("Saved.xml");
    require(PlinkrowMidiMaps::save(saved, *loaded).wasOk(), "an accepted map was not saved");
    const auto reloaded = PlinkrowMidiMaps::load(saved);
    require(reloaded.has_value(), "a saved map was refused");
    require(sameMap(*loaded, *reloaded), "a map changed through a save and a load");
    return 0;
}
