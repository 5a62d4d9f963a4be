// Damaged user files in every place a new instance reads one: it starts at once, with the
// construction defaults, and its window opens.

#include "support/DamagedXml.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include "files/UserFileProblems.h"
#include "theme/PlinkrowThemeManager.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;

class DamagedFiles : public EditorFixture
{
protected:
    // Presses OK on every alert still open, then calls UserFileProblems::takeProblemToReport and
    // discards its result, so one test's alerts do not carry over to the next.
    ~DamagedFiles() override
    {
        while (pressAlertButton("OK"))
        {
        }
        (void)UserFileProblems::takeProblemToReport();
    }

    // Creates the parent folder first so the write can succeed, then replaces the file with the
    // shape's raw bytes. It returns the file so a caller can chain on it.
    static juce::File writeBytes(const juce::File& file, const DamagedXml& shape)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData(shape.bytes.data(), shape.bytes.size());
        return file;
    }

    // The expected values are those a processor has before it reads any file: map id "whitekeys",
    // note 36 on every track and the default pad names.
    void expectConstructionDefaults(const char* shape) const
    {
        EXPECT_EQ(processor->midiMapId, "whitekeys") << shape;
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            EXPECT_EQ(processor->tracks[(size_t)t].midiNote.load(), 36) << shape;
            EXPECT_EQ(processor->instanceConfig.padNames[(size_t)t],
                      PlinkrowInstanceConfig::defaultPadNames[(size_t)t])
                << shape;
        }
    }

    // The displayed colours are recorded before Default.xml is loaded, because loading it changes
    // them. The comparison then goes by index, so it relies on roles() listing the roles in the
    // same order both times.
    void expectColoursOfTheDefaultTheme(const char* shape) const
    {
        std::vector<juce::uint32> shown;
        for (const auto& role : Theme::roles())
            shown.push_back(role.colour->getARGB());
        ASSERT_TRUE(PlinkrowThemeManager::loadTheme(
            plinkrowFolder().getChildFile("Themes").getChildFile("Default.xml")));
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], Theme::roles()[i].colour->getARGB())
                << Theme::roles()[i].name << ", " << shape;
    }

    // When the theme cannot be used, every role must keep its built-in ARGB.
    void expectBuiltInColours(const char* shape) const
    {
        for (const auto& role : Theme::roles())
            EXPECT_EQ(role.colour->getARGB(), role.builtInArgb) << role.name << ", " << shape;
    }
};

// Each shape is written as Damaged.xml and named as the default map. A new processor and window
// are built for each shape, and both are torn down before the next one.
TEST_F(DamagedFiles, AsTheDefaultMap)
{
    for (const auto& shape : damagedXmlShapes())
    {
        writeBytes(mapsFolder().getChildFile("Damaged.xml"), shape);
        PlinkrowSettings().setDefaultMidiMap("Damaged.xml");
        processor = std::make_unique<PlinkrowAudioProcessor>();
        openEditor();
        expectConstructionDefaults(shape.name);
        closeEditor();
        processor.reset();
    }
}

TEST_F(DamagedFiles, AsTheSelectedTheme)
{
    for (const auto& shape : damagedXmlShapes())
    {
        writeBytes(plinkrowFolder().getChildFile("Themes/Damaged.xml"), shape);
        PlinkrowSettings().setSelectedTheme("Damaged.xml");
        // The default map is pointed at a file that does not exist, so the map stays at
        // construction defaults and only the theme is under test.
        PlinkrowSettings().setDefaultMidiMap("Missing.xml");
        processor = std::make_unique<PlinkrowAudioProcessor>();
        openEditor();
        expectConstructionDefaults(shape.name);
        expectBuiltInColours(shape.name);
        closeEditor();
        processor.reset();
    }
}

TEST_F(DamagedFiles, AsTheMapASavedStateNames)
{
    // Set once before the loop so that the fallback map is also absent.
    PlinkrowSettings().setDefaultMidiMap("Missing.xml");
    for (const auto& shape : damagedXmlShapes())
    {
        writeBytes(mapsFolder().getChildFile("Damaged.xml"), shape);
        // The saving processor lives in its own scope and is destroyed before the processor under
        // test is created.
        juce::MemoryBlock state;
        {
            PlinkrowAudioProcessor saving;
            saving.midiMapId = "Damaged.xml";
            saving.getStateInformation(state);
        }
        processor = std::make_unique<PlinkrowAudioProcessor>();
        processor->setStateInformation(state.getData(), (int)state.getSize());
        openEditor();
        expectConstructionDefaults(shape.name);
        closeEditor();
        processor.reset();
    }
}

// A damaged settings file must not block the instance. It falls back to Chromatic.xml, preview off
// and the default theme colours, and the file's bytes must be left as they were.
TEST_F(DamagedFiles, AsTheSettingsFile)
{
    for (const auto& shape : damagedXmlShapes())
    {
        writeBytes(settingsFile(), shape);
        processor = std::make_unique<PlinkrowAudioProcessor>();
        openEditor();
        EXPECT_EQ(processor->midiMapId, "Chromatic.xml") << "the default map, " << shape.name;
        EXPECT_FALSE(processor->enablePreviewDuringPlayback.load()) << shape.name;
        expectColoursOfTheDefaultTheme(shape.name);
        EXPECT_TRUE(bytesOf(settingsFile()) == shape.block())
            << "reading changes nothing, " << shape.name;
        closeEditor();
        processor.reset();
    }
}

// What the window tells the user about files it could not write or read.
class FileProblemAlerts : public DamagedFiles
{
};

TEST_F(FileProblemAlerts, FailedMapSaveNamesTheFileAndTheReason)
{
    auto& window = openEditor();
    const auto mapBefore = processor->midiMapId;
    // A plain file takes the place where a folder is needed, so saving beneath it has to fail.
    const auto inTheWay = mapsFolder().getChildFile("NotAFolder");
    ASSERT_TRUE(inTheWay.replaceWithText("plain text"));
    const auto target = inTheWay.getChildFile("Mine.xml");

    window.saveCurrentMappingAs(target);
    pumpMessages();
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->getDescription().contains(target.getFullPathName()))
        << alert->getDescription();
    // A description longer than the path plus two characters shows that text beyond the path, the
    // reason, is present.
    EXPECT_GT(alert->getDescription().length(), target.getFullPathName().length() + 2)
        << "and the reason";
    EXPECT_TRUE(pressAlertButton("OK"));
    // A failed save keeps the map identifier it had before.
    EXPECT_EQ(processor->midiMapId, mapBefore);
}

TEST_F(FileProblemAlerts, UnreadableSettingsAreToldOnceByTheFirstWindow)
{
    // Creating a child inside the settings path turns that path into a folder, so the settings
    // cannot be read as a file.
    ASSERT_TRUE(settingsFile().getChildFile("kept").create().wasOk());
    openEditor();
    pumpMessages();
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->getDescription().contains(settingsFile().getFullPathName()))
        << alert->getDescription();
    EXPECT_TRUE(pressAlertButton("OK"));

    // A second window on the same processor must not raise the alert again.
    closeEditor();
    openEditor();
    pumpMessages();
    EXPECT_EQ(currentAlert(), nullptr) << "told once";
}

TEST_F(FileProblemAlerts, FactoryThemesThatCannotBeWrittenAreTold)
{
    const auto themesInTheWay = plinkrowFolder().getChildFile("Themes");
    // The parent folder must exist before a plain file can occupy the Themes path.
    plinkrowFolder().createDirectory();
    ASSERT_TRUE(themesInTheWay.replaceWithText("a file where the folder should be"));
    openEditor();
    pumpMessages();
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->getDescription().contains("factory themes")) << alert->getDescription();
    EXPECT_TRUE(alert->getDescription().contains(themesInTheWay.getFullPathName()));
    EXPECT_TRUE(pressAlertButton("OK"));
}
} // namespace
