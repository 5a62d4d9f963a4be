/*
 * Exercises the editor's configuration menu end to end: each test builds the menu from the files
 * the editor lists, chooses an item by its path and hands the result back with that same file
 * list. The checks then read the processor, the editor, PlinkrowSettings and freshly built menus
 * to see that the choice took effect, was stored and moved the tick. The same fixture also covers
 * the About popups the menu opens: where they sit, how they scale, paint and stack, and how they
 * close.
 */
#include "editor/MenuIds.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include "editor/popups/AboutPopup.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;

class ConfigMenu : public EditorFixture
{
protected:
    void SetUp() override { openEditor(); }

    // Each call rebuilds from a new file listing, so ticks are read from the current state and
    // never from a cached menu.
    juce::PopupMenu menu() { return editor->buildConfigMenu(editor->listConfigMenuFiles()); }

    /** Chooses the item with this path in a freshly built menu. */
    void choose(const std::string& path)
    {
        // The one listing feeds both the build and the handler, so the item ids, which index into
        // that listing, point at the same files in both.
        const auto files = editor->listConfigMenuFiles();
        const auto line = lineAt(editor->buildConfigMenu(files), path);
        // Id 0 marks separators, submenu headers and paths that were not found, so a bad path
        // fails here instead of being handled as some other item.
        ASSERT_GT(line.id, 0) << path;
        editor->handleConfigMenuResult(line.id, files);
    }

    // The themes folder the menu lists from; the tests write files into it to add themes.
    juce::File themes() const { return plinkrowFolder().getChildFile("Themes"); }
};

TEST_F(ConfigMenu, ItemsOfAFreshInstance)
{
    // Each line holds a path, an id, whether it is enabled and whether it is ticked. Undo and Redo
    // start disabled with nothing to undo, and exactly one entry is ticked in each group:
    // Chromatic, Default, Next Pattern and 100 %.
    const std::vector<MenuLine> expected{
        {"Undo", ConfigMenuId::undo, false, false},
        {"Redo", ConfigMenuId::redo, false, false},
        {"-", 0, true, false},
        {"MIDI Mapping/", 0, true, false},
        {"MIDI Mapping/Chromatic", 200, true, true},
        {"MIDI Mapping/White Keys", 201, true, false},
        {"MIDI Mapping/-", 0, true, false},
        {"MIDI Mapping/Save Current Mapping As...", 300, true, false},
        {"MIDI Mapping/Set as Default", 4, true, false},
        {"Allow track preview during playback", 5, true, false},
        {"Show steps on track pads", 7, true, true},
        {"Pattern Change/", 0, true, false},
        {"Pattern Change/Immediate", 20, true, false},
        {"Pattern Change/Next Beat", 21, true, false},
        {"Pattern Change/Next Pattern", 22, true, true},
        {"Themes/", 0, true, false},
        {"Themes/202", 100, true, false},
        {"Themes/808", 101, true, false},
        {"Themes/Dark", 102, true, false},
        {"Themes/Default", 103, true, true},
        {"Themes/Feisar", 104, true, false},
        {"Themes/Uberspeed", 105, true, false},
        {"UI Scale/", 0, true, false},
        {"UI Scale/75 %", 400, true, false},
        {"UI Scale/100 %", 401, true, true},
        {"UI Scale/125 %", 402, true, false},
        {"UI Scale/150 %", 403, true, false},
        {"UI Scale/200 %", 404, true, false},
        {"-", 0, true, false},
        {"About...", 6, true, false}};
    EXPECT_EQ(linesOf(menu()), expected);
}

TEST_F(ConfigMenu, MapTickFollowsTheChoiceAndTheEdits)
{
    // Choosing a map loads it into the tracks and records its file name as the current map id.
    choose("MIDI Mapping/White Keys");
    EXPECT_EQ(processor->midiMapId, "White Keys.xml");
    EXPECT_EQ(processor->tracks[1].midiNote.load(), 38);
    EXPECT_EQ(editor->drumPads[1].noteName, "D2") << "pads refreshed";
    EXPECT_TRUE(lineAt(menu(), "MIDI Mapping/White Keys").ticked);
    EXPECT_FALSE(lineAt(menu(), "MIDI Mapping/Chromatic").ticked);

    // Renaming a track marks the map as modified, so no map entry matches the current state any
    // more and the tick goes.
    editor->applyTrackConfig(2, "Rename", processor->tracks[2].midiNote.load());
    EXPECT_FALSE(lineAt(menu(), "MIDI Mapping/White Keys").ticked) << "modified since";

    // "Set as Default" stores the current map id, which is still "White Keys.xml" after the
    // rename.
    choose("MIDI Mapping/Set as Default");
    EXPECT_EQ(PlinkrowSettings().getValue("defaultMidiMap"), "White Keys.xml");
}

TEST_F(ConfigMenu, MapsAreSortedIgnoringCaseAndCappedAtAHundred)
{
    const auto maps = mapsFolder();
    // "c.txt" is left out of the expected list, so only .xml files count as maps; "A", "a2" and
    // "b" sort before "Chromatic" without regard to case.
    for (const char* name : {"b.xml", "A.xml", "a2.xml", "c.txt"})
        maps.getChildFile(name).replaceWithText(mapXml(40));
    const auto files = editor->listConfigMenuFiles();
    juce::StringArray names;
    for (const auto& f : files.maps)
        names.add(f.getFileName());
    EXPECT_EQ(names,
              juce::StringArray({"A.xml", "a2.xml", "b.xml", "Chromatic.xml", "White Keys.xml"}));

    // Each of the 120 files holds only "x", so the cap applies to the listing, not to files that
    // parse as themes; after it the test checks that no id is used twice, even with the menu at
    // its fullest.
    for (int i = 0; i < 120; ++i)
        themes()
            .getChildFile("T" + juce::String(i).paddedLeft('0', 3) + ".xml")
            .replaceWithText("x");
    const auto many = editor->listConfigMenuFiles();
    EXPECT_EQ(many.themes.size(), 100);
    std::set<int> ids;
    for (const auto& line : linesOf(editor->buildConfigMenu(many)))
    {
        if (line.id == 0)
            continue;
        EXPECT_TRUE(ids.insert(line.id).second) << "id " << line.id << " used twice";
    }
}

TEST_F(ConfigMenu, SavingAMappingForcesXmlAndMakesItCurrent)
{
    editor->applyTrackConfig(0, "Boom", 50);
    // A ".txt" name is replaced by ".xml" instead of getting a second extension, and the ".txt"
    // file is never written.
    editor->saveCurrentMappingAs(mapsFolder().getChildFile("Drums.txt"));
    const auto saved = mapsFolder().getChildFile("Drums.xml");
    ASSERT_TRUE(saved.existsAsFile());
    EXPECT_FALSE(mapsFolder().getChildFile("Drums.txt").exists());
    EXPECT_EQ(processor->midiMapId, "Drums.xml");
    // Saving makes the new file the current map and clears the modified flag, so its entry is
    // ticked at once.
    EXPECT_FALSE(processor->midiMapModified);
    const auto map = PlinkrowMidiMaps::load(saved);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->name, "Drums");
    EXPECT_EQ(map->trackNames[0], "Boom");
    EXPECT_EQ(map->notes[0], 50);
    EXPECT_TRUE(lineAt(menu(), "MIDI Mapping/Drums").ticked);

    // A name with no extension gets ".xml" as well.
    editor->saveCurrentMappingAs(mapsFolder().getChildFile("Plain"));
    EXPECT_TRUE(mapsFolder().getChildFile("Plain.xml").existsAsFile());
}

TEST_F(ConfigMenu, ThemeChoiceLoadsStoresAndRepaints)
{
    choose("Themes/Dark");
    EXPECT_EQ(Theme::Background.getARGB(), 0xFF31383Eu);
    EXPECT_EQ(PlinkrowSettings().getValue("selectedTheme"), "Dark.xml");
    // A theme also recolours the look-and-feel, so popup menus follow it.
    EXPECT_EQ(editor->plinkrowLookAndFeel.findColour(juce::PopupMenu::backgroundColourId).getARGB(),
              0xFF5C515Bu);
    EXPECT_TRUE(lineAt(menu(), "Themes/Dark").ticked);

    // A file that exists but has the wrong root element is listed as a theme; choosing it fails
    // and leaves both the colours and the stored choice as they were.
    themes().getChildFile("Broken.xml").replaceWithText("<NotATheme/>");
    choose("Themes/Broken");
    EXPECT_EQ(Theme::Background.getARGB(), 0xFF31383Eu) << "the previous theme stays";
    EXPECT_EQ(PlinkrowSettings().getValue("selectedTheme"), "Dark.xml") << "and so does the choice";
}

TEST_F(ConfigMenu, PreferencesToggleAndPersist)
{
    // Each toggle flips its flag, stores it in the settings and is ticked in the next menu.
    choose("Allow track preview during playback");
    EXPECT_TRUE(processor->enablePreviewDuringPlayback.load());
    EXPECT_TRUE(PlinkrowSettings().getBoolValue("enablePreviewDuringPlayback"));
    EXPECT_TRUE(lineAt(menu(), "Allow track preview during playback").ticked);

    choose("Show steps on track pads");
    // Showing steps starts on for a fresh instance, so the first choice turns it off on the editor
    // and on every pad.
    EXPECT_FALSE(editor->showStepsOnTrackPads);
    for (const auto& pad : editor->drumPads)
        EXPECT_FALSE(pad.showSteps);
    // Passing the opposite default to the settings read proves a value was really written, not
    // just the default returned.
    EXPECT_FALSE(PlinkrowSettings().getBoolValue("showStepsOnTrackPads", true));
    choose("Show steps on track pads");
    EXPECT_TRUE(PlinkrowSettings().getBoolValue("showStepsOnTrackPads", false));
}

TEST_F(ConfigMenu, PatternChangeHasOneTick)
{
    for (const auto& [path, value] :
         {std::pair{"Pattern Change/Immediate", 0}, std::pair{"Pattern Change/Next Beat", 1},
          std::pair{"Pattern Change/Next Pattern", 2}})
    {
        choose(path);
        EXPECT_EQ(processor->patternChangeQuantisation.load(), value);
        int ticks = 0;
        for (const auto& line : linesOf(menu()))
            ticks += line.path.rfind("Pattern Change/", 0) == 0 && line.ticked ? 1 : 0;
        EXPECT_EQ(ticks, 1);
        EXPECT_TRUE(lineAt(menu(), path).ticked);
    }
    // The pattern change mode goes to the processor only; no settings key is written for it.
    EXPECT_FALSE(PlinkrowSettings().containsKey("patternChangeQuantisation"));
}

TEST_F(ConfigMenu, UiScaleResizesTheWindowAndStoresTheScale)
{
    const struct
    {
        const char* path;
        int width, height;
        // Sizes are 956 by 290 times the scale. Half pixels go both ways, 217.5 to 218 and 362.5
        // to 362, so these heights fix the editor's rounding.
        double scale;
    } cases[] = {{"UI Scale/200 %", 1912, 580, 2.0},
                 {"UI Scale/75 %", 717, 218, 0.75},
                 {"UI Scale/150 %", 1434, 435, 1.5},
                 {"UI Scale/125 %", 1195, 362, 1.25},
                 {"UI Scale/100 %", 956, 290, 1.0}};
    for (const auto& c : cases)
    {
        choose(c.path);
        EXPECT_EQ(editor->getWidth(), c.width) << c.path;
        EXPECT_EQ(editor->getHeight(), c.height) << c.path;
        EXPECT_DOUBLE_EQ(editor->uiScale, c.scale) << c.path;
        EXPECT_DOUBLE_EQ(PlinkrowSettings().getDoubleValue("uiScale", -1.0), c.scale) << c.path;

        int ticks = 0;
        for (const auto& line : linesOf(menu()))
            ticks += line.path.rfind("UI Scale/", 0) == 0 && line.ticked ? 1 : 0;
        EXPECT_EQ(ticks, 1) << c.path;
        EXPECT_TRUE(lineAt(menu(), c.path).ticked) << c.path;
    }

    choose("UI Scale/125 %");
    closeEditor();
    // The chosen scale is stored, so a new editor opens at 1195 wide instead of 956.
    EXPECT_EQ(openEditor().getWidth(), 1195) << "a new window opens at the chosen scale";
}

TEST_F(ConfigMenu, UiScaleTicksNothingBetweenItsEntries)
{
    // 1148 wide lies between the 125 % (1195) and 150 % (1434) widths, so no scale entry matches
    // and none is ticked.
    editor->setSize(1148, 348); // as a corner drag leaves it
    for (const auto& line : linesOf(menu()))
        EXPECT_FALSE(line.path.rfind("UI Scale/", 0) == 0 && line.ticked) << line;
    choose("UI Scale/150 %");
    EXPECT_TRUE(lineAt(menu(), "UI Scale/150 %").ticked);
}

TEST_F(ConfigMenu, AboutPopupsStackInTheMiddleAndCloseThemselves)
{
    auto* first = editor->showAboutPopup();
    auto* second = editor->showAboutPopup();
    // A 320 by 230 panel centred in the 956 by 290 editor: x = 478 − 160 = 318, y = 145 − 115 =
    // 30. A second popup takes the same place.
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(956 / 2 - 160, 290 / 2 - 115, 320, 230));
    EXPECT_EQ(second->getBounds(), first->getBounds());
    EXPECT_EQ(first->closeButton.getBounds(), juce::Rectangle<int>(120, 190, 80, 26));
    EXPECT_EQ(first->closeButton.getButtonText(), "OK");
    EXPECT_GT(editor->getIndexOfChildComponent(second), editor->getIndexOfChildComponent(first))
        << "the newer one on top";
    // Popups are added above the existing children, the configuration button among them, so they
    // cover it.
    EXPECT_GT(editor->getIndexOfChildComponent(first),
              editor->getIndexOfChildComponent(&editor->configButton));

    // SafePointers turn null when their popup is deleted; the close button removes the popup only
    // after messages are pumped.
    juce::Component::SafePointer<AboutPopup> firstAlive(first), secondAlive(second);
    first->closeButton.onClick();
    pumpMessages();
    EXPECT_EQ(firstAlive, nullptr);
    EXPECT_NE(secondAlive, nullptr);
    second->closeButton.onClick();
    pumpMessages();
    EXPECT_EQ(secondAlive, nullptr);
}

TEST_F(ConfigMenu, OpenAboutPopupsCloseWithTheWindow)
{
    juce::Component::SafePointer<AboutPopup> popup(editor->showAboutPopup());
    closeEditor();
    // Closing the editor deletes every About popup it still holds.
    EXPECT_EQ(popup, nullptr);
}

TEST_F(ConfigMenu, AboutPopupPaintsFramedPanelAndTitle)
{
    AboutPopup popup;
    const auto image = render(popup);
    // (5, 5) lies inside the frame, so it shows the panel fill; the following check keeps that
    // fill apart from the window background.
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), Theme::PopupBackground.getARGB());
    EXPECT_NE(Theme::PopupBackground, Theme::Background) << "not a hole in the window";
    // The left edge, the top edge and the right edge (x = 319 of a 320 wide panel) are all painted
    // in the frame colour.
    for (const auto& [x, y] : {std::pair{0, 100}, std::pair{160, 1}, std::pair{319, 100}})
        EXPECT_EQ(image.getPixelAt(x, y).getARGB(), AboutPopup::frameColour().getARGB())
            << x << ", " << y;
    int ink = 0;
    // Counting pixels of the exact text colour in the title band shows text was drawn there,
    // without depending on the font.
    for (int y = 15; y < 55; ++y)
        for (int x = 20; x < 300; ++x)
            ink += image.getPixelAt(x, y) == AboutPopup::textColour() ? 1 : 0;
    EXPECT_GT(ink, 50);
}

TEST_F(ConfigMenu, AboutPopupScalesWithTheWindow)
{
    editor->setSize(1434, 435);
    auto* popup = editor->showAboutPopup();
    // Centring happens in the popup's own units, so a scaled one may land a pixel or two off.
    auto expectShownNear = [&](juce::Rectangle<int> expected)
    {
        const auto shown = editor->getLocalArea(popup, popup->getLocalBounds());
        EXPECT_NEAR(shown.getX(), expected.getX(), 2);
        EXPECT_NEAR(shown.getY(), expected.getY(), 2);
        EXPECT_NEAR(shown.getRight(), expected.getRight(), 2);
        EXPECT_NEAR(shown.getBottom(), expected.getBottom(), 2);
    };
    // At scale 1.5 the panel is 480 by 345, centred at 717 − 240 = 477 and 217 − 172 = 45.
    expectShownNear({1434 / 2 - 240, 435 / 2 - 172, 480, 345});

    editor->setSize(956, 290);
    expectShownNear({956 / 2 - 160, 290 / 2 - 115, 320, 230}); // follows a later resize
    popup->closeButton.onClick();
    pumpMessages();
}

TEST_F(ConfigMenu, MenuShowsAtTheConfigurationButton)
{
    editor->setVisible(true);
    editor->addToDesktop(0);
    editor->showConfigContextMenu();
    // True only when a menu was actually showing, so this proves showConfigContextMenu opened one.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    // The editor is placed on the desktop only for this test, so it is taken off again.
    editor->removeFromDesktop();
}
} // namespace
