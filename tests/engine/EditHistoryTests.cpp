// The window's edit history without a window: what a step keeps, what undo and redo write back,
// merging, gestures, the depth limit, and what clears it.

#include "support/SequencerFixture.h"

#include "engine/MidiRemote.h"
#include "model/ParameterTable.h"

#include <thread>

namespace
{
using namespace plinkrow::test;
namespace Fields = EditableFields;

// Each helper reaches into the fixture's processor directly, so tests can change state the way the
// window does and then compare what undo writes back.
class EditHistoryTest : public SequencerFixture<>
{
protected:
    // The runner plays blocks over the fixture's processor at 44.1 kHz; only remote() uses it
    // here.
    EditHistoryTest() : runner(processor, 44100.0) {}

    EditHistory& history() { return processor.editHistory; }
    // Returns the atomic step mask for one pattern and track, where bit n is step n: the tests use
    // 0b0011 for steps 0 and 1, and 1u << 9 for step 9.
    std::atomic<uint32_t>& steps(int pattern, int track)
    {
        return processor.patterns[(size_t)pattern].steps[(size_t)track];
    }
    // setValueNotifyingHost takes a 0 to 1 value, so the percent is converted through the
    // parameter's own range first.
    void setSwing(float percent)
    {
        processor.globalSwing->setValueNotifyingHost(processor.globalSwing->convertTo0to1(percent));
    }

    /** A remote control message through the real path: bound, then played in a block. */
    void remote(MidiAction action, int target, int note)
    {
        // A failed ASSERT here only returns from this helper, not from the test. The binding must
        // exist before the block, or the note-on in that block has nothing to trigger.
        ASSERT_TRUE(processor.insertMidiBinding(MidiBinding::make(false, 1, note, action, target)));
        juce::MidiBuffer input;
        // The event sits at sample 0 so it falls inside the 64-sample block played next.
        input.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
        runner.runBlock(64, input);
    }

    BlockRunner runner;
};

// Captures count as equal only if all three parts match; the tests use that as "the state was
// restored".
bool sameState(const EditableState& a, const EditableState& b)
{
    return a.values == b.values && a.names == b.names && a.map == b.map;
}

TEST_F(EditHistoryTest, UndoAndRedoWriteBackEveryKindOfValue)
{
    // Capturing the whole state before the edit lets one comparison cover every field the lambda
    // touches.
    const auto before = EditableState::capture(processor);
    // All the stores in one lambda become one step, mixing atomics, names, notes, host parameters
    // and settings.
    history().record("Many things",
                     [&]
                     {
                         steps(3, 2).store(0x00f0);
                         processor.patterns[3].accents[2].store(0x0010);
                         processor.patterns[3].length[2].store(7);
                         processor.patterns[3].division.store(4);
                         processor.tracks[5].muted.store(true);
                         processor.tracks[6].solo.store(true);
                         processor.setTrackName(1, "Rimshot");
                         processor.setTrackNote(1, 60);
                         setSwing(37.0f);
                         processor.trackRandomEnabled[4]->setValueNotifyingHost(0.0f);
                         processor.setVelocityKeepingAccentAbove(MidiAction::NormalVelocity, 126);
                         processor.patternChangeQuantisation.store(
                             PatternChangeQuantisation::Immediate);
                     });
    const auto after = EditableState::capture(processor);
    // Without this check, a lambda that changed nothing would let the undo comparison pass
    // trivially.
    ASSERT_FALSE(sameState(before, after));
    EXPECT_EQ(history().getUndoName(), "Many things");

    ASSERT_TRUE(history().undo());
    EXPECT_TRUE(sameState(EditableState::capture(processor), before));
    EXPECT_FALSE(history().canUndo());
    EXPECT_EQ(history().getRedoName(), "Many things");

    ASSERT_TRUE(history().redo());
    EXPECT_TRUE(sameState(EditableState::capture(processor), after));
    EXPECT_FALSE(history().redo()) << "nothing left to redo";
}

TEST_F(EditHistoryTest, AnEditThatChangesNothingIsNotAStep)
{
    history().record("Mute", [&] { processor.tracks[0].muted.store(true); });
    history().undo();
    history().record("Nothing", [] {});
    // Undo already set muted back to false, so storing false changes nothing. Neither this nor the
    // empty lambda becomes a step, and the redo step survives.
    history().record("Same value", [&] { processor.tracks[0].muted.store(false); });
    EXPECT_FALSE(history().canUndo());
    EXPECT_TRUE(history().canRedo()) << "an empty edit keeps the redo list";
}

TEST_F(EditHistoryTest, ANewEditAfterAnUndoClearsTheRedoList)
{
    history().record("One", [&] { steps(0, 0).store(1); });
    history().record("Two", [&] { steps(0, 0).store(3); });
    history().undo();
    ASSERT_TRUE(history().canRedo());

    // Recording after the undo of "Two" drops it, leaving "One" and "Three": two undo steps.
    history().record("Three", [&] { steps(0, 1).store(8); });
    EXPECT_FALSE(history().canRedo());
    EXPECT_EQ(history().getUndoName(), "Three");
    EXPECT_EQ(history().getNumUndoSteps(), 2);
}

TEST_F(EditHistoryTest, KeepsTheLastHundredSteps)
{
    // 1 + i % 16 always differs from the previous edit's value, so each of the edits becomes a
    // step. After the depth limit, edits 1 to 5 are dropped. Undoing everything leaves edit 5's
    // length, 1 + 5 % 16 = 6, and "Length 6" next to redo.
    const int edits = EditHistory::kMaxSteps + 5;
    for (int i = 1; i <= edits; ++i)
        history().record("Length " + juce::String(i),
                         [&] { processor.patterns[0].length[0].store(1 + i % 16); });
    EXPECT_EQ(history().getNumUndoSteps(), EditHistory::kMaxSteps);

    // undo returns false once nothing is left, which ends the empty loop.
    while (history().undo())
        ;
    EXPECT_EQ(history().getNumRedoSteps(), EditHistory::kMaxSteps);
    EXPECT_EQ(history().getRedoName(), "Length 6") << "the five oldest dropped off";
    EXPECT_EQ(processor.patterns[0].length[0].load(), 1 + 5 % 16)
        << "the state after the oldest step kept";
}

TEST_F(EditHistoryTest, UndoLeavesARemoteEditOfAnotherValueAlone)
{
    // With track 0 selected, the remote step toggles land on steps(0, 0), as the assert below
    // shows.
    processor.selectedTrack.store(0);
    history().record("Paint steps", [&] { steps(0, 0).store(0b0011); });
    history().record("Swing", [&] { setSwing(60.0f); });

    remote(MidiAction::ToggleStep, 9, 60); // same mask, another step
    remote(MidiAction::ToggleMute, 4, 61); // another field
    remote(MidiAction::ToggleStep, 1, 62); // a step the window set: the remote's value wins
    // The window set bits 0 and 1. The remote set bit 9 and cleared bit 1, leaving (1 << 9) | 1.
    ASSERT_EQ(steps(0, 0).load(), (1u << 9) | 0b0001u);
    ASSERT_TRUE(processor.tracks[4].muted.load());
    EXPECT_EQ(history().getUndoName(), "Swing") << "remote edits are not recorded";

    history().undo();
    history().undo();
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), PlinkrowParameters::swing.defaultValue);
    // Undoing "Paint steps" clears only bit 0, the one the window set that the remote left alone,
    // so 1 << 9 remains.
    EXPECT_EQ(steps(0, 0).load(), 1u << 9) << "only the bits the window set were cleared";
    EXPECT_TRUE(processor.tracks[4].muted.load());
}

TEST_F(EditHistoryTest, AGestureIsOneStepOfItsOwnFields)
{
    const auto swingField = Fields::ofGlobal(Fields::swing);
    // With a field list, the gesture's step covers only swing; the three records inside it fold
    // into that one step.
    history().beginGesture("Swing", EditHistory::kNoMerge, {swingField});
    for (float value : {55.0f, 60.0f, 65.0f})
        history().record("Swing", [&] { setSwing(value); });
    // This change goes around record(), and solo is outside the gesture's fields, so undo must not
    // touch it.
    processor.tracks[2].solo.store(true); // a remote edit during the drag
    history().endGesture();

    EXPECT_EQ(history().getNumUndoSteps(), 1);
    EXPECT_EQ(history().getUndoName(), "Swing");
    history().undo();
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), PlinkrowParameters::swing.defaultValue);
    EXPECT_TRUE(processor.tracks[2].solo.load()) << "outside the gesture's fields";

    history().endGesture();
    EXPECT_EQ(history().getNumUndoSteps(), 0) << "ending no gesture records nothing";

    // A gesture without fields still captures the direct store below. The following record closes
    // the gesture first, giving "Paint steps" and then "Mute".
    history().beginGesture("Paint steps");
    steps(0, 0).store(1);
    history().record("Mute", [&] { processor.tracks[0].muted.store(true); });
    EXPECT_FALSE(history().isGestureOpen()) << "another edit ended a gesture left open";
    EXPECT_EQ(history().getNumUndoSteps(), 2);
    EXPECT_EQ(history().getUndoName(), "Mute");
}

TEST_F(EditHistoryTest, EditsWithTheSameKeyMergeUntilSomethingElseHappens)
{
    // Consecutive records with the same key fold into one step.
    constexpr EditHistory::MergeKey wheel = 7;
    for (float value : {55.0f, 60.0f, 65.0f})
        history().record(
            "Swing", [&] { setSwing(value); }, wheel);
    EXPECT_EQ(history().getNumUndoSteps(), 1);

    history().record("Mute", [&] { processor.tracks[0].muted.store(true); });
    history().record(
        "Swing", [&] { setSwing(70.0f); }, wheel);
    EXPECT_EQ(history().getNumUndoSteps(), 3) << "another edit came in between";

    // Undo plus redo breaks the merge chain, so the next swing edit starts a new step: four.
    history().undo();
    history().redo();
    history().record(
        "Swing", [&] { setSwing(72.0f); }, wheel);
    EXPECT_EQ(history().getNumUndoSteps(), 4) << "an undo or redo came in between";

    // The swing step is merged back to 70, the value it started from. The merged step changes
    // nothing and is dropped, going back to three.
    history().record(
        "Swing", [&] { setSwing(70.0f); }, wheel);
    EXPECT_EQ(history().getNumUndoSteps(), 3) << "turned back to where it started: no step";

    while (history().undo())
        ;
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), PlinkrowParameters::swing.defaultValue);
    EXPECT_FALSE(processor.tracks[0].muted.load());
}

TEST_F(EditHistoryTest, UndoSetsParametersAsHostGestures)
{
    // The listener's other callbacks must be overridden but are left empty; only gesture begins
    // and ends are counted.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override
        {
            ++begins;
        }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override
        {
            ++ends;
        }
        int begins = 0, ends = 0;
    } counter;

    history().record("Swing", [&] { setSwing(60.0f); });
    // The listener is added after record(), so only the undo's callbacks are counted.
    processor.addListener(&counter);
    history().undo();
    processor.removeListener(&counter);
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);
}

TEST_F(EditHistoryTest, LoadingAStateClearsTheHistory)
{
    juce::MemoryBlock state;
    // The state is saved before any edit, so loading it later is a real load with history to
    // clear.
    processor.getStateInformation(state);
    history().record("One", [&] { steps(0, 0).store(1); });
    history().record("Two", [&] { steps(0, 0).store(3); });
    history().undo();

    processor.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FALSE(history().canUndo());
    EXPECT_FALSE(history().canRedo());
    EXPECT_EQ(history().getUndoName(), "");
    EXPECT_FALSE(history().undo());

    // Eleven bytes is the literal without its terminator. After this rejected load, recording
    // still makes a step.
    processor.setStateInformation("not a state", 11);
    history().record("Three", [&] { steps(0, 0).store(7); });
    EXPECT_TRUE(history().canUndo()) << "a rejected state changes nothing";
}

TEST_F(EditHistoryTest, AStateLoadedOnAnotherThreadClearsTheHistoryToo)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    history().beginGesture("Paint steps");
    steps(0, 0).store(0xff);

    // join() makes the load finish before endGesture, so the gesture opened before the load
    // records nothing.
    std::thread loader([&]
                       { processor.setStateInformation(state.getData(), (int)state.getSize()); });
    loader.join();
    history().endGesture();
    EXPECT_FALSE(history().canUndo()) << "a gesture across a state load is no step";
}
} // namespace
