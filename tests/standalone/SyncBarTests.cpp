// The transport bar's sync menu and what the bar shows while following a studio's transport:
// the menu's items and ticks, the settings that keep the choices, the controls a followed
// source drives, and the status when the source is lost.

#include "support/AppSettings.h"
#include "support/MenuInspection.h"
#include "support/TemporaryHome.h"

#include "standalone/StandaloneWindow.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
using plinkrow::test::lineAt;
using plinkrow::test::linesOf;
using plinkrow::test::MenuLine;

// The exact item texts of the sync menu. The three source names are also the values stored under
// "sync" and the tail of the sync button's text, so each test below compares against these same
// strings.
const std::string kInternal{"Internal"};
const std::string kJackTransport{"JACK transport"};
const std::string kMidiClock{"MIDI clock"};
const std::string kTimebaseMaster{"Be JACK timebase master"};
const std::string kSendClock{"Send clock"};

/** Runs the action of the menu item with this text, as choosing it would. */
bool choose(const juce::PopupMenu& menu, const std::string& text)
{
    // Walks the menu's items in order and runs the first one whose text matches and that is both
    // enabled and has an action. A disabled item therefore returns false without running, which is
    // how the tests show that an item cannot be chosen.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text.toStdString() == text && item.isEnabled && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

/** The menu's lines as a user sees them, without the ids the framework gives action items. */
std::vector<MenuLine> shownLines(const juce::PopupMenu& menu)
{
    // Every id is zeroed so that the expected lines can be written with id 0, whatever ids the
    // framework handed out.
    auto lines = linesOf(menu);
    for (auto& line : lines)
        line.id = 0;
    return lines;
}

class SyncBar : public ::testing::Test
{
protected:
    // Each test starts with settings read from the fixture's own home.
    SyncBar() { settings = makeSettings(); }

    std::unique_ptr<juce::PropertiesFile> makeSettings() const
    {
        return plinkrow::test::makeAppSettings(home);
    }

    /** Keeps the settings written so far and reads them back, as a restart does. */
    void restart()
    {
        // The window is destroyed before its settings object is saved and replaced, because the
        // window holds a raw pointer to that object. The new window then reads only what was
        // written to disk.
        window = nullptr;
        settings->saveIfNeeded();
        settings = makeSettings();
        window = std::make_unique<StandaloneWindow>("Plinkrow", settings.get());
    }

    StandaloneWindow& open()
    {
        // Replaces any window already open. The returned reference stays valid only until the next
        // open() or restart().
        window = std::make_unique<StandaloneWindow>("Plinkrow", settings.get());
        return *window;
    }

    /** Sets what the audio thread would report, when no audio path runs to overwrite it. */
    bool canReportByHand() const { return !window->isUsingJack() && !window->isUsingDevice(); }

    // Writes the values the audio thread would publish. refresh() then makes the window take them
    // up before the test looks at the bar.
    void report(bool playing, double tempo, SyncLoss loss)
    {
        auto& sync = window->getEngine().getSync();
        sync.followedPlaying.store(playing);
        sync.followedTempo.store(tempo);
        sync.loss.store(loss);
        window->refresh();
    }

    TransportBar& bar() { return window->getTransportBar(); }
    SyncSettings& sync() { return window->getEngine().getSync(); }

    // The declaration order matters: the window is destroyed before the settings it points into,
    // and both are destroyed before the home that holds the settings file.
    plinkrow::test::TemporaryHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneWindow> window;
};

TEST_F(SyncBar, MenuTicksTheSourceAndTheChoicesItHolds)
{
    auto& app = open();
    const bool jack = app.isUsingJack();
    using Lines = std::vector<MenuLine>;
    // Each line reads as text, id, enabled and ticked. By default only Internal is ticked. The
    // separator shows as "-". The timebase-master item is enabled only when the window runs on
    // JACK.
    EXPECT_EQ(shownLines(app.makeSyncMenu()), (Lines{{kInternal, 0, true, true},
                                                     {kJackTransport, 0, true, false},
                                                     {kMidiClock, 0, true, false},
                                                     {"-", 0, true, false},
                                                     {kTimebaseMaster, 0, jack, false},
                                                     {kSendClock, 0, true, false}}))
        << "Internal, no timebase master and no clock by default";

    struct Case
    {
        SyncSource source;
        bool master;
        bool sendClock;
        // Refers to one of the file-level name constants, which outlive the loop.
        const std::string& ticked;
    };
    // Each source is paired with a different mix of the two toggles, so each tick is shown to
    // follow its own setting and not the source. The last case returns to Internal with both
    // toggles on.
    for (const auto& c : {Case{SyncSource::JackTransport, true, false, kJackTransport},
                          Case{SyncSource::MidiClock, false, true, kMidiClock},
                          Case{SyncSource::Internal, true, true, kInternal}})
    {
        app.setSyncSource(c.source);
        app.setJackTimebaseMaster(c.master);
        app.setSendClock(c.sendClock);
        const auto menu = app.makeSyncMenu();
        for (const auto& name : {kInternal, kJackTransport, kMidiClock})
            EXPECT_EQ(lineAt(menu, name).ticked, name == c.ticked) << name << " with " << c.ticked;
        const auto master = lineAt(menu, kTimebaseMaster);
        EXPECT_EQ(master.ticked, c.master) << c.ticked;
        // The master item is enabled only under JACK with Internal chosen. For example, in the
        // JackTransport case it is ticked but disabled.
        EXPECT_EQ(master.enabled, jack && c.source == SyncSource::Internal)
            << "the timebase master is Internal's, under JACK only; with " << c.ticked;
        EXPECT_EQ(lineAt(menu, kSendClock).ticked, c.sendClock) << c.ticked;
        // The button reads "Sync: " followed by the chosen source's item text, for example "Sync:
        // MIDI clock".
        EXPECT_EQ(bar().syncButton.getButtonText(), "Sync: " + juce::String(c.ticked));
    }
}

TEST_F(SyncBar, ChoosingItemsSetsTheEngineAndTheSettings)
{
    auto& app = open();
    // A new menu is built for each choice, as a user reopening it would. The source is stored in
    // the settings under its item text.
    ASSERT_TRUE(choose(app.makeSyncMenu(), kMidiClock));
    EXPECT_EQ(sync().source.load(), SyncSource::MidiClock);
    EXPECT_EQ(settings->getValue("sync"), "MIDI clock");

    ASSERT_TRUE(choose(app.makeSyncMenu(), kSendClock));
    EXPECT_TRUE(sync().sendClock.load());
    EXPECT_TRUE(settings->getBoolValue("sendClock", false));
    // Choosing the toggle again on a newly built menu flips it back, both in the engine and in the
    // settings.
    ASSERT_TRUE(choose(app.makeSyncMenu(), kSendClock));
    EXPECT_FALSE(sync().sendClock.load()) << "a second choice turns it off";
    EXPECT_FALSE(settings->getBoolValue("sendClock", true));

    ASSERT_TRUE(choose(app.makeSyncMenu(), kJackTransport));
    EXPECT_EQ(sync().source.load(), SyncSource::JackTransport);
    EXPECT_EQ(settings->getValue("sync"), "JACK transport");

    // While JACK transport is followed, the master item is disabled, so choose() finds no item to
    // run and nothing changes.
    EXPECT_FALSE(choose(app.makeSyncMenu(), kTimebaseMaster))
        << "disabled while another source is followed";
    ASSERT_TRUE(choose(app.makeSyncMenu(), kInternal));
    EXPECT_EQ(sync().source.load(), SyncSource::Internal);
    EXPECT_EQ(settings->getValue("sync"), "Internal");

    // The setter is called directly because the menu item is enabled only when JACK runs. This
    // checks that the choice reaches the engine and the settings either way.
    app.setJackTimebaseMaster(true);
    EXPECT_TRUE(sync().jackTimebaseMaster.load());
    EXPECT_TRUE(settings->getBoolValue("jackTimebaseMaster", false));
}

TEST_F(SyncBar, ChangingTheSourceStopsTheOwnTransport)
{
    auto& app = open();
    app.togglePlay();
    ASSERT_TRUE(app.getTransport().isPlaying());
    // Switching to a followed source stops the app's own transport.
    app.setSyncSource(SyncSource::MidiClock);
    EXPECT_FALSE(app.getTransport().isPlaying());

    // Back on Internal, togglePlay() starts the own transport again.
    app.setSyncSource(SyncSource::Internal);
    app.togglePlay();
    EXPECT_TRUE(app.getTransport().isPlaying()) << "Internal plays on its own again";
}

TEST_F(SyncBar, ChoicesAreRestoredAtStart)
{
    {
        auto& app = open();
        app.setSyncSource(SyncSource::JackTransport);
        app.setJackTimebaseMaster(true);
        app.setSendClock(true);
    }
    restart();
    EXPECT_EQ(sync().source.load(), SyncSource::JackTransport);
    EXPECT_TRUE(sync().jackTimebaseMaster.load());
    EXPECT_TRUE(sync().sendClock.load());
    EXPECT_EQ(bar().syncButton.getButtonText(), "Sync: JACK transport");

    // An unknown name written straight into the settings is saved and read back by restart(), and
    // the window falls back to Internal.
    settings->setValue("sync", "a source from a newer version");
    restart();
    EXPECT_EQ(sync().source.load(), SyncSource::Internal) << "an unknown name means Internal";
}

//==============================================================================
struct ControlsCase
{
    // Used both as the printed parameter and as the test instance's name, so it must be a valid
    // gtest name and unique among the cases.
    const char* name;
    SyncSource source;
    // Handed to report() as what the followed source says.
    bool followedPlaying;
    double followedTempo;
    // What the bar must show: whether play and tempo can be used, the play button's text, and the
    // tempo on the slider.
    bool playEnabled;
    bool tempoEnabled;
    const char* playText;
    double shownTempo; // 0: the app's own tempo
};

// gtest prints this name for the parameter in its messages instead of a byte dump.
void PrintTo(const ControlsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncBarControls : public SyncBar, public ::testing::WithParamInterface<ControlsCase>
{
};

TEST_P(SyncBarControls, FollowedSourceDrivesPlayAndTempo)
{
    const auto& c = GetParam();
    auto& app = open();
    // When a JACK or device path runs, the audio thread would overwrite what report() writes.
    if (!canReportByHand())
        GTEST_SKIP() << "an audio path runs and reports the source itself";
    // The own tempo differs from every followed tempo, so the slider shows which of the two it
    // displays.
    app.setTempo(97.5);
    app.setSyncSource(c.source);
    report(c.followedPlaying, c.followedTempo, SyncLoss::None);

    EXPECT_EQ(bar().playButton.isEnabled(), c.playEnabled);
    EXPECT_EQ(bar().tempoSlider.isEnabled(), c.tempoEnabled);
    EXPECT_EQ(bar().tapButton.isEnabled(), c.tempoEnabled);
    EXPECT_EQ(bar().playButton.getButtonText(), c.playText);
    // A shownTempo of 0 means the slider keeps the own tempo of 97.5.
    EXPECT_DOUBLE_EQ(bar().tempoSlider.getValue(), c.shownTempo > 0.0 ? c.shownTempo : 97.5);
    EXPECT_DOUBLE_EQ(app.getTransport().getTempo(), 97.5) << "the own tempo stays";

    const auto space = juce::KeyPress(juce::KeyPress::spaceKey);
    // The key is handled in every case. It starts the own transport only where play is enabled,
    // which among these cases is only Internal.
    EXPECT_TRUE(app.getContentComponent()->keyPressed(space));
    EXPECT_EQ(app.getTransport().isPlaying(), c.playEnabled)
        << "the space bar plays the own transport only when nothing is followed";
}

// Play is disabled under every followed source, and it reads "Stop" while the source plays. Tempo
// is disabled only while the source gives a tempo. For example, MIDI clock with a tempo of 0
// leaves tempo and tap usable.
INSTANTIATE_TEST_SUITE_P(
    Sources, SyncBarControls,
    ::testing::Values(ControlsCase{"Internal", SyncSource::Internal, false, 0.0, true, true, "Play",
                                   0.0},
                      ControlsCase{"MidiClockPlaying", SyncSource::MidiClock, true, 133.3, false,
                                   false, "Stop", 133.3},
                      ControlsCase{"MidiClockBeforeATempo", SyncSource::MidiClock, false, 0.0,
                                   false, true, "Play", 0.0},
                      ControlsCase{"JackTransportWithMaster", SyncSource::JackTransport, true, 90.0,
                                   false, false, "Stop", 90.0},
                      ControlsCase{"JackTransportWithoutMaster", SyncSource::JackTransport, false,
                                   0.0, false, true, "Play", 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncBar, TempoTypedWhileTheSourceGivesNoneIsTheOwnTempo)
{
    auto& app = open();
    if (!canReportByHand())
        GTEST_SKIP() << "an audio path runs and reports the source itself";
    app.setSyncSource(SyncSource::JackTransport);
    // JACK is rolling but gives no tempo (0), so the slider stays usable.
    report(true, 0.0, SyncLoss::None);
    // The synchronous notification runs the slider's listener before the checks below.
    bar().tempoSlider.setValue(140.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(app.getTransport().getTempo(), 140.0);
    EXPECT_FALSE(app.getTransport().isPlaying()) << "the typed tempo starts nothing";

    // Once the source gives 100 bpm, the slider shows it while the own tempo of 140 is kept
    // underneath.
    report(true, 100.0, SyncLoss::None);
    EXPECT_DOUBLE_EQ(bar().tempoSlider.getValue(), 100.0);
    // Back on Internal, the slider returns to the own tempo and both controls are enabled again.
    app.setSyncSource(SyncSource::Internal);
    EXPECT_DOUBLE_EQ(bar().tempoSlider.getValue(), 140.0) << "the own tempo again";
    EXPECT_TRUE(bar().tempoSlider.isEnabled());
    EXPECT_TRUE(bar().playButton.isEnabled());
}

//==============================================================================
struct StatusCase
{
    // The source, the tempo it reports and its loss, all handed to report().
    const char* name;
    SyncSource source;
    double followedTempo;
    SyncLoss loss;
    const char* expectedStart; // empty: the path text alone
    // Whether the status label and the sync button must take a colour that marks a problem.
    bool problem;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncBarStatus : public SyncBar, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(SyncBarStatus, SaysWhatIsFollowedAndWhenItIsLost)
{
    const auto& c = GetParam();
    auto& app = open();
    if (!canReportByHand())
        GTEST_SKIP() << "an audio path runs and reports the source itself";
    // The baseline is Internal with no loss: the status text and colour the audio path alone
    // gives.
    report(false, 0.0, SyncLoss::None);
    const auto pathOnly = app.getStatusText();
    const auto pathColour = bar().statusLabel.findColour(juce::Label::textColourId);
    // A non-empty path text means the prefix checks below cannot pass on an empty string.
    ASSERT_TRUE(pathOnly.isNotEmpty());

    app.setSyncSource(c.source);
    report(false, c.followedTempo, c.loss);
    const auto shown = bar().statusLabel.getText();
    // The label shows exactly what getStatusText() returns.
    EXPECT_EQ(shown, app.getStatusText());
    const juce::String start(c.expectedStart);
    if (start.isEmpty())
    {
        EXPECT_EQ(shown, pathOnly);
    }
    else
    {
        // A followed source is put in front of the path text, joined by "; ".
        EXPECT_EQ(shown, start + "; " + pathOnly);
    }

    // The path's own colour already says when no device plays; a loss always says so.
    const bool problemColour = bar().statusLabel.findColour(juce::Label::textColourId) !=
                               bar().findColour(juce::Label::textColourId, true);
    // The label's colour is compared with the one the bar would pass down to it. A difference
    // means a colour was set to mark a problem.
    if (c.problem)
    {
        EXPECT_TRUE(problemColour) << shown;
        // On a loss, the sync button's text colour also differs from the look-and-feel default.
        EXPECT_NE(bar().syncButton.findColour(juce::TextButton::textColourOffId),
                  bar().getLookAndFeel().findColour(juce::TextButton::textColourOffId));
    }
    else
    {
        // Without a loss, the label keeps the colour the path alone gave it, and no colour is set
        // on the sync button.
        EXPECT_EQ(bar().statusLabel.findColour(juce::Label::textColourId), pathColour) << shown;
        EXPECT_FALSE(bar().syncButton.isColourSpecified(juce::TextButton::textColourOffId));
    }
}

// The followed tempo is shown with one decimal (120.04 becomes "120.0"), and a tempo of 0 leaves
// the tempo out. Under Internal the reported tempo is not shown. Both JACK losses give the same
// text. A JACK loss while MIDI clock is followed is ignored.
INSTANTIATE_TEST_SUITE_P(
    Sources, SyncBarStatus,
    ::testing::Values(
        StatusCase{"Internal", SyncSource::Internal, 120.0, SyncLoss::None, "", false},
        StatusCase{"MidiClockAtATempo", SyncSource::MidiClock, 120.04, SyncLoss::None,
                   "Following MIDI clock at 120.0 bpm", false},
        StatusCase{"MidiClockBeforeATempo", SyncSource::MidiClock, 0.0, SyncLoss::None,
                   "Following MIDI clock", false},
        StatusCase{"JackTransport", SyncSource::JackTransport, 0.0, SyncLoss::None,
                   "Following JACK transport", false},
        StatusCase{"ClockSilent", SyncSource::MidiClock, 120.0, SyncLoss::ClockSilent,
                   "MIDI clock stopped: no clock for two beats", true},
        StatusCase{"JackServerGone", SyncSource::JackTransport, 0.0, SyncLoss::JackServerGone,
                   "JACK transport needs a JACK server: stopped", true},
        StatusCase{"NoJackServer", SyncSource::JackTransport, 0.0, SyncLoss::NoJackServer,
                   "JACK transport needs a JACK server: stopped", true},
        StatusCase{"ALossOfAnotherSourceIsOld", SyncSource::MidiClock, 0.0,
                   SyncLoss::JackServerGone, "Following MIDI clock", false}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
TEST_F(SyncBar, BarFitsTheEditorsSmallestWidthWithTheStatusShrinkingFirst)
{
    open();
    // The width is set first at the editor's smallest, so that every child is shown to fit and
    // keep a width above 0.
    constexpr int kSmallestEditorWidth = 717;
    auto& transportBar = bar();
    transportBar.setSize(kSmallestEditorWidth, TransportBar::kHeight);
    const auto wide = transportBar.statusLabel.getWidth();
    for (auto* child : transportBar.getChildren())
    {
        EXPECT_TRUE(transportBar.getLocalBounds().contains(child->getBounds()))
            << child->getName() << " " << child->getBounds().toString();
        EXPECT_GT(child->getWidth(), 0);
    }
    const auto syncWidth = transportBar.syncButton.getWidth();
    // All 200 added pixels go to the status label, while the sync button keeps its width.
    transportBar.setSize(kSmallestEditorWidth + 200, TransportBar::kHeight);
    EXPECT_EQ(transportBar.statusLabel.getWidth(), wide + 200);
    EXPECT_EQ(transportBar.syncButton.getWidth(), syncWidth);
    EXPECT_FALSE(transportBar.syncButton.getTooltip().isEmpty());
}
} // namespace
