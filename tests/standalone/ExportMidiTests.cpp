// "Export MIDI..." in the standalone app's state menu: the menu item, and the file written for
// the selected pattern of the live state at the app's tempo.

#include "support/MenuInspection.h"
#include "support/MidiFileReading.h"
#include "support/TemporaryHome.h"

#include "engine/PatternRender.h"
#include "engine/PluginProcessor.h"
#include "standalone/StandaloneWindow.h"

#include <gtest/gtest.h>

namespace
{
using plinkrow::test::linesOf;
using plinkrow::test::readMidiFile;

// The starter groove plays 14 notes a bar (four kicks, two snares, eight closed hats).
constexpr int kStarterNotesPerBar = 14;

// Fixture for the export tests. `home` is declared before `window`, so the temporary home is set
// up before the window is built and is destroyed only after the window is gone.
class ExportMidi : public ::testing::Test
{
protected:
    ExportMidi() : window("Plinkrow", nullptr) {}

    // This is a reference dynamic_cast, so it throws std::bad_cast if the window holds some other
    // processor type; it never returns null.
    PlinkrowAudioProcessor& processor()
    {
        return dynamic_cast<PlinkrowAudioProcessor&>(window.getProcessor());
    }
    // Turns the temporary home's path into a juce::File so each test can place its export targets
    // inside it.
    juce::File homeFolder() const { return juce::File(home.path().string()); }

    plinkrow::test::TemporaryHome home;
    StandaloneWindow window;
};

TEST_F(ExportMidi, StateMenuOffersTheExportAfterSavingAndLoading)
{
    std::vector<std::string> shown;
    // Each menu line becomes its path plus a "(disabled)" marker where it applies. None of the
    // expected entries carries the marker, so the comparison checks both the order and that every
    // entry is enabled.
    for (const auto& line : linesOf(window.makeStateMenu()))
        shown.push_back(line.path + (line.enabled ? "" : " (disabled)"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Save current state...", "Load a saved state...",
                                               "-", "Export MIDI..."}));
    EXPECT_TRUE(window.getTransportBar().stateButton.getTooltip().contains("MIDI file"));
}

/** The alert boxes on the screen. */
std::vector<juce::AlertWindow*> openAlerts()
{
    // Walks every top-level desktop component and keeps only the alert windows.
    std::vector<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            alerts.push_back(alert);
    return alerts;
}

// A plain TEST rather than the fixture: the window sits in a unique_ptr so the test can destroy it
// partway through.
TEST(ExportMidiQuestion, AsksForTheBarsStartingAtFourAndGoesWithTheWindow)
{
    plinkrow::test::TemporaryHome home;
    auto window = std::make_unique<StandaloneWindow>("Plinkrow", nullptr);
    ASSERT_TRUE(openAlerts().empty());
    const auto menu = window->makeStateMenu();
    // Runs the item's action directly, as choosing it would, without showing the menu.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Export MIDI...")
            it.getItem().action();
    const auto alerts = openAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // Finds the question's combo box by the name "bars". A null result stops the test before
    // anything is dereferenced.
    auto* bars = alerts.front()->getComboBoxComponent("bars");
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->getText(), "4 bars");
    juce::StringArray choices;
    for (int i = 0; i < bars->getNumItems(); ++i)
        choices.add(bars->getItemText(i));
    EXPECT_EQ(choices.joinIntoString(", "), "1 bar, 2 bars, 4 bars, 8 bars, 16 bars");

    // Destroying the window must also close the alert it opened.
    window = nullptr;
    EXPECT_TRUE(openAlerts().empty());
    // The question's answer, delivered after the window went, does nothing.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

TEST_F(ExportMidi, WritesTheSelectedPatternForTheBarsAtTheAppsTempo)
{
    struct Case
    {
        int selectedPattern;
        int bars;
        double bpm;
        int noteOns;
    };
    // The second pattern has one kick a bar.
    processor().patterns[1].steps[0].store(1u);
    // With 14 starter notes a bar, pattern 0 gives 4 × 14 = 56 note-ons over 4 bars. It gives 14
    // over 1 bar at the non-integer tempo 87.5. Pattern 1, with its single kick a bar, gives 16
    // over 16 bars. Pattern 3 is left untouched and must still export, with 0 note-ons.
    for (const auto& c :
         {Case{0, 4, 120.0, 4 * kStarterNotesPerBar}, Case{0, 1, 87.5, kStarterNotesPerBar},
          Case{1, 16, 200.0, 16}, Case{3, 2, 120.0, 0}})
    {
        SCOPED_TRACE(::testing::Message()
                     << "pattern " << c.selectedPattern << ", " << c.bars << " bars at " << c.bpm);
        processor().selectedPattern.store(c.selectedPattern);
        window.setTempo(c.bpm);
        // Every case has a different bar count, so each one writes and reads its own file.
        const auto target = homeFolder().getChildFile("Export " + juce::String(c.bars) + ".mid");
        const auto written = window.exportMidiFile(target, c.bars);
        ASSERT_TRUE(written.wasOk()) << written.getErrorMessage();
        const auto summary = readMidiFile(target);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->noteOns, c.noteOns);
        EXPECT_NEAR(summary->bpm, c.bpm, 1e-3);
    }
}

TEST_F(ExportMidi, PlaysAtAFollowedSourcesTempoWhenItGivesOne)
{
    window.setTempo(100.0);
    auto& sync = window.getEngine().getSync();
    window.setSyncSource(SyncSource::MidiClock);
    // A followed tempo of 0 means no clock has been heard, so the export falls back to the app's
    // own tempo.
    sync.followedTempo.store(0.0);
    EXPECT_DOUBLE_EQ(window.getExportTempo(), 100.0) << "no clock heard yet";
    sync.followedTempo.store(132.0);
    EXPECT_DOUBLE_EQ(window.getExportTempo(), 132.0);

    const auto target = homeFolder().getChildFile("Followed.mid");
    ASSERT_TRUE(window.exportMidiFile(target, 1).wasOk());
    const auto summary = readMidiFile(target);
    ASSERT_TRUE(summary.has_value());
    EXPECT_NEAR(summary->bpm, 132.0, 1e-3);

    // Going back to the internal source brings back the app's tempo, even though followedTempo
    // still holds 132.
    window.setSyncSource(SyncSource::Internal);
    EXPECT_DOUBLE_EQ(window.getExportTempo(), 100.0);
}

TEST_F(ExportMidi, AFolderThatDoesNotExistFailsAndWritesNothing)
{
    const auto folder = homeFolder().getChildFile("No such folder");
    const auto target = folder.getChildFile("Pattern.mid");
    // The export must fail with a message that names the missing folder, and it must not create
    // that folder or the file.
    const auto written = window.exportMidiFile(target, PatternRenderRequest::kDefaultBars);
    EXPECT_TRUE(written.failed());
    EXPECT_TRUE(written.getErrorMessage().contains(folder.getFullPathName()))
        << written.getErrorMessage();
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(target.exists());
}
} // namespace
