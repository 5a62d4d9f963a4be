/*
 * Drives the processor's MIDI remote control through whole audio blocks and through direct action
 * calls. It covers learned bindings from a note or controller to an action and target, the fixed
 * channel-16 pattern notes and channel-10 track notes, pass-through of unclaimed events, and the
 * learn flow. Learning is a handshake the tests perform by hand: store a packed request, let a
 * block capture the next usable message into learnedMessage, then call completeMidiLearn to write
 * the binding into a slot. Bindings are packed words in a fixed array of slots, where 0 means
 * empty and the first matching slot wins.
 */
#include "support/SequencerFixture.h"

#include <vector>

namespace
{
using namespace plinkrow::test;

// Channels here are 1-based, as JUCE's message factories take them.
juce::MidiMessage cc(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}
juce::MidiMessage on(int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn(channel, note, (juce::uint8)velocity);
}
juce::MidiMessage off(int channel, int note)
{
    return juce::MidiMessage::noteOff(channel, note);
}

// Each test gets a fresh processor from the fixture and a runner that feeds it blocks at 44.1 kHz.
// runner.events collects what the processor outputs.
class RemoteControl : public SequencerFixture<>
{
protected:
    RemoteControl() : runner(processor, 44100.0) {}

    void bind(bool isCC, int channel, int number, MidiAction action, int target)
    {
        // ASSERT_TRUE inside a helper only returns from the helper, so a failed insert is reported
        // but the calling test keeps running.
        ASSERT_TRUE(
            processor.insertMidiBinding(MidiBinding::make(isCC, channel, number, action, target)));
    }

    /** Sends the messages in one block, each at its own sample position. */
    void send(std::initializer_list<std::pair<int, juce::MidiMessage>> timed, int blockSize = 256)
    {
        // Each call runs one whole block, and output positions keep counting across blocks. With
        // the default 256 samples, an event at sample 1 of the third block is reported at 512 + 1.
        juce::MidiBuffer input;
        for (const auto& [sample, message] : timed)
            input.addEvent(message, sample);
        runner.runBlock(blockSize, input);
    }

    // A single message at sample 0 of its own block.
    void send(const juce::MidiMessage& message) { send({{0, message}}); }

    BlockRunner runner;
};

//==============================================================================
TEST_F(RemoteControl, ControllerTogglesOnlyOnARisingCrossingOf64)
{
    // Controller 20 on channel 1 is bound to muting track 3.
    bind(true, 1, 20, MidiAction::ToggleMute, 3);
    const struct
    {
        int value;
        bool muted;
    } sequence[] = {{0, false},   {127, true}, {100, true}, {64, true}, {63, true},
                    {127, false}, {0, false},  {64, true},  {65, true}};
    // Only a rise from below 64 to 64 or more toggles the mute. Starting at 0, 127 mutes; 100, 64
    // and the fall to 63 hold; 127 unmutes; then 0 holds, 64 mutes again and 65 holds.
    for (const auto& step : sequence)
    {
        send(cc(1, 20, step.value));
        EXPECT_EQ(processor.tracks[3].muted.load(), step.muted) << "after value " << step.value;
    }
    // A bound controller acts but never reaches the output.
    EXPECT_TRUE(runner.events.empty()) << "bound controllers are swallowed";
}

struct KnobCase
{
    MidiAction action;
    int value;
    float expected;
};

// Parameterised so that each action and value pair runs as its own named test.
class KnobActions : public RemoteControl, public ::testing::WithParamInterface<KnobCase>
{
};

TEST_P(KnobActions, ControllerValueMapsOntoTheParameter)
{
    const auto c = GetParam();
    // The knob actions take their value from the controller; the target is passed as 0.
    bind(true, 2, 30, c.action, 0);
    send(cc(2, 30, c.value));
    const auto* parameter = c.action == MidiAction::SwingAmount    ? processor.globalSwing
                            : c.action == MidiAction::RandomAmount ? processor.globalRandom
                                                                   : processor.gateMs;
    // The 0..127 controller maps linearly onto the parameter's range and lands on its interval.
    // Swing gives 50 + 25 × 64/127 ≈ 62.598 → 62.6, randomness gives 100 × 64/127 ≈ 50.39 → 50.4,
    // and gate gives 1 + 499 × 64/127 ≈ 252.46 → 252.
    EXPECT_NEAR(parameter->get(), c.expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Values, KnobActions,
                         ::testing::Values(KnobCase{MidiAction::SwingAmount, 0, 50.0f},
                                           KnobCase{MidiAction::SwingAmount, 64, 62.6f},
                                           KnobCase{MidiAction::SwingAmount, 127, 75.0f},
                                           KnobCase{MidiAction::RandomAmount, 0, 0.0f},
                                           KnobCase{MidiAction::RandomAmount, 64, 50.4f},
                                           KnobCase{MidiAction::RandomAmount, 127, 100.0f},
                                           KnobCase{MidiAction::GateTime, 0, 1.0f},
                                           KnobCase{MidiAction::GateTime, 64, 252.0f},
                                           KnobCase{MidiAction::GateTime, 127, 500.0f}),
                         [](const auto& info)
                         {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the action appears as its number.
                             return "Action" + std::to_string((int)info.param.action) + "Value" +
                                    std::to_string(info.param.value);
                         });

TEST_F(RemoteControl, ContinuousActionsFollowEveryControllerValue)
{
    bind(true, 1, 1, MidiAction::SwingAmount, 0);
    // Continuous actions have no threshold: all three values in this block are applied in order,
    // so the last one (127) leaves swing at its top of 75.
    send({{0, cc(1, 1, 127)}, {10, cc(1, 1, 0)}, {20, cc(1, 1, 127)}});
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), 75.0f);
    send(cc(1, 1, 0));
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), 50.0f);
}

struct VelocityCouplingCase
{
    const char* name;
    int normalBefore, accentBefore;
    MidiAction action;
    int value;
    int normalAfter, accentAfter;
};

class VelocityCoupling : public RemoteControl,
                         public ::testing::WithParamInterface<VelocityCouplingCase>
{
};

TEST_P(VelocityCoupling, AccentStaysAboveNormal)
{
    const auto c = GetParam();
    *processor.normalVelocity = c.normalBefore;
    *processor.accentVelocity = c.accentBefore;
    // Called directly, without a block, so only the coupling rule is under test.
    processor.executeMidiAction(c.action, 0, c.value);
    EXPECT_EQ(processor.normalVelocity->get(), c.normalAfter);
    EXPECT_EQ(processor.accentVelocity->get(), c.accentAfter);
}

// The velocity actions keep normal at 1 or more and accent strictly above normal, moving the other
// value by one when needed. Normal set to 127 is held at 126 below accent. Accent set to 1 becomes
// 2 and pushes normal down to 1. Normal set to 110 over accent 100 lifts accent to 111.
INSTANTIATE_TEST_SUITE_P(
    Table, VelocityCoupling,
    ::testing::Values(VelocityCouplingCase{"NormalTopDragsAccent", 100, 127,
                                           MidiAction::NormalVelocity, 127, 126, 127},
                      VelocityCouplingCase{"AccentBottomDragsNormal", 100, 127,
                                           MidiAction::AccentVelocity, 1, 1, 2},
                      VelocityCouplingCase{"NormalPastAccent", 60, 100, MidiAction::NormalVelocity,
                                           110, 110, 111},
                      VelocityCouplingCase{"AccentBelowNormal", 60, 100, MidiAction::AccentVelocity,
                                           50, 49, 50},
                      VelocityCouplingCase{"NormalBelowAccentLeavesIt", 100, 127,
                                           MidiAction::NormalVelocity, 20, 20, 127},
                      VelocityCouplingCase{"NormalZeroClampsToOne", 100, 127,
                                           MidiAction::NormalVelocity, 0, 1, 127},
                      VelocityCouplingCase{"AccentAboveNormalLeavesIt", 100, 127,
                                           MidiAction::AccentVelocity, 101, 100, 101}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
TEST_F(RemoteControl, EveryActionDoesWhatItSays)
{
    // ToggleStep and ToggleAccent take the step index as their target and act on the selected
    // track of the selected pattern, here track 2 of pattern 4.
    processor.selectedTrack.store(2);
    processor.selectedPattern.store(4);
    const auto& pattern = processor.patterns[4];

    // Target 5 flips bit 5, so a second identical call clears it again.
    processor.executeMidiAction(MidiAction::ToggleStep, 5, 127);
    EXPECT_EQ(pattern.steps[2].load(), 1u << 5);
    processor.executeMidiAction(MidiAction::ToggleStep, 5, 127);
    EXPECT_EQ(pattern.steps[2].load(), 0u);
    processor.executeMidiAction(MidiAction::ToggleAccent, 15, 127);
    EXPECT_EQ(pattern.accents[2].load(), 1u << 15);

    processor.executeMidiAction(MidiAction::ToggleSolo, 7, 127);
    EXPECT_TRUE(processor.tracks[7].solo.load());
    processor.executeMidiAction(MidiAction::ToggleMute, 0, 127);
    EXPECT_TRUE(processor.tracks[0].muted.load());

    processor.executeMidiAction(MidiAction::ToggleSwing, 6, 127);
    EXPECT_FALSE(processor.trackSwingEnabled[6]->get());
    processor.executeMidiAction(MidiAction::ToggleSwing, 6, 127);
    EXPECT_TRUE(processor.trackSwingEnabled[6]->get());
    processor.executeMidiAction(MidiAction::ToggleRandom, 1, 127);
    EXPECT_FALSE(processor.trackRandomEnabled[1]->get());

    // Outside a block, selecting a pattern only queues it; playingPattern changes once an audio
    // block takes the queue.
    processor.executeMidiAction(MidiAction::SelectPattern, 9, 127);
    EXPECT_EQ(processor.selectedPattern.load(), 9);
    EXPECT_EQ(processor.queuedPattern.load(), 9);
    EXPECT_EQ(processor.playingPattern.load(), 0) << "waits for the audio thread";

    // With the transport stopped, selecting a track also asks for a preview of it.
    processor.executeMidiAction(MidiAction::SelectTrack, 5, 127);
    EXPECT_EQ(processor.selectedTrack.load(), 5);
    EXPECT_EQ(processor.previewTrack.load(), 5) << "stopped: preview allowed";
}

TEST_F(RemoteControl, OutOfRangeTargetsAndUnknownActionsDoNothing)
{
    // Pairs of raw action code and target that must all be rejected, including codes 0, 14 and 255
    // cast to MidiAction. Afterwards every checked value must still hold its default.
    const struct
    {
        int action;
        int target;
    } cases[] = {{1, 16}, {2, 8},  {3, 16}, {4, -1}, {5, 8},  {6, 255}, {7, 8},  {8, 9},
                 {9, 1},  {10, 3}, {11, 1}, {12, 1}, {13, 2}, {0, 0},   {14, 0}, {255, 0}};
    // A real track is selected so that any rejection comes from the pairs themselves.
    processor.selectedTrack.store(0);
    for (const auto& c : cases)
        processor.executeMidiAction((MidiAction)c.action, c.target, 127);

    for (int t = 0; t < 8; ++t)
    {
        EXPECT_FALSE(processor.tracks[(size_t)t].muted.load());
        EXPECT_FALSE(processor.tracks[(size_t)t].solo.load());
        EXPECT_TRUE(processor.trackSwingEnabled[(size_t)t]->get());
        EXPECT_TRUE(processor.trackRandomEnabled[(size_t)t]->get());
        EXPECT_EQ(processor.patterns[0].steps[(size_t)t].load(), 0u);
    }
    EXPECT_EQ(processor.selectedPattern.load(), 0);
    EXPECT_EQ(processor.queuedPattern.load(), -1);
    EXPECT_EQ(processor.previewTrack.load(), -1);
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), 50.0f);
    EXPECT_FLOAT_EQ(processor.globalRandom->get(), 0.0f);
    EXPECT_FLOAT_EQ(processor.gateMs->get(), 25.0f);
    EXPECT_EQ(processor.normalVelocity->get(), 100);
    EXPECT_EQ(processor.accentVelocity->get(), 127);
}

TEST_F(RemoteControl, StepTogglesNeedASelectedTrack)
{
    // 8 and -1 both lie outside 0..7, so neither toggle may touch any track.
    processor.selectedTrack.store(8);
    processor.executeMidiAction(MidiAction::ToggleStep, 0, 127);
    processor.selectedTrack.store(-1);
    processor.executeMidiAction(MidiAction::ToggleAccent, 0, 127);
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(processor.patterns[0].steps[(size_t)t].load(), 0u);
        EXPECT_EQ(processor.patterns[0].accents[(size_t)t].load(), 0u);
    }
}

//==============================================================================
TEST_F(RemoteControl, BoundNotesActOnNoteOnAndSwallowNoteOffs)
{
    // Note 60 on channel 3 is bound to toggling solo on track 1.
    bind(false, 3, 60, MidiAction::ToggleSolo, 1);
    send(on(3, 60, 100));
    EXPECT_TRUE(processor.tracks[1].solo.load());
    // Both forms of note-off are swallowed without toggling. Only a note-on with velocity 1 or
    // more toggles, so solo goes on, stays on through the note-offs, and goes off at velocity 1.
    send(off(3, 60));
    send(on(3, 60, 0)); // a note-on with velocity 0 is a note-off
    EXPECT_TRUE(processor.tracks[1].solo.load());
    send(on(3, 60, 1));
    EXPECT_FALSE(processor.tracks[1].solo.load());
    EXPECT_TRUE(runner.events.empty());
}

TEST_F(RemoteControl, NoteBoundToAKnobUsesItsVelocity)
{
    // A note bound to a knob feeds its velocity in as the value, so 127 reaches the top of swing's
    // 50..75 range.
    bind(false, 1, 40, MidiAction::SwingAmount, 0);
    send(on(1, 40, 127));
    EXPECT_FLOAT_EQ(processor.globalSwing->get(), 75.0f);
}

TEST_F(RemoteControl, OnlyTheFirstMatchingSlotActs)
{
    // Written straight into slots to set up two slots listening to the same controller. The lower
    // index acts, and the later slot is never reached.
    processor.midiBindings[5].store(MidiBinding::make(true, 1, 7, MidiAction::ToggleMute, 0));
    processor.midiBindings[9].store(MidiBinding::make(true, 1, 7, MidiAction::ToggleMute, 1));
    send(cc(1, 7, 127));
    EXPECT_TRUE(processor.tracks[0].muted.load());
    EXPECT_FALSE(processor.tracks[1].muted.load());
}

TEST_F(RemoteControl, NoteAndControllerWithTheSameNumberAreDifferentMessages)
{
    // The binding is for controller 36, so note 36 on the same channel does not match and goes to
    // the output.
    bind(true, 1, 36, MidiAction::ToggleMute, 0);
    send(on(1, 36, 100));
    EXPECT_FALSE(processor.tracks[0].muted.load());
    EXPECT_EQ(runner.events.size(), 1u) << "the note passes through";
}

//==============================================================================
TEST_F(RemoteControl, ChannelSixteenNotesSelectPatterns)
{
    // Notes 12 to 27 on channel 16 select patterns 0 to 15, so 12 picks pattern 0 and 27 picks 15.
    // While stopped, the block takes the queue at once, leaving queuedPattern at -1 and
    // playingPattern following the selection.
    send(on(16, 12, 100));
    EXPECT_EQ(processor.selectedPattern.load(), 0);
    EXPECT_EQ(processor.queuedPattern.load(), -1) << "taken by the stopped block";
    EXPECT_EQ(processor.playingPattern.load(), 0);

    send(on(16, 27, 100));
    EXPECT_EQ(processor.selectedPattern.load(), 15);
    EXPECT_EQ(processor.playingPattern.load(), 15);

    // The note-off for 20 is swallowed without effect. Notes 11 and 28 lie outside the range and
    // pass, reported at 512 plus their offset after two earlier 256-sample blocks; 0x9f is a
    // channel-16 note-on.
    send({{0, off(16, 20)}, {1, on(16, 11, 100)}, {2, on(16, 28, 100)}});
    EXPECT_EQ(processor.selectedPattern.load(), 15);
    EXPECT_EQ(runner.events,
              (std::vector<CapturedEvent>{{512 + 1, {0x9f, 11, 100}}, {512 + 2, {0x9f, 28, 100}}}))
        << "notes 12-27 are swallowed, their neighbours pass";
}

TEST_F(RemoteControl, LearnedPatternBindingSilencesItsFixedNote)
{
    // A learned binding for SelectPattern with target 0 takes over pattern 0's fixed note 12,
    // which is then swallowed and does nothing.
    bind(false, 1, 50, MidiAction::SelectPattern, 0);
    processor.selectedPattern.store(3);
    send(on(16, 12, 100));
    EXPECT_EQ(processor.selectedPattern.load(), 3);
    EXPECT_TRUE(runner.events.empty()) << "swallowed without effect";

    send(on(16, 13, 100));
    EXPECT_EQ(processor.selectedPattern.load(), 1) << "other patterns keep their fixed notes";
}

TEST_F(RemoteControl, ChannelTenTrackNoteSelectsAndPreviewsInTheSameBlock)
{
    // Channel-10 note 39 belongs to track 3 in this setup, so the track is selected and previewed
    // within one block. The only output is the expected preview note-on, not the incoming message
    // at sample 40 with velocity 90.
    send({{40, on(10, 39, 90)}});
    EXPECT_EQ(processor.selectedTrack.load(), 3);
    EXPECT_EQ(runner.events, std::vector<CapturedEvent>{noteOn(0, 39, 100)});
}

TEST_F(RemoteControl, ChannelTenLowestMatchingTrackWins)
{
    // Two tracks share note 60, and the scan settles on the lower index.
    processor.tracks[2].midiNote.store(60);
    processor.tracks[6].midiNote.store(60);
    send(on(10, 60, 90));
    EXPECT_EQ(processor.selectedTrack.load(), 2);
}

struct PreviewRuleCase
{
    const char* name;
    bool playing;
    bool previewDuringPlayback;
    bool previews;
};

class PreviewRule : public RemoteControl, public ::testing::WithParamInterface<PreviewRuleCase>
{
};

TEST_P(PreviewRule, TrackNoteAlwaysSelectsAndPreviewsUnlessPlayingWithPreviewsOff)
{
    const auto c = GetParam();
    processor.enablePreviewDuringPlayback.store(c.previewDuringPlayback);
    // Playing only changes whether a preview is emitted; the track is selected either way.
    if (c.playing)
        runner.startTransport(0.0, 120.0);
    send(on(10, 40, 100));

    EXPECT_EQ(processor.selectedTrack.load(), 4);
    // A preview counts as any output event carrying track 4's note, 40.
    const bool previewed = !runner.eventsOfNote(40).empty();
    EXPECT_EQ(previewed, c.previews);

    processor.selectedTrack.store(0);
    // The SelectTrack action follows the same rule: selecting track 5 previews its note, 41.
    bind(false, 1, 1, MidiAction::SelectTrack, 5);
    send(on(1, 1, 100));
    EXPECT_EQ(processor.selectedTrack.load(), 5);
    EXPECT_EQ(!runner.eventsOfNote(41).empty(), c.previews) << "the SelectTrack action too";
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewRule,
                         ::testing::Values(PreviewRuleCase{"Stopped", false, false, true},
                                           PreviewRuleCase{"PlayingPreviewsOff", true, false,
                                                           false},
                                           PreviewRuleCase{"PlayingPreviewsOn", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteControl, LearnedTrackBindingSilencesItsFixedNote)
{
    // A controller bound to SelectTrack for track 3 takes over that track's fixed channel-10 note.
    // Note 39 is swallowed, and the selection stays at track 0.
    bind(true, 1, 1, MidiAction::SelectTrack, 3);
    send(on(10, 39, 100));
    EXPECT_EQ(processor.selectedTrack.load(), 0);
    EXPECT_TRUE(runner.events.empty());
}

TEST_F(RemoteControl, UnclaimedEventsPassThroughAtTheirPositions)
{
    bind(true, 1, 20, MidiAction::ToggleMute, 0);
    juce::MidiBuffer input;
    input.addEvent(cc(1, 21, 5), 3);   // unbound controller
    input.addEvent(cc(1, 20, 127), 4); // bound: swallowed
    input.addEvent(on(1, 60, 90), 5);  // channel 1 note
    input.addEvent(on(10, 61, 90), 6); // channel 10, no track plays 61
    input.addEvent(juce::MidiMessage::pitchWheel(2, 9000), 7);
    input.addEvent(juce::MidiMessage::midiStart(), 8);
    const juce::uint8 sysex[] = {0x7e, 0x7f, 0x06, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
    input.addEvent(juce::MidiMessage::createSysExMessage(sysex, sizeof(sysex)), 9);
    runner.runBlock(64, input);

    // Six of the seven events reach the output in input order and at their input positions. Only
    // the bound controller is swallowed, yet it still mutes track 0. 0xb0 is a channel-1
    // controller and 0x99 a channel-10 note-on.
    ASSERT_EQ(runner.events.size(), 6u);
    EXPECT_EQ(runner.events[0], (CapturedEvent{3, {0xb0, 21, 5}}));
    EXPECT_EQ(runner.events[1], (CapturedEvent{5, {0x90, 60, 90}}));
    EXPECT_EQ(runner.events[2], (CapturedEvent{6, {0x99, 61, 90}}));
    EXPECT_EQ(runner.events[3].sample, 7);
    EXPECT_EQ(runner.events[4], (CapturedEvent{8, {0xfa}}));
    EXPECT_EQ(runner.events[5].sample, 9);
    // JUCE frames the sysex with 0xF0 and 0xF7, two bytes more than the payload.
    EXPECT_EQ(runner.events[5].bytes.size(), sizeof(sysex) + 2);
    EXPECT_TRUE(processor.tracks[0].muted.load());
}

//==============================================================================
TEST_F(RemoteControl, LearnCapturesTheNextNoteOnOrControllerAndSwallowsIt)
{
    // Clears any earlier capture so that this block's first usable message is the one taken.
    processor.learnedMessage.store(0);
    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleMute, 3));
    // Learning ignores both forms of note-off and captures the first note-on with nonzero
    // velocity, channel 4 note 62, which it swallows. Once something is captured, the later
    // controller routes normally and passes.
    send({{0, off(2, 50)}, {1, on(2, 50, 0)}, {2, on(4, 62, 90)}, {3, cc(5, 7, 1)}});

    EXPECT_EQ(processor.learnedMessage.load(), MidiLearn::makeCapture(false, 4, 62));
    ASSERT_EQ(runner.events.size(), 3u) << "the note-offs and the later controller pass";
    EXPECT_EQ(runner.events[2], (CapturedEvent{3, {0xb4, 7, 1}}));

    // Completion turns the request and the capture into a binding in a free slot, slot 0 here, and
    // clears both words so that a new learn can start.
    EXPECT_TRUE(processor.completeMidiLearn());
    EXPECT_EQ(processor.midiBindings[0].load(),
              MidiBinding::make(false, 4, 62, MidiAction::ToggleMute, 3));
    EXPECT_EQ(processor.learnRequest.load(), 0u);
    EXPECT_EQ(processor.learnedMessage.load(), 0u);

    send(on(4, 62, 90));
    EXPECT_TRUE(processor.tracks[3].muted.load()) << "the learned note now drives the action";
}

TEST_F(RemoteControl, LearnWordsPackAsDocumented)
{
    // The sums spell out the bit layout, each word starting with 1 in bit 0. A request holds the
    // action from bit 1 (ToggleMute is 5 here) and the target from bit 9. A capture holds the
    // controller flag at bit 1, the channel from bit 2 and the number from bit 7. A binding
    // extends the capture with the action from bit 14 (AccentVelocity is 13) and the target from
    // bit 22.
    EXPECT_EQ(MidiLearn::makeRequest(MidiAction::ToggleMute, 3), 1u + 5u * 2u + 3u * 512u);
    EXPECT_EQ(MidiLearn::makeCapture(true, 16, 127), 1u + 2u + 16u * 4u + 127u * 128u);
    EXPECT_EQ(MidiBinding::make(true, 16, 127, MidiAction::AccentVelocity, 255),
              1ull + 2ull + 16ull * 4ull + 127ull * 128ull + 13ull * 16384ull +
                  255ull * 4194304ull);
}

TEST_F(RemoteControl, LearningTheSameControllerForAnotherActionMovesIt)
{
    // Runs one full learn: clear the capture, post the request, send the message in its own block,
    // then complete.
    auto learn = [this](MidiAction action, int target, const juce::MidiMessage& message)
    {
        processor.learnedMessage.store(0);
        processor.learnRequest.store(MidiLearn::makeRequest(action, target));
        send(message);
        return processor.completeMidiLearn();
    };

    ASSERT_TRUE(learn(MidiAction::ToggleMute, 1, cc(1, 20, 127)));
    // Learning the same controller for a second action moves it. Its first binding goes, slot 0 is
    // reused, and every other slot stays empty.
    ASSERT_TRUE(learn(MidiAction::ToggleSolo, 2, cc(1, 20, 127)));
    EXPECT_EQ(processor.midiBindings[0].load(),
              MidiBinding::make(true, 1, 20, MidiAction::ToggleSolo, 2));
    for (int slot = 1; slot < PlinkrowAudioProcessor::maxMidiBindings; ++slot)
        EXPECT_EQ(processor.midiBindings[(size_t)slot].load(), 0u);

    // Learning a new message for a target that already has a binding replaces that binding, so the
    // controller's earlier binding is gone.
    ASSERT_TRUE(learn(MidiAction::ToggleSolo, 2, on(3, 70, 100)));
    EXPECT_EQ(processor.midiBindings[0].load(),
              MidiBinding::make(false, 3, 70, MidiAction::ToggleSolo, 2))
        << "a target keeps one binding";
}

TEST_F(RemoteControl, FullTableLosesTheLearn)
{
    // Fills every slot with a distinct note binding, for example slot 0 with channel 1 note 0, so
    // that none is free.
    for (int slot = 0; slot < PlinkrowAudioProcessor::maxMidiBindings; ++slot)
        processor.midiBindings[(size_t)slot].store(MidiBinding::make(
            false, 1 + slot / 100, slot % 100, MidiAction::ToggleStep, slot % 16));

    processor.learnedMessage.store(MidiLearn::makeCapture(true, 9, 9));
    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::GateTime, 0));
    // With no free slot and no slot listening to controller 9 on channel 9, the GateTime binding
    // is dropped.
    processor.completeMidiLearn();
    for (const auto& slot : processor.midiBindings)
        EXPECT_NE(MidiBinding::action(slot.load()), MidiAction::GateTime);

    // A slot emptied because it listened to the same message takes the new binding.
    processor.learnedMessage.store(MidiLearn::makeCapture(false, 1, 0));
    // The capture is channel 1 note 0, the message slot 0 listens to.
    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::GateTime, 0));
    processor.completeMidiLearn();
    EXPECT_EQ(processor.midiBindings[0].load(),
              MidiBinding::make(false, 1, 0, MidiAction::GateTime, 0))
        << "the slot freed by the same message is reused";
}

TEST_F(RemoteControl, LearnCompletionDropsWhatItCannotUse)
{
    // In each case completion has nothing usable: no capture, no request, action None, or a
    // channel outside 1..16. It must return false, still clear the capture, and write no slot.
    const struct
    {
        const char* name;
        uint32_t captured;
        uint32_t request;
    } cases[] = {
        {"nothing captured", 0, MidiLearn::makeRequest(MidiAction::ToggleMute, 0)},
        {"no request", MidiLearn::makeCapture(true, 1, 1), 0},
        {"action none", MidiLearn::makeCapture(true, 1, 1),
         MidiLearn::makeRequest(MidiAction::None, 0)},
        {"channel 0", MidiLearn::makeCapture(true, 0, 1),
         MidiLearn::makeRequest(MidiAction::ToggleMute, 0)},
        {"channel 17", MidiLearn::makeCapture(true, 17, 1),
         MidiLearn::makeRequest(MidiAction::ToggleMute, 0)},
    };
    for (const auto& c : cases)
    {
        processor.learnedMessage.store(c.captured);
        processor.learnRequest.store(c.request);
        EXPECT_FALSE(processor.completeMidiLearn()) << c.name;
        EXPECT_EQ(processor.learnedMessage.load(), 0u) << c.name;
        for (const auto& slot : processor.midiBindings)
            EXPECT_EQ(slot.load(), 0u) << c.name;
    }
}

TEST_F(RemoteControl, CapturedMessageWaitsWhileLaterEventsRouteNormally)
{
    bind(true, 1, 5, MidiAction::ToggleMute, 2);
    // A request is pending while nothing has been captured yet.
    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleSolo, 0));
    // The first note-on is captured and swallowed. The bound controller still mutes track 2, and
    // the second note passes (0x91 is a channel-2 note-on) because the capture waits for
    // completion.
    send({{0, on(2, 10, 100)}, {1, cc(1, 5, 127)}, {2, on(2, 11, 100)}});
    EXPECT_EQ(processor.learnedMessage.load(), MidiLearn::makeCapture(false, 2, 10));
    EXPECT_TRUE(processor.tracks[2].muted.load());
    EXPECT_EQ(runner.events, (std::vector<CapturedEvent>{{2, {0x91, 11, 100}}}));
}

TEST_F(RemoteControl, RemoveMidiBindingEmptiesEverySlotOfThatTarget)
{
    // Slots 3 and 7 share an action and target, though one listens to a controller and the other
    // to a note. Slot 8 differs in target and slot 9 in action, so only 3 and 7 may be emptied.
    processor.midiBindings[3].store(MidiBinding::make(true, 1, 1, MidiAction::ToggleMute, 2));
    processor.midiBindings[7].store(MidiBinding::make(false, 1, 2, MidiAction::ToggleMute, 2));
    processor.midiBindings[8].store(MidiBinding::make(false, 1, 3, MidiAction::ToggleMute, 3));
    processor.midiBindings[9].store(MidiBinding::make(false, 1, 4, MidiAction::ToggleSolo, 2));
    processor.removeMidiBinding(MidiAction::ToggleMute, 2);
    EXPECT_EQ(processor.midiBindings[3].load(), 0u);
    EXPECT_EQ(processor.midiBindings[7].load(), 0u);
    EXPECT_NE(processor.midiBindings[8].load(), 0u);
    EXPECT_NE(processor.midiBindings[9].load(), 0u);
}
} // namespace
