// Dragging a pattern out of the window as a MIDI file: the pattern button's drag gesture, and
// the file the window writes for the dragged pattern.

#include "support/EditorFixture.h"
#include "support/MidiFileReading.h"
#include "support/ScriptedPlayHead.h"

#include "engine/PatternRender.h"

#include <gtest/gtest.h>

namespace
{
using plinkrow::test::buttons;
using plinkrow::test::readMidiFile;

/** A press at one point, a drag to another and the release there, as the framework reports
    them. */
struct Gesture
{
    const char* name;
    juce::Point<float> dragTo;
    int buttonFlag;
    bool dragsOut;
    // Whether this gesture should report onDragOut, onClick and onRightClick; each expected
    // outcome is checked once per press, so twice in the test.
    bool clicks;
    bool rightClicks;
};

// Lets googletest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const Gesture& gesture, std::ostream* os)
{
    *os << gesture.name;
}

// Builds a single-click event from the main mouse source with the button as both event and
// originating component, so positions are in the button's own coordinates; the last argument marks
// the mouse as dragged whenever the position differs from the press point.
juce::MouseEvent eventAt(PatternButton& button, juce::Point<float> downAt, juce::Point<float> at,
                         int buttonFlag)
{
    // One timestamp serves as both event time and press time, so no event reports time held.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            buttons(buttonFlag), juce::MouseInputSource::defaultPressure, 0.0f,
                            0.0f, 0.0f, 0.0f, &button, &button, now, downAt, now, 1, at != downAt);
}

class PatternButtonGesture : public ::testing::TestWithParam<Gesture>
{
};

TEST_P(PatternButtonGesture, DragsOutOnlyBeyondTheDistanceAndNeverAlsoClicks)
{
    const auto& gesture = GetParam();
    PatternButton button;
    button.index = 6;
    button.setSize(40, 30);
    std::vector<int> dragged, clicked, rightClicked;
    // Each callback records the pattern index it reports, so a wrong index or an extra call shows
    // up in the vectors, not just a missing call.
    button.onDragOut = [&](int pattern) { dragged.push_back(pattern); };
    button.onClick = [&](int pattern) { clicked.push_back(pattern); };
    button.onRightClick = [&](int pattern) { rightClicked.push_back(pattern); };

    // (20, 15) is the centre of the 40 by 30 button, so the 40-pixel moves in the up and
    // right-button cases end 25 pixels beyond its edge.
    const juce::Point<float> downAt{20.0f, 15.0f};
    // dragTo is an offset, so to is the absolute end point; the first drag below stops halfway
    // between the press and it.
    const auto to = downAt + gesture.dragTo;
    // Twice, so that a press after a drag starts afresh.
    for (int press = 0; press < 2; ++press)
    {
        // Every event carries the same press point, since the framework reports it for the whole
        // gesture.
        button.mouseDown(eventAt(button, downAt, downAt, gesture.buttonFlag));
        // Several moves past the distance still report the drag once.
        button.mouseDrag(eventAt(button, downAt, (downAt + to) / 2.0f, gesture.buttonFlag));
        button.mouseDrag(eventAt(button, downAt, to, gesture.buttonFlag));
        // A repeated drag to the same end point: a second report of the drag here would leave
        // three or four entries in dragged.
        button.mouseDrag(eventAt(button, downAt, to, gesture.buttonFlag));
        // The expectations count what the whole press, drag and release sequence reported,
        // whichever of these events fired the callback.
        button.mouseUp(eventAt(button, downAt, to, gesture.buttonFlag));
    }

    // Expected vector for the two presses: {6, 6} when the outcome should happen, empty when it
    // should not.
    const auto twice = [](bool happens) {
        return happens ? std::vector<int>{6, 6} : std::vector<int>{};
    };
    EXPECT_EQ(dragged, twice(gesture.dragsOut));
    EXPECT_EQ(clicked, twice(gesture.clicks));
    EXPECT_EQ(rightClicked, twice(gesture.rightClicks));
}

// WobbleWithinTheDistance moves exactly this far and must still click, while one pixel more must
// drag out, so only a move strictly beyond the distance starts a drag.
constexpr float kDistance = (float)PatternButton::kDragOutDistance;
constexpr int kLeft = juce::ModifierKeys::leftButtonModifier;
// The right-button case drags 40 pixels down, out of the button, and still expects only the
// right-click, never a drag-out.
constexpr int kRight = juce::ModifierKeys::rightButtonModifier;

// The lambda names each instantiated case after its Gesture name.
INSTANTIATE_TEST_SUITE_P(
    PatternDrag, PatternButtonGesture,
    ::testing::Values(
        Gesture{"ClickInPlace", {0.0f, 0.0f}, kLeft, false, true, false},
        Gesture{"WobbleWithinTheDistance", {kDistance, 0.0f}, kLeft, false, true, false},
        Gesture{"DragRightBeyondTheDistance", {kDistance + 1.0f, 0.0f}, kLeft, true, false, false},
        Gesture{"DragUpAndOutOfTheButton", {0.0f, -40.0f}, kLeft, true, false, false},
        Gesture{"RightButtonDragOpensTheMenu", {0.0f, 40.0f}, kRight, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
class PatternDragFile : public plinkrow::test::EditorFixture
{
protected:
    // The first test expects drag files under this cache folder in the fixture's home, so the
    // variable must be set before any test body runs.
    PatternDragFile() : cacheFolder(juce::File(home.path().string()).getChildFile("cache")) {}

    // Held for the fixture's lifetime; the loop in the first test still overwrites XDG_CACHE_HOME
    // directly with setenv.
    plinkrow::test::CacheFolderVariable cacheFolder;
};

TEST_F(PatternDragFile, IsNamedForThePatternInTheUsersOwnCacheFolder)
{
    // Index 2 gives Pattern 3: file names count patterns from one.
    const auto file = PlinkrowAudioProcessorEditor::patternDragFile(2);
    EXPECT_EQ(file.getFileName(), "Plinkrow Pattern 3.mid");
    EXPECT_EQ(file.getParentDirectory().getFullPathName().toStdString(),
              (home.path() / "cache" / "Plinkrow" / "Dragged MIDI").string());

    // Without XDG_CACHE_HOME (or with a relative one, which the XDG rules ignore): ~/.cache.
    for (const char* value : {"", "relative/cache"})
    {
        // The third argument 1 overwrites the value the fixture set; both the empty and the
        // relative value must fall back to .cache under the fixture's home.
        setenv("XDG_CACHE_HOME", value, 1);
        EXPECT_EQ(PlinkrowAudioProcessorEditor::patternDragFile(0)
                      .getParentDirectory()
                      .getFullPathName()
                      .toStdString(),
                  (home.path() / ".cache" / "Plinkrow" / "Dragged MIDI").string())
            << "XDG_CACHE_HOME='" << value << "'";
    }
}

// The starter groove plays 14 notes a bar (four kicks, two snares, eight closed hats).
constexpr int kStarterNotesPerBar = 14;

TEST_F(PatternDragFile, HoldsTheDraggedPatternsNotesForFourBarsAtTheDefaultTempo)
{
    auto& editor = openEditor();
    // Pattern 3 has one kick a bar; the selected pattern stays the first, which has the groove.
    processor->patterns[2].steps[0].store(1u);
    // A pattern index and the note-ons expected in its drag file.
    struct Case
    {
        int pattern;
        int noteOns;
    };
    // Pattern 0 holds the starter groove, 14 notes a bar times kDefaultBars; pattern 2 has one
    // kick a bar, so kDefaultBars; pattern 5 has no steps and still gives a readable file with no
    // notes.
    for (const auto& c : {Case{0, kStarterNotesPerBar * PatternRenderRequest::kDefaultBars},
                          Case{2, PatternRenderRequest::kDefaultBars}, Case{5, 0}})
    {
        SCOPED_TRACE(c.pattern);
        // Writing for a pattern other than the selected one renders that pattern; the check after
        // the loop shows the selection stays on pattern 0.
        const auto written = editor.writePatternDragFile(c.pattern);
        ASSERT_TRUE(written.wasOk()) << written.getErrorMessage();
        const auto summary = readMidiFile(PlinkrowAudioProcessorEditor::patternDragFile(c.pattern));
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->noteOns, c.noteOns);
        EXPECT_EQ(summary->tracks, 2);
        // No host tempo has been reported, so the file carries kDefaultBpm.
        EXPECT_NEAR(summary->bpm, PatternRenderRequest::kDefaultBpm, 1e-6);
    }
    EXPECT_EQ(processor->selectedPattern.load(), 0);
}

TEST_F(PatternDragFile, PlaysAtTheTempoTheHostReportedLast)
{
    auto& editor = openEditor();
    // One processBlock with a stopped play head reporting 93 bpm; the play head is removed before
    // writing, so the file's tempo shows the last reported value is remembered even when the host
    // is not playing.
    plinkrow::test::ScriptedPlayHead playHead;
    playHead.playing = false;
    playHead.bpm = 93.0;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> audio(2, 256);
    juce::MidiBuffer midi;
    processor->processBlock(audio, midi);
    processor->setPlayHead(nullptr);

    ASSERT_TRUE(editor.writePatternDragFile(0).wasOk());
    const auto summary = readMidiFile(PlinkrowAudioProcessorEditor::patternDragFile(0));
    ASSERT_TRUE(summary.has_value());
    EXPECT_NEAR(summary->bpm, 93.0, 1e-3);
}

TEST_F(PatternDragFile, ADragAgainReplacesTheFileWithTheCurrentPattern)
{
    auto& editor = openEditor();
    ASSERT_TRUE(editor.writePatternDragFile(0).wasOk());
    // Tracks 0 and 1 are emptied and track 2 keeps a single step, so the rewritten file must hold
    // kDefaultBars note-ons rather than the groove written first.
    processor->patterns[0].steps[0].store(0);
    processor->patterns[0].steps[1].store(0);
    processor->patterns[0].steps[2].store(1u);
    ASSERT_TRUE(editor.writePatternDragFile(0).wasOk());
    const auto summary = readMidiFile(PlinkrowAudioProcessorEditor::patternDragFile(0));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->noteOns, PatternRenderRequest::kDefaultBars);
}

TEST_F(PatternDragFile, AFolderThatCannotBeMadeIsTold)
{
    auto& editor = openEditor();
    // A file where the folder should be.
    const auto folder = PlinkrowAudioProcessorEditor::patternDragFile(0).getParentDirectory();
    // Makes the parent folder, then writes a plain file where the Dragged MIDI folder should be,
    // so creating that folder fails.
    ASSERT_TRUE(folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(folder.replaceWithText("not a folder"));
    const auto written = editor.writePatternDragFile(0);
    EXPECT_TRUE(written.failed());
    // The error message must name the folder that could not be made.
    EXPECT_TRUE(written.getErrorMessage().contains(folder.getFullPathName()))
        << written.getErrorMessage();
}

TEST_F(PatternDragFile, PatternTooltipsTellOfTheDrag)
{
    auto& editor = openEditor();
    for (auto& button : editor.patternButtons)
        EXPECT_TRUE(button.getTooltip().containsIgnoreCase("drag out as a MIDI file"))
            << button.getTooltip();
}
} // namespace
