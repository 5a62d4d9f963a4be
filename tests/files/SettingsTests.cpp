/*
 * Tests the per-user settings file through PlinkrowSettings and PlinkrowAudioProcessor, each
 * against the fixture's folders. They check where the file lives, the PropertiesFile options, how
 * stored defaults reach a new processor, and that setters save at once. They also check that
 * separate settings objects keep each other's keys. Damaged, unreadable or unwritable files are
 * covered too: damaged bytes are kept as a backup before a save, and a problem is reported through
 * UserFileProblems.
 */
#include "support/DamagedXml.h"
#include "support/UserFilesFixture.h"

#include "engine/PluginProcessor.h"
#include "files/UserFileProblems.h"

#include <functional>

namespace
{
using namespace plinkrow::test;

class Settings : public UserFilesFixture
{
protected:
    // Taking the pending problem clears it, so a report raised by one test cannot show up in the
    // next test's checks.
    ~Settings() override { (void)UserFileProblems::takeProblemToReport(); }

    // The backup sits next to the settings file under the settings name plus ".bak"; only the
    // damage and unreadable-file tests look for it.
    juce::File backupFile() const { return plinkrowFolder().getChildFile("Plinkrow.settings.bak"); }

    /** A settings file holding five keys, written through the settings object. */
    void writeFiveKeys() const
    {
        // Each setter saves at once, so the file holds all five keys before this object is
        // destroyed; the theme "808.xml" differs from the default "Default.xml" so that its loss
        // can be seen later.
        PlinkrowSettings settings;
        settings.setDefaultMidiMap("White Keys.xml");
        settings.setEnablePreviewDuringPlayback(true);
        settings.setShowStepsOnTrackPads(false);
        settings.setSelectedTheme("808.xml");
        settings.setUiScale(1.25);
    }
};

TEST_F(Settings, FileLivesInTheXdgConfigFolder)
{
    EXPECT_EQ(PlinkrowSettings::getSettingsFile(), settingsFile());
    PlinkrowSettings settings;
    EXPECT_EQ(settings.getFile(), settingsFile());
    EXPECT_EQ(settings.getMidiMapsDirectory(), mapsFolder());
    EXPECT_EQ(settings.getThemesDirectory(), plinkrowFolder().getChildFile("Themes"));
    EXPECT_TRUE(mapsFolder().isDirectory());
    EXPECT_TRUE(plinkrowFolder().getChildFile("Themes").isDirectory());
}

TEST_F(Settings, WithoutXdgConfigHomeTheFolderIsDotConfig)
{
    const juce::File homeFolder(home.path().string());
    // Each of these three values, an empty, a relative and a tilde-prefixed one, is ignored in
    // favour of the home folder's .config.
    for (const char* value : {"", "relative/path", "~/elsewhere"})
    {
        setenv("XDG_CONFIG_HOME", value, 1);
        EXPECT_EQ(PlinkrowSettings::getSettingsFile(),
                  homeFolder.getChildFile(".config/Plinkrow/Plinkrow.settings"))
            << "XDG_CONFIG_HOME=" << value;
    }
    // With the variable removed altogether the same .config path must result.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PlinkrowSettings::getSettingsFile(),
              homeFolder.getChildFile(".config/Plinkrow/Plinkrow.settings"));
}

TEST_F(Settings, OptionsAreTheDocumentedOnes)
{
    const auto options = PlinkrowSettings::makeOptions();
    EXPECT_EQ(options.applicationName, "Plinkrow");
    EXPECT_EQ(options.filenameSuffix, "settings");
    EXPECT_EQ(options.folderName, "Plinkrow");
    EXPECT_EQ(options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE(options.commonToAllUsers);
    EXPECT_FALSE(options.ignoreCaseOfKeyNames);
    EXPECT_FALSE(options.doNotSave);
    // The delay only matters for setValue without an explicit save; the named setters write at
    // once.
    EXPECT_EQ(options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ(options.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST_F(Settings, FirstRunGivesTheDefaultsAndCreatesTheFolders)
{
    // Constructing the processor reads the settings and installs the two stock map files into the
    // maps folder.
    PlinkrowAudioProcessor processor;

    EXPECT_TRUE(mapsFolder().getChildFile("Chromatic.xml").existsAsFile());
    EXPECT_TRUE(mapsFolder().getChildFile("White Keys.xml").existsAsFile());
    EXPECT_EQ(processor.midiMapId, "Chromatic.xml");
    EXPECT_FALSE(processor.midiMapModified);
    EXPECT_FALSE(processor.enablePreviewDuringPlayback.load());
    const juce::StringArray names{"Kick", "Snare", "CHH", "OHH", "LTom", "MTom", "Marac", "Clap"};
    for (int t = 0; t < 8; ++t)
    {
        // The Chromatic map gives track t the note 36 + t, so track 0 plays 36 and track 7 plays
        // 43.
        EXPECT_EQ(processor.tracks[(size_t)t].midiNote.load(), 36 + t);
        EXPECT_EQ(processor.instanceConfig.padNames[(size_t)t], names[t]);
    }
    // Folders and map files are created, but the settings file itself stays absent until something
    // is set.
    EXPECT_FALSE(settingsFile().exists()) << "reading the settings writes nothing";
}

TEST_F(Settings, SetAsDefaultMakesTheNextInstanceStartWithThatMap)
{
    PlinkrowSettings().setDefaultMidiMap("White Keys.xml");
    PlinkrowAudioProcessor processor;
    EXPECT_EQ(processor.midiMapId, "White Keys.xml");
    const int whiteKeys[] = {36, 38, 40, 41, 43, 45, 47, 48};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(processor.tracks[(size_t)t].midiNote.load(), whiteKeys[t]);
}

TEST_F(Settings, DefaultMapThatIsGoneLeavesTheConstructionDefaults)
{
    PlinkrowSettings().setDefaultMidiMap("Deleted.xml");
    PlinkrowAudioProcessor processor;
    // A stored map that no longer exists is not replaced by Chromatic: the processor keeps the id
    // "whitekeys" and note 36 on every track that it had before any map was read.
    EXPECT_EQ(processor.midiMapId, "whitekeys");
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(processor.tracks[(size_t)t].midiNote.load(), 36);
        EXPECT_EQ(processor.instanceConfig.padNames[(size_t)t],
                  PlinkrowInstanceConfig::defaultPadNames[(size_t)t]);
    }
}

TEST_F(Settings, PreviewPreferenceReachesNewInstances)
{
    PlinkrowSettings().setEnablePreviewDuringPlayback(true);
    PlinkrowAudioProcessor processor;
    EXPECT_TRUE(processor.enablePreviewDuringPlayback.load());
}

TEST_F(Settings, SettersSaveAtOnce)
{
    PlinkrowSettings settings;
    settings.setShowStepsOnTrackPads(false);
    // A fresh object rereads the file, so this proves the value reached disk, not just memory.
    EXPECT_FALSE(PlinkrowSettings().getBoolValue("showStepsOnTrackPads", true));
    const auto firstWrite = settingsFile().loadFileAsString();

    settings.setShowStepsOnTrackPads(true);
    EXPECT_TRUE(PlinkrowSettings().getBoolValue("showStepsOnTrackPads", false));
    // Differing file text shows that the second toggle wrote again instead of waiting for the 3000
    // ms save timer.
    EXPECT_NE(settingsFile().loadFileAsString(), firstWrite) << "rewritten on each toggle";
    EXPECT_TRUE(settingsFile().loadFileAsString().contains("<PROPERTIES>"));
}

// The editor keeps one settings object for as long as its window is open; the menus open
// short-lived ones. A preference stored through a short-lived object must survive a later
// save through the long-lived one, and the other way round.
TEST_F(Settings, NoPreferenceIsLostBetweenObjects)
{
    auto editorSettings = std::make_unique<PlinkrowSettings>();
    editorSettings->setValue("uiScale", 1.0);
    editorSettings->saveIfNeeded();

    // These two short-lived objects write keys that editorSettings never touched; its later saves
    // must not put back its older copy of them.
    PlinkrowSettings().setDefaultMidiMap("White Keys.xml");
    PlinkrowSettings().setEnablePreviewDuringPlayback(true);

    editorSettings->setValue("uiScale", 1.5);
    editorSettings->saveIfNeeded();
    editorSettings->setValue("selectedTheme", "Dark.xml");
    // The unsaved selectedTheme reaches the file only through the destructor's save.
    editorSettings.reset(); // saves on destruction

    PlinkrowSettings reread;
    EXPECT_EQ(reread.getValue("defaultMidiMap"), "White Keys.xml");
    EXPECT_TRUE(reread.getBoolValue("enablePreviewDuringPlayback"));
    EXPECT_DOUBLE_EQ(reread.getDoubleValue("uiScale"), 1.5);
    EXPECT_EQ(reread.getValue("selectedTheme"), "Dark.xml");
}

TEST_F(Settings, TwoLongLivedObjectsKeepEachOthersChanges)
{
    PlinkrowSettings first, second;
    first.setValue("uiScale", 2.0);
    first.saveIfNeeded();
    // The setter saves between first's two saves; then second overwrites uiScale, so the last
    // writer of a key wins while the other keys survive.
    second.setShowStepsOnTrackPads(false);
    first.setValue("selectedTheme", "808.xml");
    first.saveIfNeeded();
    second.setValue("uiScale", 0.75);
    second.saveIfNeeded();

    PlinkrowSettings reread;
    EXPECT_DOUBLE_EQ(reread.getDoubleValue("uiScale"), 0.75);
    EXPECT_FALSE(reread.getBoolValue("showStepsOnTrackPads", true));
    EXPECT_EQ(reread.getValue("selectedTheme"), "808.xml");
}

TEST_F(Settings, UnreadableFileReadsAsEmpty)
{
    plinkrowFolder().createDirectory();
    // Text that is not XML reads as no keys at all, so every getter returns the default it is
    // given.
    settingsFile().replaceWithText("this is not a settings file");
    PlinkrowSettings settings;
    EXPECT_EQ(settings.getValue("defaultMidiMap", "Chromatic.xml"), "Chromatic.xml");
    EXPECT_DOUBLE_EQ(settings.getDoubleValue("uiScale", 1.0), 1.0);
}

TEST_F(Settings, DamagedFileIsKeptAsBackupBeforeASaveReplacesIt)
{
    struct Damage
    {
        const char* name;
        std::function<juce::MemoryBlock(const juce::MemoryBlock&)> apply;
    };
    // Two damages are built here, half of the file's bytes and a well-formed document of another
    // kind; damagedXmlShapes adds the rest.
    std::vector<Damage> damages{
        {"truncated", [](const juce::MemoryBlock& whole)
         { return juce::MemoryBlock(whole.getData(), whole.getSize() / 2); }},
        {"another document", [](const juce::MemoryBlock&)
         { return juce::MemoryBlock("<Other/>", 8); }},
    };
    for (const auto& shape : damagedXmlShapes())
        damages.push_back({shape.name, [shape](const juce::MemoryBlock&) { return shape.block(); }});

    juce::String told;
    for (const auto& damage : damages)
    {
        // Each round starts from a good file and removes the last round's backup, so the check at
        // 212 sees only this round's copy.
        writeFiveKeys();
        const auto damagedBytes = damage.apply(bytesOf(settingsFile()));
        ASSERT_TRUE(settingsFile().replaceWithData(damagedBytes.getData(), damagedBytes.getSize()));
        backupFile().deleteFile();

        PlinkrowSettings settings;
        // A damaged file reads as defaults, so uiScale is 1.0 rather than the 1.25 written.
        EXPECT_EQ(settings.getUiScale(), 1.0) << "defaults, " << damage.name;
        EXPECT_TRUE(settings.setUiScale(1.5).wasOk()) << damage.name;

        // The backup must hold exactly the damaged bytes, taken before the save replaced the file.
        EXPECT_TRUE(bytesOf(backupFile()) == damagedBytes) << damage.name;
        PlinkrowSettings reread;
        EXPECT_DOUBLE_EQ(reread.getUiScale(), 1.5) << damage.name;
        // Only the key set after the damage survives; the theme falls back to "Default.xml"
        // instead of "808.xml".
        EXPECT_EQ(reread.getSelectedTheme(), "Default.xml") << "the rest is gone, " << damage.name;
        // Reports gather across all rounds and are checked once after the loop.
        told << UserFileProblems::takeProblemToReport();
        settingsFile().deleteFile();
    }
    EXPECT_TRUE(told.contains(settingsFile().getFullPathName() + " is damaged")) << told;
    EXPECT_TRUE(told.contains(backupFile().getFullPathName())) << told;
}

// As root, permission bits do not stop a read; a folder in the file's place does.
TEST_F(Settings, UnreadableFileIsNeverWrittenAndChangesLastTheSession)
{
    // A folder standing at the settings path, with one file inside, makes the settings unreadable
    // and unwritable.
    const auto inside = settingsFile().getChildFile("kept");
    ASSERT_TRUE(inside.create().wasOk());

    PlinkrowSettings settings;
    const auto saved = settings.setUiScale(2.0);
    EXPECT_TRUE(saved.failed());
    EXPECT_TRUE(saved.getErrorMessage().contains(settingsFile().getFullPathName()));
    PlinkrowSettings().setSelectedTheme("Dark.xml");

    EXPECT_TRUE(settingsFile().isDirectory());
    EXPECT_TRUE(inside.existsAsFile());
    // A single entry inside the folder shows that no save wrote into or beside it, and no backup
    // is made.
    EXPECT_EQ(settingsFile().findChildFiles(juce::File::findFilesAndDirectories, true).size(), 1);
    EXPECT_FALSE(backupFile().exists());

    PlinkrowSettings later;
    // A new object still sees both values, although nothing reached disk.
    EXPECT_DOUBLE_EQ(later.getUiScale(), 2.0) << "kept in memory for the session";
    EXPECT_EQ(later.getSelectedTheme(), "Dark.xml");

    const auto problem = UserFileProblems::takeProblemToReport();
    EXPECT_TRUE(problem.contains(settingsFile().getFullPathName())) << problem;
    EXPECT_TRUE(problem.contains("cannot be read")) << problem;
    PlinkrowSettings().setUiScale(3.0);
    // A further failing save adds no new report.
    EXPECT_TRUE(UserFileProblems::takeProblemToReport().isEmpty()) << "told once";
}

TEST_F(Settings, SaveIntoAFolderThatCannotBeWrittenFailsAndSaysWhy)
{
    configFolder().createDirectory();
    // A plain file where the Plinkrow folder belongs keeps both the folder and the settings file
    // from being created.
    ASSERT_TRUE(plinkrowFolder().replaceWithText("a file where the folder should be"));

    PlinkrowSettings settings;
    const auto saved = settings.setShowStepsOnTrackPads(false);
    EXPECT_TRUE(saved.failed());
    EXPECT_TRUE(saved.getErrorMessage().isNotEmpty());
    EXPECT_TRUE(plinkrowFolder().existsAsFile());
    // A fresh object reads false, so the value is held in memory though the save failed.
    EXPECT_FALSE(PlinkrowSettings().getShowStepsOnTrackPads()) << "kept for the session";

    const auto problem = UserFileProblems::takeProblemToReport();
    EXPECT_TRUE(problem.contains("could not be saved")) << problem;
    EXPECT_TRUE(problem.contains(settingsFile().getFullPathName())) << problem;
}

TEST_F(Settings, ValuesThatLookLikeXmlAreStoredAsText)
{
    const juce::String value("<a><?" "?>x");
    PlinkrowSettings().setDefaultMidiMap(value);
    EXPECT_EQ(PlinkrowSettings().getDefaultMidiMap(), value);

    // A file from before, where the framework stored such a value as child elements.
    settingsFile().replaceWithText(
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"xml\"><a b=\"1\"/></VALUE></PROPERTIES>");
    // The child element is read back as its XML text.
    EXPECT_EQ(PlinkrowSettings().getValue("xml"), "<a b=\"1\"/>");
}
} // namespace
