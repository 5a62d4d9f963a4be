/*
 * Exercises the editor's custom widgets on their own. Pads, step buttons, pattern buttons and
 * knobs are sized and given synthetic mouse events through the fixture's mouseEventOn and buttons
 * helpers. Their std::function callbacks are recorded to check which gesture raises which
 * callback. A second group renders widgets to images and probes single pixels against theme
 * colours, or compares a whole render with a reference drawn the same way, to check what each
 * state flag paints. Widgets are built fresh for each case, so callbacks and flags never carry
 * from one case to the next.
 */
#include "support/EditorFixture.h"

#include "theme/PlinkrowFonts.h"

#include <map>

namespace
{
using namespace plinkrow::test;
namespace Theme = PlinkrowColours::Theme;
using juce::ModifierKeys;

// Adds nothing to EditorFixture beyond giving these tests their suite name.
class Widgets : public EditorFixture
{
};

/** Connects every pad callback to a recorder of its name. */
struct PadRecorder
{
    // Each callback pushes its own name, so a test sees both which callback fired and that no
    // other one did.
    explicit PadRecorder(DrumPad& pad)
    {
        pad.onSelect = [this] { calls.push_back("select"); };
        pad.onMuteToggle = [this] { calls.push_back("mute"); };
        pad.onExclusiveMute = [this] { calls.push_back("exclusiveMute"); };
        pad.onSoloToggle = [this] { calls.push_back("solo"); };
        pad.onExclusiveSolo = [this] { calls.push_back("exclusiveSolo"); };
        pad.onRightClick = [this] { calls.push_back("menu"); };
        pad.onSwingToggle = [this] { calls.push_back("swing"); };
        pad.onRandomToggle = [this] { calls.push_back("random"); };
    }
    std::vector<std::string> calls;
};

struct PadGesture
{
    // One mouse press on a pad: its position, its button and modifier flags, and the name of the
    // single callback it should raise.
    float x, y;
    int mods;
    const char* expected; // empty: no callback
};

TEST_F(Widgets, PadGesturesRaiseTheirCallbacks)
{
    // The cases probe the edges of each 22-pixel square: (25, 25) is still swing, (26, 26) falls
    // outside to select, and (3, 10) and (116, 10) lie just outside swing and random. A middle
    // press on M or S gives the exclusive action and does nothing elsewhere, a right press
    // anywhere opens the menu, and a press with no button does nothing.
    const int left = ModifierKeys::leftButtonModifier, middle = ModifierKeys::middleButtonModifier,
              right = ModifierKeys::rightButtonModifier, ctrl = ModifierKeys::ctrlModifier;
    // A pad of 120 x 86: SW (4, 4), RN (94, 4), M (4, 60), S (94, 60), each 22 x 22.
    const PadGesture cases[] = {
        {25, 25, left, "swing"},
        {26, 26, left, "select"},
        {4, 4, left, "swing"},
        {3, 10, left, "select"},
        {94, 4, left, "random"},
        {115, 25, left, "random"},
        {116, 10, left, "select"},
        {10, 70, left, "mute"},
        {10, 70, left | ctrl, "exclusiveMute"},
        {100, 70, left, "solo"},
        {100, 70, left | ctrl, "exclusiveSolo"},
        {60, 43, left, "select"},
        {60, 43, middle, ""},
        {10, 70, middle, "exclusiveMute"},
        {100, 70, middle, "exclusiveSolo"},
        {10, 10, middle, ""},
        {60, 43, right, "menu"},
        {10, 70, right, "menu"},
        {60, 43, 0, ""},
    };
    for (const auto& c : cases)
    {
        // A fresh pad for each case, so recorded calls and callbacks never carry over.
        DrumPad pad;
        pad.setSize(120, 86);
        PadRecorder recorder(pad);
        pad.mouseDown(mouseEventOn(pad, {c.x, c.y}, buttons(c.mods)));
        // An empty expected string, tested by its first character, means no callback may fire.
        const std::vector<std::string> expected =
            *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
        EXPECT_EQ(recorder.calls, expected) << "at (" << c.x << ", " << c.y << ") mods " << c.mods;
    }
}

TEST_F(Widgets, EmptyCallbacksAreNotCalled)
{
    // Each widget gets an event with none of its callbacks assigned. Reaching SUCCEED shows that
    // every widget skipped its unset callbacks.
    DrumPad pad;
    pad.setSize(120, 86);
    pad.mouseDown(mouseEventOn(pad, {60, 43}, buttons(ModifierKeys::leftButtonModifier)));
    StepButton step;
    step.setSize(36, 40);
    step.mouseDown(mouseEventOn(step, {5, 5}, buttons(ModifierKeys::leftButtonModifier)));
    PatternButton pattern;
    pattern.mouseUp(mouseEventOn(pattern, {5, 5}, buttons(ModifierKeys::rightButtonModifier)));
    SUCCEED();
}

TEST_F(Widgets, StepButtonGestures)
{
    // Left and right presses raise onStepPressed with the side. A middle press sets the last step,
    // with or without Ctrl. Ctrl with the right button opens the menu instead of pressing.
    const struct
    {
        int mods;
        const char* expected;
    } cases[] = {
        {ModifierKeys::leftButtonModifier, "pressed 6 left"},
        {ModifierKeys::rightButtonModifier, "pressed 6 right"},
        {ModifierKeys::middleButtonModifier, "last 6"},
        {ModifierKeys::rightButtonModifier | ModifierKeys::ctrlModifier, "menu 6"},
        {ModifierKeys::middleButtonModifier | ModifierKeys::ctrlModifier, "last 6"},
    };
    for (const auto& c : cases)
    {
        StepButton button;
        button.setSize(36, 40);
        button.index = 6;
        std::vector<std::string> calls;
        button.onStepPressed = [&](int s, bool right)
        { calls.push_back("pressed " + std::to_string(s) + (right ? " right" : " left")); };
        button.onSetLastStep = [&](int s) { calls.push_back("last " + std::to_string(s)); };
        button.onRightClick = [&](int s) { calls.push_back("menu " + std::to_string(s)); };
        button.onStepReleased = [&] { calls.push_back("released"); };
        button.onStepDragged = [&](const juce::MouseEvent&) { calls.push_back("dragged"); };

        // Every press is followed by a drag and a release, which must report dragged and released
        // whatever the press did.
        button.mouseDown(mouseEventOn(button, {10, 10}, buttons(c.mods)));
        button.mouseDrag(mouseEventOn(button, {50, 10}, buttons(c.mods)));
        button.mouseUp(mouseEventOn(button, {50, 10}, buttons(c.mods)));
        EXPECT_EQ(calls, (std::vector<std::string>{c.expected, "dragged", "released"}))
            << c.expected;
        EXPECT_FALSE(button.getToggleState()) << "never toggles itself";
    }
}

TEST_F(Widgets, PatternButtonActsOnRelease)
{
    PatternButton button;
    button.setSize(48, 32);
    button.index = 4;
    std::vector<std::string> calls;
    button.onClick = [&](int p) { calls.push_back("click " + std::to_string(p)); };
    button.onRightClick = [&](int p) { calls.push_back("menu " + std::to_string(p)); };

    // Only releases act. A right release far outside the 48 x 32 bounds, at (200, 90), still opens
    // the menu, a left release clicks, and a middle release does nothing.
    button.mouseDown(mouseEventOn(button, {5, 5}, buttons(ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE(calls.empty()) << "a press does nothing";
    button.mouseUp(mouseEventOn(button, {200, 90}, buttons(ModifierKeys::rightButtonModifier)));
    button.mouseUp(mouseEventOn(button, {5, 5}, buttons(ModifierKeys::leftButtonModifier)));
    button.mouseUp(mouseEventOn(button, {5, 5}, buttons(ModifierKeys::middleButtonModifier)));
    EXPECT_EQ(calls, (std::vector<std::string>{"menu 4", "click 4"}));
}

TEST_F(Widgets, RightClickOnAKnobOpensOnlyTheLearnMenu)
{
    MidiLearnSlider knob;
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange(0.0, 100.0, 1.0);
    knob.setValue(40.0);
    knob.setPopupMenuEnabled(true); // even with the slider's own menu on
    knob.setSize(60, 60);
    int menus = 0;
    knob.onRightClick = [&] { ++menus; };

    // The right press goes only to onRightClick. The upward drag must leave the value at 40, and
    // no slider popup may open, even with the slider's own menu enabled.
    const auto right = buttons(ModifierKeys::rightButtonModifier);
    knob.mouseDown(mouseEventOn(knob, {30, 30}, right));
    knob.mouseDrag(mouseEventOn(knob, {30, 0}, right));
    knob.mouseUp(mouseEventOn(knob, {30, 0}, right));
    EXPECT_EQ(menus, 1);
    EXPECT_DOUBLE_EQ(knob.getValue(), 40.0) << "no drag started";
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "no slider menu was opened";
}

//==============================================================================
// Painting, checked by probing rendered pixels.

TEST_F(Widgets, SelectedPadShowsItsOutlineInSelected)
{
    // Theme::Selected is set to a known colour so the outline pixel at (60, 2) can be matched
    // exactly. With isSelected off, the same pixel must differ.
    Theme::Selected = juce::Colour(0xFFEE8C24);
    DrumPad pad;
    pad.setSize(120, 86);
    pad.isSelected = true;
    auto image = render(pad);
    EXPECT_EQ(image.getPixelAt(60, 2).getARGB(), 0xFFEE8C24u);

    pad.isSelected = false;
    image = render(pad);
    EXPECT_NE(image.getPixelAt(60, 2).getARGB(), 0xFFEE8C24u);
}

TEST_F(Widgets, PadBaseColourShowsFlashAndSilence)
{
    DrumPad pad;
    pad.setSize(120, 86);
    // With showSteps off, the step dots cannot cover the probed pixel at (10, 43), which is
    // half-way down the 86-pixel pad.
    pad.showSteps = false;
    auto middleLeft = [&] { return render(pad).getPixelAt(10, 43); };

    const auto normal = middleLeft();
    pad.isSilenced = true;
    const auto silenced = middleLeft();
    // isSilenced stays set when isFlashing is turned on, so this check shows the flash colour wins
    // over silence.
    pad.isFlashing = true;
    const auto flashing = middleLeft();
    // The gradient passes the base colour half-way down the pad.
    EXPECT_NEAR(normal.getRed(), Theme::ControlSurface.getRed(), 6);
    EXPECT_NEAR(silenced.getRed(), Theme::Button.getRed(), 6);
    EXPECT_NEAR(flashing.getGreen(), Theme::Active.getGreen(), 8);
}

TEST_F(Widgets, PadStepDotsFollowMaskLengthAndPlayhead)
{
    DrumPad pad;
    pad.setSize(120, 86);
    pad.stepMask = 0b101;
    pad.trackLength = 12;
    pad.playStep = 1;
    const auto image = render(pad);
    // Dots start at x 13 and are 6 pixels apart in a row at y 45, and the probe reads 2 pixels
    // into each. Mask 0b101 sets steps 0 and 2. With length 12 and the playhead on step 1, dot 0
    // is on, dot 1 has the play colour, dot 3 is empty and dot 13 lies beyond the length.
    auto dot = [&](int i) { return image.getPixelAt(13 + 6 * i + 2, 45 + 2).getARGB(); };
    EXPECT_EQ(dot(0), Theme::Active.getARGB());
    EXPECT_EQ(dot(1), pad.playDotColour().getARGB())
        << "the play colour, darkened or lightened only as far as it needs to read";
    EXPECT_EQ(dot(3), pad.emptyDotColour().getARGB());
    EXPECT_NE(dot(3), Theme::Button.getARGB()) << "an empty dot is lifted off the body to read";
    EXPECT_EQ(dot(13), Theme::Background.darker(0.2f).getARGB()) << "beyond the length";

    // With showSteps off the dots are not drawn, so the first dot's pixel no longer shows the on
    // colour.
    pad.showSteps = false;
    EXPECT_NE(render(pad).getPixelAt(13 + 2, 47).getARGB(), Theme::Active.getARGB());
}

TEST_F(Widgets, OutOfRangeStepShowsOnlyItsNumberOnDarkenedBackground)
{
    // Step 11 has every flag set except isInRange. So the accent spot, the playhead bar and the
    // body all read as the darkened background, and in range the same pixels show the accent and
    // playback colours.
    StepButton button;
    button.setSize(36, 40);
    button.index = 11;
    button.setToggleState(true, juce::dontSendNotification);
    button.isAccent = true;
    button.isPlayhead = true;
    button.isInRange = false;
    const auto image = render(button);
    const auto dark = Theme::Background.darker(0.2f).getARGB();
    EXPECT_EQ(image.getPixelAt(28, 7).getARGB(), dark) << "no accent dot";
    EXPECT_EQ(image.getPixelAt(18, 35).getARGB(), dark) << "no playhead bar";
    EXPECT_EQ(image.getPixelAt(3, 20).getARGB(), dark) << "not the on colour";

    button.isInRange = true;
    const auto inRange = render(button);
    EXPECT_EQ(inRange.getPixelAt(28, 7).getARGB(), button.accentColour().getARGB()) << "accent bar";
    EXPECT_EQ(inRange.getPixelAt(18, 35).getARGB(), Theme::PlaybackIndicator.getARGB());
}

/** The same box and font the pattern button uses, with some text, for comparing renders. */
juce::Image renderPatternLabel(const juce::String& text, juce::Colour background, juce::Colour ink)
{
    // Draws a rounded box inset by one pixel with radius 3 on a transparent 48 x 32 ARGB image,
    // then centred bold 14-point text over it.
    juce::Image image(juce::Image::ARGB, 48, 32, true);
    juce::Graphics g(image);
    g.setColour(background);
    g.fillRoundedRectangle(1.0f, 1.0f, 46.0f, 30.0f, 3.0f);
    g.setColour(ink);
    g.setFont(PlinkrowFonts::bold(14.0f));
    g.drawText(text, 0, 0, 48, 32, juce::Justification::centred, true);
    return image;
}

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    // Compares pixel by pixel with a's size bounding the loop, so it is used only on images of
    // equal size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST_F(Widgets, PatternButtonsReadTwoDigits)
{
    // Indices count from zero and labels from one with two digits: index 8 shows 09 and not 9, and
    // index 9 shows 10 and not 010. The wrong text is also rendered to show the comparison can
    // fail.
    for (const auto& [index, text, wrong] : {std::tuple{8, "09", "9"}, std::tuple{9, "10", "010"}})
    {
        PatternButton button;
        button.setSize(48, 32);
        button.index = index;
        const auto image = render(button);
        EXPECT_TRUE(sameImage(image, renderPatternLabel(text, Theme::Button, Theme::LightText)))
            << text;
        EXPECT_FALSE(sameImage(image, renderPatternLabel(wrong, Theme::Button, Theme::LightText)))
            << wrong;
    }
}

TEST_F(Widgets, PatternButtonMarksSelectedPlayingQueuedAndSteps)
{
    PatternButton button;
    button.setSize(48, 32);
    // All four flags are set at once, and each probe hits a different part: the playing bar at
    // bottom centre, the queued outline at top centre, the steps dot in dark text at lower left,
    // and a point of the selected base.
    button.isSelected = true;
    button.isPlaying = true;
    button.isQueued = true;
    button.hasSteps = true;
    const auto image = render(button);
    EXPECT_EQ(image.getPixelAt(24, 28).getARGB(), Theme::PlaybackIndicator.getARGB())
        << "playing bar";
    EXPECT_EQ(image.getPixelAt(24, 2).getARGB(), Theme::PlaybackIndicator.getARGB())
        << "queued outline";
    EXPECT_EQ(image.getPixelAt(7, 25).getARGB(), Theme::DarkText.getARGB())
        << "steps dot when selected";
    EXPECT_EQ(image.getPixelAt(40, 8).getARGB(), Theme::Active.getARGB()) << "selected base";
}
} // namespace
