/*
 * Tests for the plugin editor window: its size and scale, which persist through the stored
 * settings, its layout in design units, how its knobs and labels are set up, the state it shows on
 * opening, theme files and colours, and how tooltips come and go. Each test opens an editor
 * through the EditorFixture, reads or drives it, and closes it again. Settings written with
 * storeSetting before openEditor are what the editor reads at construction. Closing the editor
 * must leave the stored scale untouched unless the window was resized.
 */
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;

// Fixture that adds direct access to the persisted settings, so a test can plant a value before
// the editor opens and check what it left behind afterwards.
class EditorShell : public EditorFixture
{
protected:
    // A fresh settings object is made for each write and saved at once, so the editor opened next
    // sees the value.
    void storeSetting(const juce::String& key, const juce::var& value)
    {
        PlinkrowSettings settings;
        settings.setValue(key, value);
        settings.saveIfNeeded();
    }

    // Reads the persisted "uiScale"; -1 is the sentinel for "nothing stored", which a real scale
    // can never equal.
    double storedScale() { return PlinkrowSettings().getDoubleValue("uiScale", -1.0); }
};

// Each case maps a stored scale to the window size at opening. The design size is 956 × 290. For
// 1.5 that gives 1434 × 435. A stored 0.5 would be 478 × 145 but is clamped to the 75 % minimum of
// 717 × 218 (217.5 rounded up), and 3.0 is clamped to the 200 % maximum of 1912 × 580.
TEST_F(EditorShell, OpensAtTheStoredScale)
{
    const struct
    {
        std::optional<double> stored;
        int width, height;
    } cases[] = {{std::nullopt, 956, 290},
                 {1.5, 1434, 435},
                 {1.0, 956, 290},
                 {0.5, 717, 218},
                 {3.0, 1912, 580}};
    for (const auto& c : cases)
    {
        // Clears any scale left by the previous case, so the nullopt case really opens with
        // nothing stored.
        PlinkrowSettings().removeValue("uiScale");
        if (c.stored)
            storeSetting("uiScale", *c.stored);
        auto& e = openEditor();
        EXPECT_EQ(e.getWidth(), c.width) << "stored " << c.stored.value_or(0.0);
        EXPECT_EQ(e.getHeight(), c.height) << "stored " << c.stored.value_or(0.0);
        closeEditor();
        // A clamped value such as 0.5 must still read back as 0.5: opening at a limited size must
        // not overwrite the user's stored choice.
        if (c.stored)
            EXPECT_DOUBLE_EQ(storedScale(), *c.stored) << "opening and closing stores nothing";
        else
            EXPECT_EQ(storedScale(), -1.0);
    }
}

// Resizing to 1148 wide gives a scale of 1148 / 956 ≈ 1.2008368. Children keep their design-unit
// bounds and are scaled by a transform, so step 5's x of 190 lands near 228 and its bottom of 270
// lands near 324 in the parent.
TEST_F(EditorShell, ResizingStoresTheScaleAndScalesEveryChild)
{
    auto& e = openEditor();
    e.setSize(1148, 348);
    EXPECT_NEAR(storedScale(), 1148.0 / 956.0, 1e-6);
    EXPECT_NEAR(e.uiScale, 1.2008368f, 1e-6f);
    EXPECT_EQ(e.stepButtons[4].getBounds(), juce::Rectangle<int>(190, 230, 36, 40))
        << "design units";
    EXPECT_NEAR(e.stepButtons[4].getBoundsInParent().getX(), 228, 1);
    EXPECT_NEAR(e.stepButtons[4].getBoundsInParent().getBottom(), 324, 1);
    // mat11 is the transform's vertical scale and mat00 its horizontal one; both must equal
    // uiScale, so the scaling is uniform.
    EXPECT_FLOAT_EQ(e.patternButtons[15].getTransform().mat11, e.uiScale);
    EXPECT_FLOAT_EQ(e.configButton.getTransform().mat00, e.uiScale);
    closeEditor();

    // The resize already stored the new scale, so a fresh editor opens at 1148 wide without
    // anything else being written.
    auto& reopened = openEditor();
    EXPECT_EQ(reopened.getWidth(), 1148);
}

// The constrainer keeps the 956:290 design aspect and bounds the window between 75 % and 200 % of
// the design size. These limits produce the clamping seen in the stored-scale test.
TEST_F(EditorShell, WindowKeepsItsAspectAndLimits)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_NEAR(constrainer->getFixedAspectRatio(), 956.0 / 290.0, 1e-9);
    EXPECT_EQ(constrainer->getMinimumWidth(), 717) << "75 %";
    EXPECT_EQ(constrainer->getMinimumHeight(), 218) << "75 %, rounded up";
    EXPECT_EQ(constrainer->getMaximumWidth(), 1912) << "200 %";
    EXPECT_EQ(constrainer->getMaximumHeight(), 580) << "200 %";
    EXPECT_TRUE(e.isResizable());
}

// Spot checks of child bounds in design units, taken before any scaling. The chosen indices are
// first and last members of each row or grid, which pin both the origin and the spacing of each
// layout.
TEST_F(EditorShell, LayoutMatchesTheDesign)
{
    auto& e = openEditor();
    EXPECT_EQ(e.drumPads[0].getBounds(), juce::Rectangle<int>(20, 20, 120, 86));
    EXPECT_EQ(e.drumPads[5].getBounds(), juce::Rectangle<int>(150, 116, 120, 86));
    EXPECT_EQ(e.stepButtons[0].getBounds(), juce::Rectangle<int>(20, 230, 36, 40));
    EXPECT_EQ(e.stepButtons[15].getBounds(), juce::Rectangle<int>(650, 230, 36, 40));
    EXPECT_EQ(e.patternButtons[6].getBounds(), juce::Rectangle<int>(798, 62, 48, 32));
    EXPECT_EQ(e.swingKnob.getBounds(), juce::Rectangle<int>(550, 15, 60, 60));
    EXPECT_EQ(e.divisionLabel.getBounds(), juce::Rectangle<int>(610, 80, 70, 22));
    EXPECT_EQ(e.gateKnob.getBounds(), juce::Rectangle<int>(615, 115, 60, 60));
    EXPECT_EQ(e.accentVelocityKnob.getBounds(), juce::Rectangle<int>(750, 194, 44, 44));
    EXPECT_EQ(e.configButton.getBounds(), juce::Rectangle<int>(908, 20, 28, 32));
    EXPECT_EQ(e.configButton.getButtonText(), juce::String::fromUTF8("\xe2\x98\xb0"));
}

TEST_F(EditorShell, KnobsAndTooltipsAreSetUp)
{
    auto& e = openEditor();
    // Each knob's range, double-click reset value and tooltip, checked together. The tooltip text
    // doubles as the failure message, so a failing row names its knob.
    const struct
    {
        juce::Slider* knob;
        double low, high, reset;
        const char* tooltip;
    } knobs[] = {
        {&e.swingKnob, 50, 75, 50, "Swing amount (50% = straight, 75% = maxiumum swing)"},
        {&e.randomKnob, 0, 100, 0,
         "Randomly alter step activation (0% = original pattern, 100% = fully random)"},
        {&e.gateKnob, 1, 500, 25, "MIDI note gate duration (1-500 ms)"},
        {&e.normalVelocityKnob, 1, 126, 100, "Normal step MIDI velocity"},
        {&e.accentVelocityKnob, 2, 127, 127, "Accented step MIDI velocity"},
        {&e.divisionKnob, 0, 4, 2, "Step division for the selected pattern"},
    };
    for (const auto& k : knobs)
    {
        EXPECT_EQ(k.knob->getMinimum(), k.low) << k.tooltip;
        EXPECT_EQ(k.knob->getMaximum(), k.high) << k.tooltip;
        EXPECT_EQ(k.knob->getDoubleClickReturnValue(), k.reset) << k.tooltip;
        EXPECT_EQ(k.knob->getTooltip(), k.tooltip);
        EXPECT_EQ(k.knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(k.knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    }
    // The step tooltip includes the one-based step number, so index 4 reads "Step 5".
    EXPECT_EQ(
        e.stepButtons[4].getTooltip(),
        "Step 5\n\nLeft-click to toggle step\n\nRight-click to toggle accent\n\nMiddle-click: "
        "Set last step\n\nLeft - click + drag to paint steps\n\nRight - click + drag to paint "
        "accents");
    EXPECT_EQ(e.configButton.getTooltip(), "Settings");
    // The captions show the knobs' default values as soon as the editor is built, before any knob
    // change could update them.
    EXPECT_EQ(e.gateLabel.getText(), "GATE 25 ms") << "written at construction";
    EXPECT_EQ(e.swingLabel.getText(), "SWING 50%");
    EXPECT_EQ(e.divisionLabel.getText(), "DIV 1/16");
    EXPECT_FLOAT_EQ(e.swingLabel.getFont().getHeight(), 11.0f);
    // Both flags start true, so the test fails if getInterceptsMouseClicks does not write them;
    // clicks on the caption must fall through to whatever lies beneath.
    bool clicks = true, childClicks = true;
    e.swingLabel.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks);
}

// The processor is built and altered before openEditor, so every expectation here tests what the
// editor reads at construction rather than what it picks up from later updates.
TEST_F(EditorShell, ShowsTheProcessorsStateAtOnce)
{
    processor = std::make_unique<PlinkrowAudioProcessor>();
    processor->selectedTrack.store(2);
    // Bit 6 of track 2's accent mask in pattern 0. Because track 2 is the selected track, the step
    // row shows that track and step button 6 must carry the accent.
    processor->patterns[0].accents[2].store(1u << 6);
    processor->tracks[4].muted.store(true);
    *processor->globalSwing = 66.0f;
    auto& e = openEditor();
    EXPECT_TRUE(e.drumPads[2].isSelected);
    EXPECT_TRUE(e.drumPads[4].isMuted);
    EXPECT_EQ(e.drumPads[0].trackName, "Kick");
    EXPECT_EQ(e.drumPads[0].noteName, "C2");
    EXPECT_TRUE(e.stepButtons[2].getToggleState()) << "the hat's even steps";
    EXPECT_FALSE(e.stepButtons[3].getToggleState());
    EXPECT_TRUE(e.stepButtons[6].isAccent);
    EXPECT_TRUE(e.patternButtons[0].isSelected);
    EXPECT_TRUE(e.patternButtons[0].hasSteps);
    EXPECT_FALSE(e.patternButtons[1].hasSteps);
    EXPECT_DOUBLE_EQ(e.swingKnob.getValue(), 66.0);
    EXPECT_DOUBLE_EQ(e.normalVelocityKnob.getValue(), 100.0);
}

// Opening the editor installs the factory theme files into the Themes folder and loads the one
// named in the settings. Loading rewrites the shared Theme colours and the look-and-feel colours,
// and the painted background at (400, 210) must match them.
TEST_F(EditorShell, FactoryThemesAreInstalledAndTheSelectedOneLoaded)
{
    storeSetting("selectedTheme", "Dark.xml");
    auto& e = openEditor();
    const auto themes = plinkrowFolder().getChildFile("Themes");
    for (const char* name :
         {"202.xml", "808.xml", "Dark.xml", "Default.xml", "Feisar.xml", "Uberspeed.xml"})
        EXPECT_TRUE(themes.getChildFile(name).existsAsFile()) << name;

    EXPECT_EQ(Theme::Background.getARGB(), 0xFF31383Eu);
    EXPECT_EQ(e.plinkrowLookAndFeel.findColour(juce::TextButton::buttonColourId).getARGB(),
              0xFF5C515Bu);
    EXPECT_EQ(render(e).getPixelAt(400, 210).getARGB(), 0xFF31383Eu) << "the background";
}

// A selected theme whose file does not exist must not stop the editor from opening; painting then
// falls back to the built-in palette.
TEST_F(EditorShell, MissingSelectedThemeLeavesTheBuiltInColours)
{
    storeSetting("selectedTheme", "Gone.xml");
    auto& e = openEditor();
    EXPECT_EQ(render(e).getPixelAt(400, 210).getARGB(),
              PlinkrowColours::Palette::DustGrey.getARGB());
}

// The first opening installs the factory themes. Editing Dark.xml and deleting Feisar.xml then
// shows the install rule: an existing file is kept as the user left it, and a missing one is
// written again.
TEST_F(EditorShell, EditedFactoryThemeSurvivesReopening)
{
    openEditor();
    closeEditor();
    const auto dark = plinkrowFolder().getChildFile("Themes/Dark.xml");
    dark.replaceWithText("<PlinkrowTheme><Colours Background=\"#123456\"/></PlinkrowTheme>");
    plinkrowFolder().getChildFile("Themes/Feisar.xml").deleteFile();
    storeSetting("selectedTheme", "Dark.xml");
    auto& e = openEditor();
    EXPECT_EQ(render(e).getPixelAt(400, 210).getARGB(), 0xFF123456u);
    EXPECT_TRUE(plinkrowFolder().getChildFile("Themes/Feisar.xml").existsAsFile());
}

// Normal velocity at its top and accent velocity at zero give one full and one empty meter, so the
// sample pixels show the active and the button colours respectively.
TEST_F(EditorShell, PaintsCaptionsMetersAndTitle)
{
    processor = std::make_unique<PlinkrowAudioProcessor>();
    *processor->normalVelocity = 127;
    *processor->accentVelocity = 0;
    auto& e = openEditor();
    const auto image = render(e);
    EXPECT_EQ(image.getPixelAt(895, 207).getARGB(), Theme::Active.getARGB()) << "full normal meter";
    EXPECT_EQ(image.getPixelAt(895, 230).getARGB(), Theme::Button.getARGB())
        << "empty accent meter";

    // Counts pixels in the title's region that exactly match the text colour; more than 50 shows
    // the title was drawn rather than left blank.
    int titleInk = 0;
    for (int y = 250; y < 272; ++y)
        for (int x = 780; x < 900; ++x)
            titleInk += image.getPixelAt(x, y) == Theme::Text ? 1 : 0;
    EXPECT_GT(titleInk, 50) << "the title is drawn";
    ASSERT_NE(e.titleTypeface, nullptr);
    EXPECT_EQ(e.titleTypeface->getName(), "Gugi");
}

// The setting is written before the editor opens and must reach both the editor's flag and every
// pad's own copy; pad 3 stands in for the rest.
TEST_F(EditorShell, ShowStepsSettingReachesThePads)
{
    PlinkrowSettings().setShowStepsOnTrackPads(false);
    auto& e = openEditor();
    EXPECT_FALSE(e.showStepsOnTrackPads);
    EXPECT_FALSE(e.drumPads[3].showSteps);
}

// The editor and its children point at look-and-feel objects the editor owns, so closing must
// detach them before those objects are destroyed.
TEST_F(EditorShell, ClosingDetachesTheLookAndFeels)
{
    auto& e = openEditor();
    EXPECT_EQ(&e.getLookAndFeel(), &e.plinkrowLookAndFeel);
    EXPECT_EQ(&e.configButton.getLookAndFeel(), &e.flatButtonLookAndFeel);
    EXPECT_EQ(&e.drumPads[0].getLookAndFeel(), &e.plinkrowLookAndFeel);
    closeEditor(); // a component left pointing at a dead look-and-feel would assert here
    SUCCEED();
}

// The tooltip window exists as a child only while the mouse is over the editor, so no mouse
// polling runs while the pointer is elsewhere.
TEST_F(EditorShell, TooltipsPollTheMouseOnlyWhileItIsOverTheWindow)
{
    auto& e = openEditor();
    // Counts children that are tooltip windows, which is how the test observes whether one is
    // installed.
    const auto tooltipWindows = [&e]
    {
        int count = 0;
        for (auto* child : e.getChildren())
            count += dynamic_cast<juce::TooltipWindow*>(child) != nullptr ? 1 : 0;
        return count;
    };
    EXPECT_EQ(tooltipWindows(), 0);

    const auto onPad = mouseEventOn(e.drumPads[2], {10.0f, 10.0f}, buttons(0));
    e.tooltips.mouseEnter(onPad);
    EXPECT_TRUE(e.tooltips.isActive());
    EXPECT_EQ(tooltipWindows(), 1);
    // A second enter with one already shown must not add another window.
    e.tooltips.mouseEnter(onPad);
    EXPECT_EQ(tooltipWindows(), 1) << "one tooltip window, however often the mouse enters";

    // The test's mouse is nowhere near the window.
    e.tooltips.mouseExit(onPad);
    // Removal happens through the message loop after the exit, so messages must be pumped before
    // checking.
    pumpMessages();
    EXPECT_FALSE(e.tooltips.isActive());
    EXPECT_EQ(tooltipWindows(), 0);
}
} // namespace
