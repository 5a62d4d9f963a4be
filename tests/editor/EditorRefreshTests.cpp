/*
 * Checks how the editor's refresh tick copies processor state into widgets: tooltips built from
 * learned MIDI bindings, knob and label values after host automation, pad and step flags, the
 * playhead, and which widgets get repainted. The learn helper plays out a MIDI learn the way the
 * processor and the tick share it: a request is stored, a captured message is stored, and the next
 * tick turns the pair into a binding. Unlike the action tests, SetUp keeps the default patterns,
 * so some tests read the steps of a fresh instance.
 */
#include "support/EditorFixture.h"

namespace
{
using namespace plinkrow::test;

class EditorRefresh : public EditorFixture
{
protected:
    void SetUp() override { openEditor(); }

    /** Learns a message for an action and target the way the menus and the refresh tick do. */
    void learn(MidiAction action, int target, bool isCC, int channel, int number)
    {
        // Clearing the captured message first makes sure the tick does not pair the new request
        // with a capture left over from an earlier learn.
        processor->learnedMessage.store(0);
        processor->learnRequest.store(MidiLearn::makeRequest(action, target));
        processor->learnedMessage.store(MidiLearn::makeCapture(isCC, channel, number));
        tick();
    }

    juce::String padTooltipExtra(int track)
    {
        const auto tooltip = editor->drumPads[(size_t)track].getTooltip();
        // Returns only the binding lines after the fixed help text; empty means the track has no
        // binding.
        return tooltip.fromFirstOccurrenceOf("Toggle exclusive solo", false, false);
    }
};

TEST_F(EditorRefresh, PadTooltipListsTheFirstBindingOfEachAction)
{
    EXPECT_TRUE(editor->drumPads[0].getTooltip().startsWith(
        "Left-click: Select and preview\nRight-click: Track options\n\nSW: Toggle track affected "
        "by "
        "global swing\nRN: Toggle track affected by global randomise\nM: Toggle track mute\nS: "
        "Toggle track solo\nCtrl-click M or Middle-click: Toggle exclusive mute\nCtrl-click S or "
        "Middle-click: Toggle exclusive solo"));
    EXPECT_EQ(padTooltipExtra(0), "");

    learn(MidiAction::ToggleMute, 0, true, 1, 20);
    learn(MidiAction::SelectTrack, 0, false, 10, 36);
    // Each action's first binding is listed in a fixed order: the Select line comes before Mute
    // whichever was learned first, and for track 7 Solo, Swing and Random show in that order
    // although they were learned in reverse. Notes show as names with numbers (36 is C2),
    // controllers as "CC" and the number.
    EXPECT_EQ(padTooltipExtra(0), "\nSelect: Ch 10 C2 (36)\nMute: Ch 1 CC 20");
    EXPECT_EQ(padTooltipExtra(1), "");

    // Learning an action and target that already have a binding replaces it, so the old CC 20 line
    // goes.
    learn(MidiAction::ToggleMute, 0, false, 2, 61);
    EXPECT_EQ(padTooltipExtra(0), "\nSelect: Ch 10 C2 (36)\nMute: Ch 2 C#4 (61)")
        << "learning the same mute again leaves only the second binding";

    learn(MidiAction::ToggleRandom, 7, true, 16, 127);
    learn(MidiAction::ToggleSwing, 7, false, 3, 0);
    learn(MidiAction::ToggleSolo, 7, true, 4, 5);
    EXPECT_EQ(padTooltipExtra(7), "\nSolo: Ch 4 CC 5\nSwing: Ch 3 C-1 (0)\nRandom: Ch 16 CC 127");
}

TEST_F(EditorRefresh, PatternTooltipsShowTheFixedNoteOrTheLearnedMessage)
{
    // With nothing learned, pattern n answers on channel 16 at note 11 + n: pattern 1 at 12,
    // pattern 16 at 27.
    EXPECT_EQ(editor->patternButtons[0].getTooltip(),
              "Pattern 1\nMIDI Ch 16 : C0 (12)\nDrag out as a MIDI file");
    EXPECT_EQ(editor->patternButtons[2].getTooltip(),
              "Pattern 3\nMIDI Ch 16 : D0 (14)\nDrag out as a MIDI file");
    EXPECT_EQ(editor->patternButtons[15].getTooltip(),
              "Pattern 16\nMIDI Ch 16 : D#1 (27)\nDrag out as a MIDI file");

    learn(MidiAction::SelectPattern, 1, true, 1, 7);
    EXPECT_EQ(editor->patternButtons[1].getTooltip(),
              "Pattern 2\nMIDI Ch 1 : CC 7 [Learned]\nDrag out as a MIDI file");
    learn(MidiAction::SelectPattern, 4, false, 5, 60);
    EXPECT_EQ(editor->patternButtons[4].getTooltip(),
              "Pattern 5\nMIDI Ch 5 : C4 (60) [Learned]\nDrag out as a MIDI file");

    // Learning the same message for another action takes it from pattern 2, which falls back to
    // its fixed note (13).
    learn(MidiAction::SwingAmount, 0, true, 1, 7);
    EXPECT_EQ(editor->patternButtons[1].getTooltip(),
              "Pattern 2\nMIDI Ch 16 : C#0 (13)\nDrag out as a MIDI file")
        << "the controller moved to the swing knob";
}

TEST_F(EditorRefresh, HostAutomationMovesKnobsAndLabelsWithoutWritingBack)
{
    int swingChanges = 0;
    // Counts handler calls, so the test can show the tick sets the knob without running its
    // handler.
    editor->swingKnob.onValueChange = [&] { ++swingChanges; };
    processor->globalSwing->setValueNotifyingHost(processor->globalSwing->convertTo0to1(70.0f));
    processor->gateMs->setValueNotifyingHost(processor->gateMs->convertTo0to1(125.0f));
    processor->globalRandom->setValueNotifyingHost(processor->globalRandom->convertTo0to1(33.3f));
    tick();
    EXPECT_DOUBLE_EQ(editor->swingKnob.getValue(), 70.0);
    EXPECT_EQ(editor->swingLabel.getText(), "SWING 70%");
    // The tick rounds 33.3 to a whole percent.
    EXPECT_EQ(editor->randomLabel.getText(), "RANDOM 33%");
    EXPECT_DOUBLE_EQ(editor->gateKnob.getValue(), 125.0);
    // The tick's spelling has no space before "ms", the knob handler's has one; each tick writes
    // the label again.
    EXPECT_EQ(editor->gateLabel.getText(), "GATE 125ms") << "the refresh spelling wins each tick";
    EXPECT_EQ(swingChanges, 0);
}

TEST_F(EditorRefresh, VelocityKnobsFollowTheParameters)
{
    *processor->normalVelocity = 64;
    *processor->accentVelocity = 90;
    tick();
    EXPECT_DOUBLE_EQ(editor->normalVelocityKnob.getValue(), 64.0);
    EXPECT_DOUBLE_EQ(editor->accentVelocityKnob.getValue(), 90.0);
    EXPECT_EQ(processor->normalVelocity->get(), 64) << "no write back";
}

TEST_F(EditorRefresh, DivisionKnobAndLabel)
{
    const std::pair<int, const char*> cases[] = {
        {0, "DIV 1/8"}, {1, "DIV 1/8T"}, {2, "DIV 1/16"}, {3, "DIV 1/16T"}, {4, "DIV 1/32"}};
    for (const auto& [division, label] : cases)
    {
        processor->patterns[0].division.store(division);
        tick();
        EXPECT_EQ(editor->divisionLabel.getText(), label);
        EXPECT_DOUBLE_EQ(editor->divisionKnob.getValue(), division);
    }
    processor->patterns[0].division.store(9);
    tick();
    // An out-of-range division leaves the label as it was last set, here "DIV 1/32", while the
    // knob is clamped to its top value 4.
    EXPECT_EQ(editor->divisionLabel.getText(), "DIV 1/32")
        << "a division out of range keeps the label";
    EXPECT_DOUBLE_EQ(editor->divisionKnob.getValue(), 4.0) << "the knob sits at its end";
}

TEST_F(EditorRefresh, SoloAndMuteMarkSilencedPads)
{
    processor->tracks[2].solo.store(true);
    tick();
    // A solo on one track marks every other track silenced; muting the soloed track silences it
    // too while its own mute and solo flags both show.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(editor->drumPads[(size_t)t].isSilenced, t != 2) << t;
    processor->tracks[2].muted.store(true);
    tick();
    EXPECT_TRUE(editor->drumPads[2].isSilenced);
    EXPECT_TRUE(editor->drumPads[2].isMuted);
    EXPECT_TRUE(editor->drumPads[2].isSoloed);
}

TEST_F(EditorRefresh, SelectedTrackFromMidiUpdatesPadsAndSteps)
{
    processor->selectedTrack.store(1);
    tick();
    EXPECT_TRUE(editor->drumPads[1].isSelected);
    EXPECT_FALSE(editor->drumPads[0].isSelected);
    EXPECT_TRUE(editor->stepButtons[4].getToggleState()) << "the snare's step 5";
    EXPECT_FALSE(editor->stepButtons[0].getToggleState());
}

TEST_F(EditorRefresh, PlayheadFollowsTheTransport)
{
    BlockRunner runner(*processor, 44100.0);
    for (const auto& button : editor->stepButtons)
        EXPECT_FALSE(button.isPlayhead);

    // Read as quarter notes, 1.3 × 4 = 5.2 sixteenths, which falls in step index 5.
    runner.startTransport(1.3, 120.0); // sixteenth 5
    runner.runBlock(64);
    tick();
    EXPECT_TRUE(editor->stepButtons[5].isPlayhead);
    EXPECT_EQ(editor->drumPads[0].playStep, 5);

    runner.stopTransport();
    runner.runBlock(64);
    tick();
    for (const auto& button : editor->stepButtons)
        EXPECT_FALSE(button.isPlayhead);
    // After a stop no button is the playhead and each pad's play step goes back to -1.
    for (const auto& pad : editor->drumPads)
        EXPECT_EQ(pad.playStep, -1);
}

TEST_F(EditorRefresh, QueuedPatternShowsItsStepsButThePlayingLength)
{
    BlockRunner runner(*processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    processor->patternChangeQuantisation.store(2);
    processor->patterns[0].length[0].store(8);
    processor->patterns[3].steps[0].store(0x8000);
    runner.runBlock(64);

    // With Next Pattern quantisation (2) and the transport running, the click queues pattern 4
    // instead of switching.
    editor->patternButtons[3].onClick(3);
    EXPECT_EQ(processor->queuedPattern.load(), 3);
    EXPECT_TRUE(editor->stepButtons[15].getToggleState()) << "pattern 4's steps at once";
    EXPECT_FALSE(editor->stepButtons[15].isInRange) << "the playing pattern's length";
    EXPECT_TRUE(editor->patternButtons[3].isQueued);
    EXPECT_TRUE(editor->patternButtons[0].isPlaying);
    // 0x1111 is steps 0, 4, 8 and 12, pattern 0's track 0 in a fresh instance, not the queued
    // pattern's single step 15.
    EXPECT_TRUE(editor->drumPads[0].stepMask == 0x1111) << "pads show the playing pattern";
}

TEST_F(EditorRefresh, FullTableStoresNothing)
{
    // Two channels of 64 controllers fill all 128 binding slots, so the learn finds no free slot,
    // stores nothing and still clears the request.
    for (int slot = 0; slot < 128; ++slot)
        processor->midiBindings[(size_t)slot].store(
            MidiBinding::make(true, 1 + slot / 64, slot % 64, MidiAction::ToggleStep, slot % 16));
    learn(MidiAction::ToggleMute, 5, false, 9, 100);
    EXPECT_EQ(padTooltipExtra(5), "");
    EXPECT_EQ(processor->learnRequest.load(), 0u);
}
} // namespace

namespace
{
// A tick that finds the model as it was repaints nothing and sets no tooltip; a tick after one
// change repaints the widgets that show it, and only those.
TEST_F(EditorRefresh, ATickThatChangesNothingRepaintsNothing)
{
    // The first tick lets the editor catch up with anything left over from SetUp, so the counts
    // start from a settled state.
    tick();
    const auto tooltipBefore = editor->drumPads[3].getTooltip();
    int before = editor->repaintsRequested;
    tick();
    tick();
    EXPECT_EQ(editor->repaintsRequested, before) << "an idle tick repaints nothing";

    // Flipping step 5 of the shown track changes one step button and that track's pad, which also
    // shows the steps.
    processor->patterns[0].steps[0].fetch_xor(1u << 5);
    tick();
    EXPECT_EQ(editor->repaintsRequested - before, 2)
        << "the selected track's step button and its pad, nothing else";

    before = editor->repaintsRequested;
    // Inserting directly into the table adds a binding without a learn; the tick updates the
    // tooltip text but asks for no repaint.
    processor->insertMidiBinding(MidiBinding::make(true, 1, 30, MidiAction::ToggleSolo, 3));
    tick();
    EXPECT_EQ(editor->repaintsRequested, before) << "a binding changes a tooltip, not a picture";
    EXPECT_NE(editor->drumPads[3].getTooltip(), tooltipBefore);
    EXPECT_TRUE(editor->drumPads[3].getTooltip().endsWith("Solo: Ch 1 CC 30"));

    BlockRunner runner(*processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    // After 512 samples the playhead is in step 0; a second tick on the same step repaints
    // nothing.
    runner.runBlock(512);
    tick();
    before = editor->repaintsRequested;
    tick();
    EXPECT_EQ(editor->repaintsRequested, before) << "the same step, the same picture";

    // One sixteenth on (5512.5 samples at 44.1 kHz): each pad's play dot and the two step
    // buttons that lose and gain the playhead.
    for (int block = 0; block < 11; ++block)
        runner.runBlock(512);
    tick();
    EXPECT_EQ(editor->repaintsRequested - before, PlinkrowModel::kNumTracks + 2);
}
} // namespace
