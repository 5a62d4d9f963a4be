/*
 * Checks how MIDI map files are loaded, how their integers are parsed, how maps are saved and
 * written as factory maps, and how a processor takes a map by identifier. MidiMaps builds
 * documents from text pieces, so each load case changes a single track of an otherwise valid
 * eight-track map. MapLoading starts every test from a processor whose track 0 note was set to 99
 * and marked modified. A refused map therefore shows up as that state left untouched, and an
 * accepted one as it being replaced. Identifiers are resolved only inside the maps folder and its
 * sub-folders.
 */
#include "support/DamagedXml.h"
#include "support/UserFilesFixture.h"

#include "engine/PluginProcessor.h"

namespace
{
using namespace plinkrow::test;

class MidiMaps : public UserFilesFixture
{
protected:
    // For example, track("index=\"1\"") yields the line `  <Track index="1"/>` with a trailing
    // newline.
    static juce::String track(const juce::String& attributes, const char* tag = "Track")
    {
        return juce::String("  <") + tag + " " + attributes + "/>\n";
    }

    // Every document gets the root name "M", which the loader later reports as the map name.
    static juce::String document(const juce::String& body, const char* root = "PlinkrowMidiMap")
    {
        return juce::String("<?xml version=\"1.0\"?>\n<") + root + " name=\"M\">\n" + body + "</" +
               root + ">\n";
    }

    /** Tracks 0-7 with notes 60-67, except where `replace` gives other text for one of them. */
    static juce::String tracksWith(int replacedIndex, const juce::String& replacement)
    {
        juce::String body;
        // Passing an empty replacement drops a track, so tracksWith(7, {}) yields seven tracks. An
        // index of -1 replaces nothing and yields all eight.
        for (int t = 0; t < 8; ++t)
            body += t == replacedIndex
                        ? replacement
                        : track("index=\"" + juce::String(t) + "\" name=\"N" + juce::String(t) +
                                "\" note=\"" + juce::String(60 + t) + "\"");
        return body;
    }
};

struct LoadCase
{
    const char* name;
    juce::String text;
    bool accepted;
};

TEST_F(MidiMaps, LoaderAcceptsOnlyCompleteValidMaps)
{
    auto trackText = [](const char* attributes)
    { return juce::String("  <Track ") + attributes + "/>\n"; };
    const juce::String fullTracks = tracksWith(-1, {});
    // Index "abc" reads as 0, as atoi would read it. In slot 2 it repeats track 0 and is refused.
    // In slot 0 it stands in for track 0 and is accepted. The cases also show that element names
    // match regardless of case while attribute names must match exactly.
    const LoadCase cases[] = {
        {"valid", document(fullTracks), true},
        {"seven tracks", document(tracksWith(7, {})), false},
        {"repeated index", document(tracksWith(7, trackText("index=\"3\" note=\"40\""))), false},
        {"note -1", document(tracksWith(2, trackText("index=\"2\" note=\"-1\""))), false},
        {"note 128", document(tracksWith(2, trackText("index=\"2\" note=\"128\""))), false},
        {"huge note", document(tracksWith(2, trackText("index=\"2\" note=\"99999999999\""))),
         false},
        {"index 8", document(tracksWith(2, trackText("index=\"8\" note=\"40\""))), false},
        {"index -1", document(tracksWith(2, trackText("index=\"-1\" note=\"40\""))), false},
        {"no index", document(tracksWith(2, trackText("note=\"40\""))), false},
        {"no note", document(tracksWith(2, trackText("index=\"2\""))), false},
        {"letters in index read as 0, repeating track 0",
         document(tracksWith(2, trackText("index=\"abc\" note=\"40\""))), false},
        {"letters in index read as 0",
         document(tracksWith(0, trackText("index=\"abc\" note=\"40\""))), true},
        {"upper-case attribute name is another attribute",
         document(tracksWith(2, trackText("INDEX=\"2\" note=\"40\""))), false},
        {"other root", document(fullTracks, "OtherMap"), false},
        {"lower-case element names",
         document(fullTracks, "plinkrowmidimap").replace("<Track", "<track"), true},
        {"not xml", "Kick=36\nSnare=38\n", false},
        {"empty file", "", false},
        {"extra elements and attributes",
         document("  <Comment text=\"x\"/>\n" +
                  tracksWith(4, trackText("colour=\"red\" index=\"4\" note=\"64\""))),
         true},
    };

    // Every case overwrites the same case.xml, so each load sees only that case's text.
    for (const auto& c : cases)
    {
        const auto file = writeMap("case.xml", c.text);
        EXPECT_EQ(PlinkrowMidiMaps::load(file).has_value(), c.accepted) << c.name;
    }
}

TEST_F(MidiMaps, TracksInAnyOrderLoadIntoTheirIndex)
{
    juce::String body;
    // Indexes are written like " 7x", with a leading space and trailing letters. Under atoi rules
    // they still read as 7, and tracks arrive from 7 down to 0.
    for (int t = 7; t >= 0; --t)
        body += track("note=\"" + juce::String(100 + t) + "\" index=\" " + juce::String(t) + "x\"");
    const auto map = PlinkrowMidiMaps::load(writeMap("reversed.xml", document(body)));
    ASSERT_TRUE(map.has_value());
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(map->notes[(size_t)t], 100 + t);
        EXPECT_EQ(map->trackNames[(size_t)t], "") << "no name attribute reads as empty";
    }
    EXPECT_EQ(map->name, "M");
}

TEST_F(MidiMaps, MapWithoutNameIsNamedAfterItsFile)
{
    // With the name attribute removed, the name comes from the file name without its extension.
    const auto map =
        PlinkrowMidiMaps::load(writeMap("My Kit.xml", mapXml(40).replace(" name=\"Test\"", "")));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->name, "My Kit");
}

TEST_F(MidiMaps, IntegersParseLikeAtoi)
{
    // Leading white space and a sign are accepted, and digits stop at the first non-digit. "0x10"
    // reads only its leading 0. Values past the int range clamp, so 99999999999 gives 2147483647.
    const std::pair<const char*, int> cases[] = {{"42", 42},
                                                 {"  7", 7},
                                                 {"\t-3", -3},
                                                 {"+5", 5},
                                                 {"12abc", 12},
                                                 {"abc", 0},
                                                 {"", 0},
                                                 {"- 4", 0},
                                                 {"0x10", 0},
                                                 {"007", 7},
                                                 {"99999999999", 2147483647},
                                                 {"-99999999999", -2147483647 - 1}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(PlinkrowMidiMaps::parseInteger(text), value) << "'" << text << "'";
}

// The expected text uses CRLF line ends and writes attributes in the order index, name, note. For
// the white-key map, track 0 is 36 and track 7 is 48. The saved file is then loaded back and
// compared to the original map.
TEST_F(MidiMaps, SaveWritesTheDocumentedXml)
{
    PlinkrowMidiMap map = PlinkrowMidiMaps::whiteKeys();
    map.name = "Mine";
    const auto file = mapsFolder().getChildFile("Mine.xml");
    mapsFolder().createDirectory();
    ASSERT_TRUE(PlinkrowMidiMaps::save(file, map));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE(text.contains("<PlinkrowMidiMap name=\"Mine\">\r\n"));
    EXPECT_TRUE(text.contains("  <Track index=\"0\" name=\"Kick\" note=\"36\"/>\r\n"));
    EXPECT_TRUE(text.contains("  <Track index=\"7\" name=\"Clap\" note=\"48\"/>\r\n"));

    const auto loaded = PlinkrowMidiMaps::load(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->name, "Mine");
    EXPECT_EQ(loaded->notes, map.notes);
    EXPECT_EQ(loaded->trackNames, map.trackNames);
}

TEST_F(MidiMaps, SaveReportsAFileItCannotWrite)
{
    // A plain file sits where the target's folder would be. The save must fail with a message and
    // leave that file's text unchanged.
    const auto fileInTheWay = writeMap("NotAFolder", "plain text");
    const auto saved =
        PlinkrowMidiMaps::save(fileInTheWay.getChildFile("Map.xml"), PlinkrowMidiMaps::chromatic());
    EXPECT_TRUE(saved.failed());
    EXPECT_TRUE(saved.getErrorMessage().isNotEmpty());
    EXPECT_EQ(fileInTheWay.loadFileAsString(), "plain text");
}

TEST_F(MidiMaps, DamagedShapesAreRefusedAtOnce)
{
    for (const auto& shape : damagedXmlShapes())
    {
        // writeMap creates the file with empty text, and the shape's raw bytes then replace it.
        const auto file = writeMap("Damaged.xml", {});
        ASSERT_TRUE(file.replaceWithData(shape.bytes.data(), shape.bytes.size()));
        EXPECT_FALSE(PlinkrowMidiMaps::load(file).has_value()) << shape.name;
    }
}

TEST_F(MidiMaps, FactoryMapsAreWrittenOnlyWhenMissing)
{
    // The first call writes both factory maps. The second call runs after one map was edited and
    // the other deleted, and it may only restore the missing one.
    PlinkrowMidiMaps::ensureFactoryMapsExist(mapsFolder());
    const auto chromatic = mapsFolder().getChildFile("Chromatic.xml");
    const auto whiteKeys = mapsFolder().getChildFile("White Keys.xml");
    ASSERT_TRUE(chromatic.existsAsFile());
    ASSERT_TRUE(whiteKeys.existsAsFile());
    EXPECT_EQ(PlinkrowMidiMaps::load(whiteKeys)->notes, PlinkrowMidiMaps::whiteKeys().notes);
    EXPECT_EQ(PlinkrowMidiMaps::load(chromatic)->name, "Chromatic");

    chromatic.replaceWithText(mapXml(70, "Edited"));
    whiteKeys.deleteFile();
    PlinkrowMidiMaps::ensureFactoryMapsExist(mapsFolder());
    EXPECT_EQ(PlinkrowMidiMaps::load(chromatic)->notes[0], 70) << "an edited factory map is kept";
    EXPECT_TRUE(whiteKeys.existsAsFile()) << "a deleted factory map comes back";

    // A new processor loads Chromatic.xml, the same map expectUnchanged treats as the default, so
    // its edited note 70 and pad name "Edited0" show through.
    PlinkrowAudioProcessor processor;
    EXPECT_EQ(processor.tracks[0].midiNote.load(), 70) << "and the edited map is used";
    EXPECT_EQ(processor.instanceConfig.padNames[0], "Edited0");
}

//==============================================================================
class MapLoading : public MidiMaps
{
protected:
    // Sets up the baseline that any successful map load would overwrite: a default processor with
    // track 0 edited to 99 and the modified flag set.
    void SetUp() override
    {
        processor = std::make_unique<PlinkrowAudioProcessor>();
        processor->setTrackNote(0, 99);
        processor->midiMapModified = true;
    }

    void expectUnchanged(const char* what)
    {
        EXPECT_EQ(processor->midiMapId, "Chromatic.xml") << what;
        EXPECT_EQ(processor->tracks[0].midiNote.load(), 99) << what;
        EXPECT_TRUE(processor->midiMapModified) << what;
    }

    std::unique_ptr<PlinkrowAudioProcessor> processor;
};

TEST_F(MapLoading, IdentifierAndFileNameLoadTheSameMap)
{
    // Each round first switches to chromatic, so the switch to White Keys is observed. Both the
    // identifier "whitekeys" and the file name end with the id "White Keys.xml" and the modified
    // flag cleared.
    for (const char* id : {"whitekeys", "White Keys.xml"})
    {
        processor->setCurrentMidiMap("chromatic");
        processor->setCurrentMidiMap(id);
        EXPECT_EQ(processor->midiMapId, "White Keys.xml") << id;
        EXPECT_EQ(processor->tracks[7].midiNote.load(), 48) << id;
        EXPECT_FALSE(processor->midiMapModified) << id;
    }
}

TEST_F(MapLoading, OtherSpellingsAreFileNamesThatDoNotExist)
{
    // These differ from the accepted forms in case or spacing. They are looked up as file names,
    // not found, and leave the baseline as it was.
    for (const char* id : {"WhiteKeys", "Whitekeys", "Chromatic", "white keys.xml"})
    {
        processor->setCurrentMidiMap(id);
        expectUnchanged(id);
    }
}

TEST_F(MapLoading, InvalidMapChangesNothing)
{
    // Renaming index 6 to 5 gives a map with a repeated index and no track 6.
    writeMap("Broken.xml", mapXml(50).replace("index=\"6\"", "index=\"5\""));
    processor->setCurrentMidiMap("Broken.xml");
    expectUnchanged("repeated index");
}

TEST_F(MapLoading, NamesAreTrimmedAndMissingNamesBlank)
{
    // Track 1's name is padded with spaces and a tab, and track 2's name is removed. The check on
    // note 52 shows that mapXml(50) gives track 2 the note 52.
    writeMap(
        "Spaces.xml",
        mapXml(50).replace("name=\"T1\"", "name=\"  Rim Shot \t\"").replace(" name=\"T2\"", ""));
    processor->setCurrentMidiMap("Spaces.xml");
    EXPECT_EQ(processor->midiMapId, "Spaces.xml");
    EXPECT_EQ(processor->instanceConfig.padNames[1], "Rim Shot");
    EXPECT_EQ(processor->instanceConfig.padNames[2], "");
    EXPECT_EQ(processor->tracks[2].midiNote.load(), 52);
    EXPECT_FALSE(processor->midiMapModified);
}

TEST_F(MapLoading, MapsInSubFoldersOfTheMapsFolderLoad)
{
    writeMap("kits/Jazz.xml", mapXml(60));
    processor->setCurrentMidiMap("kits/Jazz.xml");
    EXPECT_EQ(processor->tracks[0].midiNote.load(), 60);
    // The identifier keeps only the file name, not the sub-folder path.
    EXPECT_EQ(processor->midiMapId, "Jazz.xml");
}

// Identifiers come from saved state and the settings file: a name that leads out of the
// maps folder is refused like a missing file, even when a valid map waits there.
TEST_F(MapLoading, IdentifiersNeverLeaveTheMapsFolder)
{
    // The same valid map, with note 80 on track 0, is placed outside the maps folder, in the home
    // folder and in a sub-folder. Only a load that stays inside can produce note 80.
    const auto outside = plinkrowFolder().getChildFile("Outside.xml");
    outside.replaceWithText(mapXml(80));
    const auto elsewhere = juce::File(home.path().string()).getChildFile("Elsewhere.xml");
    elsewhere.replaceWithText(mapXml(80));
    writeMap("kits/Inner.xml", mapXml(80));

    const struct
    {
        juce::String id;
        bool loads;
    } cases[] = {
        {"../Outside.xml", false},
        {"kits/../../Outside.xml", false},
        {"../../../Elsewhere.xml", false},
        {outside.getFullPathName(), false},
        {elsewhere.getFullPathName(), false},
        {"~/Elsewhere.xml", false},
        {"", false},
        {".", false},
        {"kits/../kits/Inner.xml", true},
    };

    // SetUp runs again for each case to rebuild the baseline that expectUnchanged checks.
    for (const auto& c : cases)
    {
        SetUp();
        processor->setCurrentMidiMap(c.id);
        // Only "kits/../kits/Inner.xml" is expected to load; it leaves the sub-folder and comes
        // back inside it.
        if (c.loads)
            EXPECT_EQ(processor->tracks[0].midiNote.load(), 80) << c.id;
        else
            expectUnchanged(c.id.toRawUTF8());
    }
}
} // namespace
