/*
 * Checks the theme manager against files in a per-test configuration folder: the built-in roles,
 * the parsing of colour text, loading a theme file into the global Theme roles, and installing the
 * factory themes from the embedded resources. A load either sets every role, each from the file or
 * else from its built-in colour, or fails and leaves all roles as they were. Factory themes are
 * written only where a file of that name is missing, so a user's edits survive another install.
 */
#include "support/DamagedXml.h"
#include "support/UserFilesFixture.h"

#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowThemeManager.h"

#include "BinaryData.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;

class Themes : public UserFilesFixture
{
protected:
    // Theme roles are global and every load changes them, so each test starts and ends on the
    // built-in colours and none leaks into the next.
    Themes() { Theme::restoreBuiltInColours(); }
    ~Themes() override { Theme::restoreBuiltInColours(); }

    juce::File themesFolder() const { return plinkrowFolder().getChildFile("Themes"); }

    juce::File writeTheme(const juce::String& name, const juce::String& xml) const
    {
        auto file = themesFolder().getChildFile(name);
        themesFolder().createDirectory();
        file.replaceWithText(xml);
        return file;
    }

    // Root and child names are parameters so tests can try other cases or wrong names;
    // colourAttributes is pasted in as it stands, so the caller writes the attribute quotes
    // itself.
    static juce::String themeXml(const juce::String& colourAttributes,
                                 const char* root = "PlinkrowTheme", const char* child = "Colours")
    {
        return juce::String("<?xml version=\"1.0\"?>\n<") + root +
               " name=\"T\" version=\"1\">\n  <" + child + " " + colourAttributes + "/>\n</" +
               root + ">\n";
    }
};

TEST_F(Themes, BuiltInRolesComeFromThePalette)
{
    namespace Palette = PlinkrowColours::Palette;
    const std::pair<juce::Colour, juce::Colour> cases[] = {
        {Theme::Background, Palette::DustGrey},
        {Theme::Text, Palette::VintageGrape},
        {Theme::TextMuted, Palette::TaupeGrey},
        {Theme::ControlSurface, Palette::TaupeGrey},
        {Theme::Button, Palette::VintageGrape},
        {Theme::Active, Palette::TuscanSun},
        {Theme::Accent, Palette::Tomato},
        {Theme::Selected, Palette::Tomato},
        {Theme::PlaybackIndicator, Palette::TropicalTeal},
        {Theme::Highlight, Palette::TropicalTeal},
        {Theme::Warning, Palette::StrawberryRed},
        {Theme::LightText, Palette::DustGrey},
        {Theme::DarkText, Palette::SpaceIndigo},
        {Theme::PopupBackground, Palette::SpaceIndigo},
        {Theme::KnobBodyTop, Palette::TaupeGrey},
        {Theme::KnobBodyBottom, Palette::VintageGrape},
    };
    for (const auto& [role, expected] : cases)
        EXPECT_EQ(role, expected);
    // Two palette entries are pinned to their ARGB values, so a change to the palette itself also
    // fails here.
    EXPECT_EQ(Palette::VintageGrape.getARGB(), 0xFF3F3948u);
    EXPECT_EQ(Palette::TropicalTeal.getARGB(), 0xFF33B6BDu);
}

TEST_F(Themes, ColourTextRules)
{
    // The expectations show the rules: spaces around the text and the leading # may be left out,
    // six digits give an opaque colour, eight are read with alpha last (#FF000080 gives
    // 0x80FF0000), and characters that are not hex digits are skipped, so #1#2#3#4#5#6 reads as
    // 123456.
    const std::pair<const char*, juce::uint32> cases[] = {
        {"#ffa500", 0xFFFFA500},     {"  #ffa500  ", 0xFFFFA500}, {"ffa500", 0xFFFFA500},
        {"#80FF0000", 0x0080FF00},   {"#FF000080", 0x80FF0000},   {"", 0x000000FF},
        {"#fff", 0x000FFFFF},        {"#12zz34", 0x00FF1234},     {"#1#2#3#4#5#6", 0xFF123456},
        {"#123456789a", 0x3456789A},
    };
    for (const auto& [text, argb] : cases)
        EXPECT_EQ(PlinkrowThemeManager::parseColourText(text), argb) << "'" << text << "'";
}

TEST_F(Themes, LoadingAThemeSetsEveryRoleFromTheFileOrTheBuiltIns)
{
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(writeTheme(
        "Dark.xml", themeXml("Background=\"#31383e\" Text=\"#ddd5ce\" Button=\"#5c515b\""))));
    EXPECT_EQ(Theme::Background.getARGB(), 0xFF31383Eu);
    EXPECT_EQ(Theme::Button.getARGB(), 0xFF5C515Bu);

    // The second file names only Background, so Text and Button must return to the built-ins
    // rather than keep the values from Dark.xml.
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(
        writeTheme("Only.xml", themeXml("Background=\"#102030\""))));
    EXPECT_EQ(Theme::Background.getARGB(), 0xFF102030u);
    EXPECT_EQ(Theme::Text, PlinkrowColours::Palette::VintageGrape) << "not Dark's";
    EXPECT_EQ(Theme::Button, PlinkrowColours::Palette::VintageGrape);
}

TEST_F(Themes, NamesOfRootAndChildIgnoreCaseButAttributesDoNot)
{
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(
        writeTheme("lower.xml", themeXml("background=\"#010203\" Accent=\"#040506\"",
                                         "plinkrowtheme", "colours"))));
    // Root and child match in any case, yet the lowercase background attribute is not found, so
    // Background keeps its built-in colour while Accent is taken.
    EXPECT_EQ(Theme::Background, PlinkrowColours::Palette::DustGrey)
        << "attribute in lower case ignored";
    EXPECT_EQ(Theme::Accent.getARGB(), 0xFF040506u);
}

TEST_F(Themes, FailedLoadsChangeNoRole)
{
    // The first load sets a known Background; every bad file below must leave it at this value,
    // and so must a file that does not exist.
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(
        writeTheme("Start.xml", themeXml("Background=\"#abcdef\""))));
    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        {"not xml", "Background = red"},
        {"other root", themeXml("Background=\"#000000\"", "SomeTheme")},
        {"no Colours child",
         "<PlinkrowTheme name=\"x\"><Colors Background=\"#000000\"/></PlinkrowTheme>"},
        {"empty file", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(PlinkrowThemeManager::loadTheme(writeTheme("Bad.xml", c.text))) << c.name;
        EXPECT_EQ(Theme::Background.getARGB(), 0xFFABCDEFu) << c.name;
    }
    EXPECT_FALSE(PlinkrowThemeManager::loadTheme(themesFolder().getChildFile("Missing.xml")));
    EXPECT_EQ(Theme::Background.getARGB(), 0xFFABCDEFu);
}

TEST_F(Themes, EmptyColoursElementRestoresTheBuiltIns)
{
    ASSERT_TRUE(
        PlinkrowThemeManager::loadTheme(writeTheme("A.xml", themeXml("Background=\"#abcdef\""))));
    // An empty Colours element names no role, so every role goes back to its built-in, including
    // the Background set by A.xml.
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(writeTheme("B.xml", themeXml(""))));
    for (const auto& role : Theme::roles())
        EXPECT_EQ(role.colour->getARGB(), role.builtInArgb) << role.name;
}

TEST_F(Themes, EmbeddedResourcesAreTheFactoryThemesAndTheFont)
{
    const std::pair<const char*, const char*> expected[] = {
        {"_202_xml", "202.xml"},
        {"_808_xml", "808.xml"},
        {"Dark_xml", "Dark.xml"},
        {"Default_xml", "Default.xml"},
        {"Feisar_xml", "Feisar.xml"},
        {"Uberspeed_xml", "Uberspeed.xml"},
        {"GugiRegular_ttf", "Gugi-Regular.ttf"}};
    // Names are compared by index, so the resource list must keep this order; adding a resource
    // also changes the count of 7.
    ASSERT_EQ(BinaryData::namedResourceListSize, 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_STREQ(BinaryData::namedResourceList[i], expected[i].first);
        EXPECT_STREQ(BinaryData::originalFilenames[i], expected[i].second);
    }
    EXPECT_EQ(BinaryData::GugiRegular_ttfSize, 989932);
}

struct FactoryCase
{
    const char* file;
    const char* name;
    juce::uint32 background, selected, playback, knobBottom;
};

TEST_F(Themes, FactoryThemesHoldTheirColours)
{
    // The empty themes folder is filled by the install; each file is then loaded and also parsed
    // again to check its name, version and 16 colour attributes.
    PlinkrowThemeManager::installFactoryThemes(themesFolder());
    const FactoryCase cases[] = {
        {"202.xml", "MC-202", 0xFF858481, 0xFFEE8C24, 0xFFF09028, 0xFF171717},
        {"808.xml", "808", 0xFF252525, 0xFFEE8C24, 0xFFE33C28, 0xFF292929},
        {"Dark.xml", "Dark", 0xFF31383E, 0xFFEE8C24, 0xFF33B6BD, 0xFF3F3948},
        {"Default.xml", "Default", 0xFFDDD5CE, 0xFFEE8C24, 0xFF33B6BD, 0xFF3F3948},
        {"Feisar.xml", "Feisar", 0xFF2585A2, 0xFFEE8C24, 0xFFFFFFFF, 0xFF124B64},
        {"Uberspeed.xml", "Van", 0xFFF8F8F8, 0xFFEE8C24, 0xFF78B5C7, 0xFF202C48},
    };
    for (const auto& c : cases)
    {
        const auto file = themesFolder().getChildFile(c.file);
        ASSERT_TRUE(PlinkrowThemeManager::loadTheme(file)) << c.file;
        const auto xml = juce::XmlDocument::parse(file);
        EXPECT_EQ(xml->getStringAttribute("name"), c.name);
        EXPECT_EQ(xml->getStringAttribute("version"), "1");
        EXPECT_EQ(xml->getChildByName("Colours")->getNumAttributes(), 16) << c.file;
        EXPECT_EQ(Theme::Background.getARGB(), c.background) << c.file;
        EXPECT_EQ(Theme::Selected.getARGB(), c.selected) << c.file;
        EXPECT_EQ(Theme::PlaybackIndicator.getARGB(), c.playback) << c.file;
        EXPECT_EQ(Theme::KnobBodyBottom.getARGB(), c.knobBottom) << c.file;
    }

    // Default.xml is loaded last and must give each role its built-in colour, except Selected,
    // which the loop skips.
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(themesFolder().getChildFile("Default.xml")));
    for (const auto& role : Theme::roles())
    {
        if (juce::String(role.name) == "Selected")
            continue;
        EXPECT_EQ(role.colour->getARGB(), role.builtInArgb)
            << "Default equals the built-ins: " << role.name;
    }
}

TEST_F(Themes, FactoryThemesAreWrittenOnlyWhenMissing)
{
    PlinkrowThemeManager::installFactoryThemes(themesFolder());
    for (const char* name :
         {"202.xml", "808.xml", "Dark.xml", "Default.xml", "Feisar.xml", "Uberspeed.xml"})
        EXPECT_TRUE(themesFolder().getChildFile(name).existsAsFile()) << name;
    // The embedded font is among the resources but is not copied into the themes folder.
    EXPECT_FALSE(themesFolder().getChildFile("Gugi-Regular.ttf").exists()) << "only themes";

    // Dark.xml is edited and Feisar.xml deleted; a second install must keep the edit and put
    // Feisar.xml back.
    const auto dark = themesFolder().getChildFile("Dark.xml");
    dark.replaceWithText(themeXml("Background=\"#010101\""));
    themesFolder().getChildFile("Feisar.xml").deleteFile();
    PlinkrowThemeManager::installFactoryThemes(themesFolder());
    EXPECT_TRUE(dark.loadFileAsString().contains("#010101")) << "an edited theme is kept";
    EXPECT_TRUE(themesFolder().getChildFile("Feisar.xml").existsAsFile())
        << "a deleted one returns";
}

TEST_F(Themes, DamagedShapesChangeNothing)
{
    ASSERT_TRUE(PlinkrowThemeManager::loadTheme(writeTheme("A.xml", themeXml("Background=\"#abcdef\""))));
    for (const auto& shape : damagedXmlShapes())
    {
        // Writing empty text first creates the file and its folder; the damaged bytes are then
        // written over it directly.
        const auto file = writeTheme("Damaged.xml", {});
        ASSERT_TRUE(file.replaceWithData(shape.bytes.data(), shape.bytes.size()));
        EXPECT_FALSE(PlinkrowThemeManager::loadTheme(file)) << shape.name;
        EXPECT_EQ(Theme::Background.getARGB(), 0xFFABCDEFu) << shape.name;
    }
}

TEST_F(Themes, FactoryThemesThatCannotBeWrittenSayWhere)
{
    configFolder().createDirectory();
    // A plain file takes the place of the Plinkrow folder, so the Themes folder beneath it cannot
    // be created and the result must fail with a message naming that folder.
    ASSERT_TRUE(plinkrowFolder().replaceWithText("a file where the folder should be"));
    const auto installed = PlinkrowThemeManager::installFactoryThemes(themesFolder());
    EXPECT_TRUE(installed.failed());
    EXPECT_TRUE(installed.getErrorMessage().contains(themesFolder().getFullPathName()));
}
} // namespace
