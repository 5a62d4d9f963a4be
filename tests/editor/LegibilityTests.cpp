/*
 * Legibility tests for the editor's labels and marks. For each factory theme, padLabel and
 * stepLabel build a bare DrumPad or StepButton in a chosen state, and peakContrast renders it at
 * twice its size to find the strongest contrast any pixel of a label area reaches against a
 * sampled background pixel; each case must reach the minimum ratio. Further tests check the accent
 * bar's size and how long track names are shrunk or elided. They also check that a partial repaint
 * of a pad draws the same pixels as a full one, and that the confirmation alert uses the editor's
 * look-and-feel with its icon drawn in full. WindowPictures writes PNGs of the window only when
 * PLINKROW_SHOTS_DIR is set.
 */
#include "editor/MenuIds.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include "editor/popups/AboutPopup.h"
#include "theme/PlinkrowContrast.h"
#include "theme/PlinkrowFonts.h"
#include "theme/PlinkrowThemeManager.h"

#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iostream>

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;
namespace Contrast = PlinkrowContrast;

// The six factory theme files that every contrast case runs against, in the order the table is
// printed.
const char* const factoryThemes[] = {"Default.xml", "Dark.xml",   "808.xml",
                                     "202.xml",     "Feisar.xml", "Uberspeed.xml"};

// Text is rendered at twice its size so that the thickest strokes cover whole pixels.
constexpr float kProbeScale = 2.0f;

// Fixture that can switch the shared theme colours to any factory theme, installing the files
// first so the load has something to read.
class Legibility : public EditorFixture
{
protected:
    juce::File themesFolder() const { return plinkrowFolder().getChildFile("Themes"); }

    void loadFactoryTheme(const char* name)
    {
        PlinkrowThemeManager::installFactoryThemes(themesFolder());
        // ASSERT ends only this helper on failure, so the test continues with the previous theme;
        // the message names the file that would not load.
        ASSERT_TRUE(PlinkrowThemeManager::loadTheme(themesFolder().getChildFile(name))) << name;
    }
};

/** The best contrast any pixel of an area reaches against a background pixel: the pure ink of
    a label or mark, in design units. */
double peakContrast(juce::Component& widget, juce::Rectangle<int> area,
                    juce::Point<int> backgroundPoint)
{
    // The widget is snapshotted at kProbeScale, so every design-unit coordinate must pass through
    // scaled before it is used on the image.
    const auto image = widget.createComponentSnapshot(widget.getLocalBounds(), true, kProbeScale);
    // Maps a design unit to a probe pixel: with a scale of 2, design x = 6 becomes pixel 12, and
    // an area 14 units wide covers 28 pixels.
    const auto scaled = [](int v) { return juce::roundToInt((float)v * kProbeScale); };
    const auto background = image.getPixelAt(scaled(backgroundPoint.x), scaled(backgroundPoint.y));
    // Starts at 1.0, the ratio of a colour with itself, so an area with no ink at all returns the
    // lowest possible value and fails the check.
    double best = 1.0;
    for (int y = scaled(area.getY()); y < scaled(area.getBottom()); ++y)
        for (int x = scaled(area.getX()); x < scaled(area.getRight()); ++x)
            best = juce::jmax(best, Contrast::ratio(image.getPixelAt(x, y), background));
    return best;
}

// A named contrast measurement. The measure callback builds its own widget each time, so it reads
// whatever theme is loaded when it runs.
struct LabelCase
{
    const char* label;
    std::function<double()> measure;
};

// Builds a 120 × 86 pad with a name, a note and only step 0 on, lets setUp change its state, and
// measures the given area against the given background point. The pad is a bare component, never
// in a window.
double padLabel(std::function<void(DrumPad&)> setUp,
                std::function<juce::Rectangle<int>(DrumPad&)> area,
                juce::Point<int> backgroundPoint)
{
    DrumPad pad;
    pad.setSize(120, 86);
    pad.trackName = "Kick";
    pad.noteName = "C1 (36)";
    pad.stepMask = 0b1;
    setUp(pad);
    return peakContrast(pad, area(pad), backgroundPoint);
}

// The same for a 36 × 40 step button showing index 12, so its number label has digits to measure.
double stepLabel(std::function<void(StepButton&)> setUp,
                 std::function<juce::Rectangle<int>(StepButton&)> area,
                 juce::Point<int> backgroundPoint)
{
    StepButton button;
    button.setSize(36, 40);
    button.index = 12;
    setUp(button);
    return peakContrast(button, area(button), backgroundPoint);
}

// Each case pairs a widget state with a label area and a background point. The background point
// lies just beside the label, inside the same box or body, so the ratio measures the label against
// what surrounds it.
std::vector<LabelCase> labelCases()
{
    const auto plain = [](DrumPad&) {};
    const auto silenced = [](DrumPad& pad) { pad.isSilenced = true; };
    // A muted pad is also silenced, which matches how the pad is expected to look when muted, not
    // only flagged.
    const auto muted = [](DrumPad& pad) { pad.isMuted = pad.isSilenced = true; };
    const auto soloed = [](DrumPad& pad) { pad.isSoloed = true; };
    // Turns both top corner labels off, so the swing and random boxes show their off styling.
    const auto offCorners = [](DrumPad& pad) { pad.swingEnabled = pad.randomEnabled = false; };
    const auto mute = [](DrumPad& pad) { return pad.muteBox(); };
    const auto solo = [](DrumPad& pad) { return pad.soloBox(); };
    // With a step mask of only bit 0, dot 3 is an empty dot and dot 0 a filled one.
    const auto dot = [](DrumPad& pad) { return pad.stepDotArea(3); };
    // The rectangles for name and note are fixed design coordinates, kept clear of the corner
    // boxes and the dot row.
    const auto name = [](DrumPad&) { return juce::Rectangle<int>(28, 15, 64, 20); };
    const auto note = [](DrumPad&) { return juce::Rectangle<int>(30, 64, 60, 14); };
    const auto number = [](StepButton&) { return juce::Rectangle<int>(5, 5, 26, 30); };
    // The accent bar is a float rectangle; the smallest integer container takes in the edge pixels
    // it only partly covers.
    const auto bar = [](StepButton& b) { return b.accentBar().getSmallestIntegerContainer(); };
    const auto on = [](StepButton& b) { b.setToggleState(true, juce::dontSendNotification); };

    return {
        {"M off",
         [=] {
             return padLabel(plain, mute, {6, 71});
         }},
        {"S off",
         [=] {
             return padLabel(plain, solo, {96, 71});
         }},
        {"M on, muted pad",
         [=] {
             return padLabel(muted, mute, {6, 71});
         }},
        {"S off, muted pad",
         [=] {
             return padLabel(muted, solo, {96, 71});
         }},
        {"S on",
         [=] {
             return padLabel(soloed, solo, {96, 71});
         }},
        {"SW off",
         [=] {
             return padLabel(offCorners, [](DrumPad& p) { return p.swingBox(); }, {6, 15});
         }},
        {"RN off",
         [=] {
             return padLabel(offCorners, [](DrumPad& p) { return p.randomBox(); }, {96, 15});
         }},
        {"empty dot",
         [=] {
             return padLabel(plain, dot, {36, 47});
         }},
        {"empty dot, muted pad",
         [=] {
             return padLabel(muted, dot, {36, 47});
         }},
        {"on dot",
         [=] {
             return padLabel(plain, [](DrumPad& p) { return p.stepDotArea(0); }, {18, 47});
         }},
        {"name, silenced pad",
         [=] {
             return padLabel(silenced, name, {30, 25});
         }},
        {"note, silenced pad",
         [=] {
             return padLabel(silenced, note, {32, 71});
         }},
        {"step number out of range",
         [=] {
             return stepLabel([](StepButton& b) { b.isInRange = false; }, number, {3, 20});
         }},
        {"step number off",
         [=] {
             return stepLabel([](StepButton&) {}, number, {3, 20});
         }},
        {"step number on",
         [=] {
             return stepLabel(on, number, {3, 20});
         }},
        {"accent on an off step",
         [=] {
             return stepLabel([](StepButton& b) { b.isAccent = true; }, bar, {3, 7});
         }},
        {"accent on an on step",
         [=] {
             // Sets the toggle first and then marks the accent; the comma operator runs both calls
             // in that order.
             return stepLabel([on](StepButton& b) { on(b), b.isAccent = true; }, bar, {3, 7});
         }},
    };
}

// Runs every label case under every factory theme. When PLINKROW_SHOTS_DIR is set, the measured
// ratios are also printed as a table, whether or not they pass.
TEST_F(Legibility, EveryLabelReadsInEveryFactoryTheme)
{
    const bool printTable = std::getenv("PLINKROW_SHOTS_DIR") != nullptr;
    // Each theme replaces the shared colours before the cases run, so the cases have to be
    // measured inside this loop rather than ahead of it.
    for (const auto* theme : factoryThemes)
    {
        loadFactoryTheme(theme);
        for (const auto& c : labelCases())
        {
            const double contrast = c.measure();
            EXPECT_GE(contrast, Contrast::kMinimumRatio) << theme << ": " << c.label;
            if (printTable)
                std::cout << std::setw(14) << theme << "  " << std::setw(26) << c.label << "  "
                          << std::fixed << std::setprecision(2) << contrast << "\n";
        }
    }
}

// The accent bar must cover at least four times the 25 square units of a 5 × 5 dot, be at least 4
// units tall, and end by y = 10 so it stays above the step number.
TEST_F(Legibility, AccentBarIsMuchBiggerThanADot)
{
    StepButton button;
    button.setSize(36, 40);
    const auto bar = button.accentBar();
    constexpr float oldDotArea = 5.0f * 5.0f;
    EXPECT_GE(bar.getWidth() * bar.getHeight(), 4.0f * oldDotArea);
    EXPECT_GE(bar.getHeight(), 4.0f);
    EXPECT_LE(bar.getBottom(), 10.0f) << "clear of the number";
}

// nameWidth is the gap between the swing box's right edge and the random box's left edge, less 4
// units of margin. fitName keeps a name that fits at full height and otherwise shrinks the font.
// If even the minimum height is too wide, it elides the text at that height.
TEST_F(Legibility, NamesFitBetweenTheTopCornerLabels)
{
    DrumPad pad;
    pad.setSize(120, 86);
    const float room = pad.nameWidth();
    EXPECT_FLOAT_EQ(room, (float)(pad.randomBox().getX() - pad.swingBox().getRight()) - 4.0f);

    const auto shortName = DrumPad::fitName("KICK", room);
    EXPECT_EQ(shortName.text, "KICK");
    EXPECT_FLOAT_EQ(shortName.font.getHeight(), DrumPad::nameFontHeight) << "short names keep size";

    const auto longer = DrumPad::fitName("SNARE 2", room);
    const float fullWidth =
        PlinkrowFonts::bold(DrumPad::nameFontHeight).getStringWidthFloat("SNARE 2");
    // Whether "SNARE 2" overflows at full size depends on the font's metrics, so the shrinking
    // checks apply only when it does; fitting within the room is checked either way.
    if (fullWidth > room)
    {
        EXPECT_EQ(longer.text, "SNARE 2");
        EXPECT_LT(longer.font.getHeight(), DrumPad::nameFontHeight);
        EXPECT_GE(longer.font.getHeight(), DrumPad::minimumNameFontHeight);
    }
    EXPECT_LE(longer.font.getStringWidthFloat(longer.text), room);

    // Names that need shrinking, elision or both must all fit within the room and never drop below
    // the minimum height.
    for (const auto* name : {"BIG KICK 909", "A VERY LONG TRACK NAME INDEED", "WWWWWWWWWWWWWWWW"})
    {
        const auto fitted = DrumPad::fitName(name, room);
        EXPECT_LE(fitted.font.getStringWidthFloat(fitted.text), room) << name;
        EXPECT_GE(fitted.font.getHeight(), DrumPad::minimumNameFontHeight) << name;
    }
    // This name cannot fit even at the minimum height, so it is cut: it keeps its start and ends
    // with the elision mark that the test checks for.
    const auto elided = DrumPad::fitName("A VERY LONG TRACK NAME INDEED", room);
    EXPECT_FLOAT_EQ(elided.font.getHeight(), DrumPad::minimumNameFontHeight);
    EXPECT_TRUE(elided.text.startsWith("A VERY")) << elided.text;
    EXPECT_TRUE(elided.text.endsWith(juce::String::fromUTF8("\xe2\x80\xa6"))) << elided.text;

    // An empty name stays empty instead of gaining an elision mark.
    EXPECT_EQ(DrumPad::fitName("", room).text, "");
}

// Nothing of a long name may be drawn over the corner labels' columns at the name's height.
TEST_F(Legibility, ALongNameLeavesTheCornerLabelsClear)
{
    DrumPad pad;
    pad.setSize(120, 86);
    // Step dots and corner styling are switched off, so the only thing that changes between the
    // two renders is the drawn name.
    pad.showSteps = false;
    pad.swingEnabled = pad.randomEnabled = false;
    const auto withoutName = render(pad);
    pad.trackName = "Big Kick 909";
    const auto withName = render(pad);

    int changedInside = 0;
    // Rows 4 to 39 cover the name's height; any pixel that changes must lie strictly between the
    // two corner boxes.
    for (int y = 4; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
        {
            if (withoutName.getPixelAt(x, y) == withName.getPixelAt(x, y))
                continue;
            EXPECT_TRUE(x >= pad.swingBox().getRight() && x < pad.randomBox().getX())
                << "name ink at " << x << ", " << y;
            ++changedInside;
        }
    // Guards against a pass where no name was drawn and so no pixel changed.
    EXPECT_GT(changedInside, 50) << "the name is drawn";
}

// A repaint of part of a pad (the play dots) skips the labels it does not touch; what it draws
// must not change.
TEST_F(Legibility, APartialRepaintDrawsWhatAFullPaintDraws)
{
    DrumPad pad;
    pad.setSize(120, 86);
    pad.trackName = "Big Kick 909";
    pad.noteName = "C1 (36)";
    // Steps 0, 1 and 3 are on, step 2 is playing and the pad is silenced, so the dots and labels
    // painted here are ones that differ from a plain pad.
    pad.stepMask = 0b1011;
    pad.playStep = 2;
    pad.isSilenced = true;
    const auto full = render(pad);
    // The areas cover played, unplayed and last dots, the mute box, and thin strips across the
    // name and note lines, so both skipped and drawn regions are compared.
    const juce::Rectangle<int> areas[] = {pad.stepDotArea(0),  pad.stepDotArea(2),
                                          pad.stepDotArea(15), pad.muteBox(),
                                          {30, 22, 60, 6},     {40, 68, 40, 6}};
    for (const auto& area : areas)
    {
        const auto part = pad.createComponentSnapshot(area, true, 1.0f);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // A snapshot of a part rounds the body's edges a little differently.
                const auto a = part.getPixelAt(x, y);
                const auto b = full.getPixelAt(area.getX() + x, area.getY() + y);
                // The largest difference in any one channel, allowed up to 4 of 255 because of the
                // edge rounding noted above.
                const int difference = juce::jmax(
                    std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                    std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()));
                ASSERT_LE(difference, 4) << area.toString() << " at " << x << ", " << y;
            }
    }
}

TEST_F(Legibility, ConfirmationFollowsTheThemeWithItsIconInside)
{
    // The 808 theme is loaded before the editor opens, so the alert has to pick up those colours
    // from the editor's look-and-feel.
    loadFactoryTheme("808.xml");
    openEditor();
    // Pattern 0 is given steps before Clear is chosen, and a confirmation alert is then expected
    // to be showing.
    processor->patterns[0].steps[0].store(0x0f);
    editor->handlePatternMenuResult(PatternMenuId::clear, 0);
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(&alert->getLookAndFeel(), &editor->plinkrowLookAndFeel);

    const auto image = render(*alert);
    const int w = image.getWidth(), h = image.getHeight();
    // A point 12 pixels in from the top-right corner, well inside the body, must be the popup
    // background; the top-centre pixel must be the outline, which shows the box is framed.
    EXPECT_EQ(image.getPixelAt(w - 12, 12).getARGB(), Theme::PopupBackground.getARGB());
    EXPECT_EQ(image.getPixelAt(w / 2, 0).getARGB(),
              alert->findColour(juce::AlertWindow::outlineColourId).getARGB())
        << "framed";

    // The icon is drawn in the ink readableInk picks for the warning colour on the popup
    // background, so exact matches of that colour mark the icon's pixels.
    const auto iconInk = Contrast::readableInk(Theme::Warning, {Theme::PopupBackground});
    juce::Rectangle<int> iconPixels;
    // Grows a bounding box over the matching pixels in the left third of the alert, where the icon
    // sits. It starts from the first match because an empty rectangle's union would include the
    // origin.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 3; ++x)
            if (image.getPixelAt(x, y) == iconInk)
                iconPixels = iconPixels.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                  : iconPixels.getUnion({x, y, 1, 1});
    const auto expected = PlinkrowLookAndFeel::alertIconArea().getSmallestIntegerContainer();
    EXPECT_GE(iconPixels.getX(), 2) << "not cut off on the left";
    EXPECT_GE(iconPixels.getY(), 2) << "not cut off at the top";
    // Within 4 pixels of the designed icon area in both width and height means the triangle is
    // drawn whole, not clipped.
    EXPECT_NEAR(iconPixels.getWidth(), expected.getWidth(), 4) << "the whole triangle";
    EXPECT_NEAR(iconPixels.getHeight(), expected.getHeight(), 4);

    // After the editor goes, the alert still exists but must have been given back the default
    // look-and-feel, since the editor's own one no longer exists.
    closeEditor();
    EXPECT_NE(&alert->getLookAndFeel(), static_cast<juce::LookAndFeel*>(nullptr));
    EXPECT_EQ(&alert->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel())
        << "handed back when the window goes";
    ASSERT_TRUE(pressAlertButton("Cancel"));
}

//==============================================================================
// Pictures of the window for a person to look at: written only when PLINKROW_SHOTS_DIR names
// a folder.

void writePng(const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream appends to an existing file, so the old picture is deleted first to
    // make each run write a fresh PNG.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream(image, stream);
}

// Writes a window picture, an About picture and a confirmation picture for each factory theme at
// scales 1.0 and 1.5, named like "Dark-1.5-window.png".
TEST_F(Legibility, WindowPictures)
{
    const auto* folderName = std::getenv("PLINKROW_SHOTS_DIR");
    if (folderName == nullptr)
        GTEST_SKIP() << "set PLINKROW_SHOTS_DIR to write the pictures";
    const juce::File folder(folderName);
    ASSERT_TRUE(folder.createDirectory().wasOk());

    for (const auto* theme : factoryThemes)
        for (const double scale : {1.0, 1.5})
        {
            {
                // The settings object lives only inside this block, so it is gone before the
                // editor opens and reads the theme and scale.
                PlinkrowSettings settings;
                settings.setSelectedTheme(theme);
                settings.setUiScale(scale);
            }
            processor = std::make_unique<PlinkrowAudioProcessor>();
            processor->instanceConfig.padNames[0] = "Big Kick 909";
            processor->instanceConfig.padNames[5] = "Snare Rimshot";
            processor->tracks[1].muted.store(true);
            auto& pattern = processor->patterns[0];
            // Track t gets every fourth step starting at step t % 4; track 0 is then overwritten
            // with its own mask, and two tracks are given shorter lengths so that out-of-range
            // steps appear.
            for (int t = 0; t < 8; ++t)
                pattern.steps[(size_t)t].store(0x1111u << (t % 4));
            pattern.steps[0].store(0x9b5u);
            pattern.accents[0].store(0x0a3u); // steps 1, 2 (off), 6 and 8
            pattern.length[0].store(12);
            pattern.length[2].store(10);
            openEditor();
            // One tick lets the editor pick up the processor state before the first picture is
            // taken.
            tick();

            const auto stem = juce::File::createLegalFileName(
                juce::String(theme).upToFirstOccurrenceOf(".", false, false) + "-" +
                juce::String(scale, 1));
            writePng(render(*editor), folder.getChildFile(stem + "-window.png"));

            auto* about = editor->showAboutPopup();
            writePng(render(*editor), folder.getChildFile(stem + "-about.png"));
            // Closes the About popup the way its button would; the pumped messages finish the
            // removal before the next picture.
            about->closeButton.onClick();
            pumpMessages();

            editor->handlePatternMenuResult(PatternMenuId::clear, 0);
            if (auto* alert = currentAlert())
            {
                // The box as it stands over the window: centred on it.
                auto picture = render(*editor);
                const auto box = render(*alert);
                {
                    juce::Graphics g(picture);
                    g.drawImageAt(box, (picture.getWidth() - box.getWidth()) / 2,
                                  (picture.getHeight() - box.getHeight()) / 2);
                }
                writePng(picture, folder.getChildFile(stem + "-confirm.png"));
                pressAlertButton("Cancel");
            }
            closeEditor();
            // Each round builds a fresh processor, so no state carries over from the previous
            // theme or scale.
            processor.reset();
        }
}
} // namespace
