/*
 * Tests for what the editor shows while a MIDI Learn is pending. Each LearnEntry chooses a learn
 * through the same menu handler a user reaches, and names the widget whose outline should pulse
 * plus the action and target the processor should wait for. The fixture runs audio blocks through
 * a BlockRunner, so a controller message arrives as it would from MIDI input; each tick then lets
 * the editor collect the captured message, update its outlines and status text, and repaint.
 * Between them, the tests cover the start of a wait, its moving to another target or being
 * cancelled, and its learn.
 */
#include "editor/MenuIds.h"
#include "support/EditorFixture.h"

namespace
{
using namespace plinkrow::test;
using Editor = PlinkrowAudioProcessorEditor;
namespace Theme = PlinkrowColours::Theme;

// Escape is the key that cancels a pending learn.
const juce::KeyPress escape(juce::KeyPress::escapeKey);

/** A "MIDI Learn" menu entry as a user chooses it, and the widget that shows its wait. */
struct LearnEntry
{
    const char* name;
    void (*choose)(Editor&);
    juce::Component& (*widget)(Editor&);
    LearnOutline& (*outline)(Editor&);
    MidiAction action;
    int target;
};

// Menu index 5 is the sixth pattern button. The targets here are zero-based, while the names are
// one-based.
const LearnEntry patternSix{"pattern 6",
                            [](Editor& e) { e.handlePatternMenuResult(PatternMenuId::learn, 5); },
                            [](Editor& e) -> juce::Component& { return e.patternButtons[5]; },
                            [](Editor& e) -> LearnOutline&
                            { return e.patternButtons[5].learnOutline; },
                            MidiAction::SelectPattern,
                            5};
const LearnEntry stepFive{"step 5",
                          [](Editor& e) { e.handleStepMenuResult(StepMenuId::learnStep, 4); },
                          [](Editor& e) -> juce::Component& { return e.stepButtons[4]; },
                          [](Editor& e) -> LearnOutline& { return e.stepButtons[4].learnOutline; },
                          MidiAction::ToggleStep,
                          4};
const LearnEntry accentOfStepFive{
    "accent of step 5",
    [](Editor& e) { e.handleStepMenuResult(StepMenuId::learnAccent, 4); },
    [](Editor& e) -> juce::Component& { return e.stepButtons[4]; },
    [](Editor& e) -> LearnOutline& { return e.stepButtons[4].learnOutline; },
    MidiAction::ToggleAccent,
    4};
const LearnEntry muteOfTrackFour{
    "mute of track 4",
    [](Editor& e) { e.handleTrackMenuResult(TrackMenuId::learnMute, 3, 0); },
    [](Editor& e) -> juce::Component& { return e.drumPads[3]; },
    [](Editor& e) -> LearnOutline& { return e.drumPads[3].learnOutline; },
    MidiAction::ToggleMute,
    3};
// Knob entries use target 0, since the action alone names the knob.
const LearnEntry gateKnob{"gate knob",
                          [](Editor& e)
                          { e.handleKnobMenuResult(KnobMenuId::learn, MidiAction::GateTime); },
                          [](Editor& e) -> juce::Component& { return e.gateKnob; },
                          [](Editor& e) -> LearnOutline& { return e.gateKnob.learnOutline; },
                          MidiAction::GateTime,
                          0};
const LearnEntry accentVelocityKnob{
    "accent velocity knob",
    [](Editor& e) { e.handleKnobMenuResult(KnobMenuId::learn, MidiAction::AccentVelocity); },
    [](Editor& e) -> juce::Component& { return e.accentVelocityKnob; },
    [](Editor& e) -> LearnOutline& { return e.accentVelocityKnob.learnOutline; },
    MidiAction::AccentVelocity,
    0};

// Compares colour channels within 3 of 255, ignoring alpha, so anti-aliased edges of the outline
// still count as its colour.
bool isNear(juce::Colour a, juce::Colour b)
{
    constexpr int tolerance = 3;
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// True only when every pixel in the area matches exactly; it stops at the first difference.
bool sameArea(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

class MidiLearnFeedback : public EditorFixture
{
protected:
    // runner is a member, so it is built in the initialiser list; processorFor creates the
    // processor there so the runner can hold it before SetUp opens the editor on the same one.
    MidiLearnFeedback() : runner(*processorFor(), 44100.0) {}

    // Opens the editor on that processor and runs one tick, so every test starts from a settled,
    // idle window.
    void SetUp() override
    {
        openEditor();
        tick();
    }

    PlinkrowAudioProcessor* processorFor()
    {
        processor = std::make_unique<PlinkrowAudioProcessor>();
        return processor.get();
    }

    /** A controller message arrives from the MIDI input, in one block. */
    void receiveController(int channel, int number)
    {
        juce::MidiBuffer input;
        input.addEvent(juce::MidiMessage::controllerEvent(channel, number, 64), 0);
        runner.runBlock(256, input);
    }

    // Counts shown outlines on pads, steps, pattern buttons and five knobs; the division knob is
    // not counted.
    int shownOutlines()
    {
        auto& e = *editor;
        int shown = 0;
        auto count = [&shown](const LearnOutline& outline) { shown += outline.isShown() ? 1 : 0; };
        for (const auto& pad : e.drumPads)
            count(pad.learnOutline);
        for (const auto& step : e.stepButtons)
            count(step.learnOutline);
        for (const auto& button : e.patternButtons)
            count(button.learnOutline);
        for (const auto* knob : {&e.swingKnob, &e.randomKnob, &e.gateKnob, &e.normalVelocityKnob,
                                 &e.accentVelocityKnob})
            count(knob->learnOutline);
        return shown;
    }

    // A wait shows in three places at once: the processor's request, the chosen widget's outline,
    // which is the only one shown, and the status text.
    void expectWaitingFor(const LearnEntry& entry)
    {
        EXPECT_EQ(processor->learnRequest.load(),
                  MidiLearn::makeRequest(entry.action, entry.target))
            << entry.name;
        EXPECT_TRUE(entry.outline(*editor).isShown()) << entry.name;
        EXPECT_EQ(shownOutlines(), 1) << entry.name << ": its widget alone";
        EXPECT_EQ(editor->statusText, "Waiting for MIDI... (Esc cancels)") << entry.name;
    }

    // The reverse of expectWaitingFor: no request, no outline, and empty status text.
    void expectNotWaiting(const char* why)
    {
        EXPECT_EQ(processor->learnRequest.load(), 0u) << why;
        EXPECT_EQ(shownOutlines(), 0) << why;
        EXPECT_TRUE(editor->statusText.isEmpty()) << why;
    }

    // True when any binding slot is nonzero, which is what the test takes a set binding to be.
    bool anyBinding() const
    {
        for (const auto& slot : processor->midiBindings)
            if (slot.load() != 0)
                return true;
        return false;
    }

    BlockRunner runner;
};

TEST_F(MidiLearnFeedback, TheWidgetPulsesAloneUntilAMessageIsLearned)
{
    // Incremented before each use, so the entries bind controllers 21 to 25 and no two share a
    // number.
    int number = 20;
    for (const auto* entry :
         {&patternSix, &stepFive, &muteOfTrackFour, &gateKnob, &accentVelocityKnob})
    {
        entry->choose(*editor);
        expectWaitingFor(*entry);
        EXPECT_GT(entry->outline(*editor).getPulse(), 0.9f) << "a wait begins bright";

        // While waiting, each tick asks for exactly one repaint, for the pulsing widget only.
        for (int i = 0; i < 2; ++i)
        {
            const int before = editor->repaintsRequested;
            tick();
            EXPECT_EQ(editor->repaintsRequested - before, 1)
                << entry->name << ": each tick of the wait repaints its widget, nothing else";
            EXPECT_TRUE(entry->outline(*editor).isShown());
        }

        // The message is captured on the audio side; the tick that follows hands it over, which
        // ends the wait and records the binding.
        receiveController(1, ++number);
        tick();
        expectNotWaiting(entry->name);
        EXPECT_TRUE(processor->hasBindingFor(entry->action, entry->target)) << entry->name;

        // Once the learn is done, ticks must request no repaints at all.
        const int before = editor->repaintsRequested;
        tick();
        tick();
        EXPECT_EQ(editor->repaintsRequested, before) << "an idle window after a learn";
    }
}

TEST_F(MidiLearnFeedback, TheOutlineAndTheWaitingTextAreDrawn)
{
    const auto idle = render(*editor);
    patternSix.choose(*editor);
    const auto waiting = render(*editor);

    const auto button = editor->patternButtons[5].getBoundsInParent();
    // One pixel inside the button's top edge, where the outline is drawn.
    const juce::Point<int> topEdge{button.getCentreX(), button.getY() + 1};
    EXPECT_TRUE(isNear(waiting.getPixelAt(topEdge.x, topEdge.y), Theme::Highlight))
        << waiting.getPixelAt(topEdge.x, topEdge.y).toDisplayString(true);
    EXPECT_FALSE(isNear(idle.getPixelAt(topEdge.x, topEdge.y), Theme::Highlight));

    // The status text is drawn in the window's lower-right corner, in place of the title.
    const juce::Rectangle<int> titleCorner{600, 240, 336, 40};
    EXPECT_FALSE(sameArea(idle, waiting, titleCorner)) << "the text replaces the title";
    int ink = 0;
    for (int y = titleCorner.getY(); y < titleCorner.getBottom(); ++y)
        for (int x = titleCorner.getX(); x < titleCorner.getRight(); ++x)
            ink += waiting.getPixelAt(x, y) == Theme::Text ? 1 : 0;
    EXPECT_GT(ink, 100) << "the text is drawn in the title's colour";

    ASSERT_TRUE(editor->keyPressed(escape));
    const auto cancelled = render(*editor);
    // Cancelling must restore every pixel of the idle window, so no outline or text is left
    // behind.
    EXPECT_TRUE(sameArea(idle, cancelled, cancelled.getBounds())) << "the window as it was";
}

TEST_F(MidiLearnFeedback, EscCancelsAWaitingLearn)
{
    EXPECT_TRUE(editor->getWantsKeyboardFocus());
    // keyPressed returns false when nothing is waiting, so Escape is passed on to the parent
    // components.
    EXPECT_FALSE(editor->keyPressed(escape)) << "nothing to cancel: left to the parents";

    muteOfTrackFour.choose(*editor);
    // Other keys are not consumed during a wait and must not disturb it.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('a')));
    expectWaitingFor(muteOfTrackFour);

    EXPECT_TRUE(editor->keyPressed(escape));
    expectNotWaiting("after Esc");
    const int before = editor->repaintsRequested;
    tick();
    EXPECT_EQ(editor->repaintsRequested, before) << "the pulse stopped";
}

// A second choice of the entry being waited for cancels it; a third starts it again. Escape then
// clears the wait before the next entry.
TEST_F(MidiLearnFeedback, ChoosingTheSameLearnAgainCancelsIt)
{
    for (const auto* entry : {&patternSix, &accentOfStepFive, &gateKnob})
    {
        entry->choose(*editor);
        tick();
        entry->choose(*editor);
        expectNotWaiting(entry->name);
        entry->choose(*editor);
        expectWaitingFor(*entry);
        EXPECT_TRUE(editor->keyPressed(escape));
    }
}

// Choosing a second learn while the first waits moves the single wait to the second. A message
// that arrives then binds only the second target.
TEST_F(MidiLearnFeedback, LearningAnotherTargetMovesTheWait)
{
    const struct
    {
        const LearnEntry& first;
        const LearnEntry& second;
    } moves[] = {{patternSix, muteOfTrackFour},
                 {stepFive, accentOfStepFive},
                 {gateKnob, accentVelocityKnob},
                 {accentVelocityKnob, patternSix}};
    for (const auto& move : moves)
    {
        // Bindings are cleared each round, so a binding left by an earlier round cannot make the
        // negative check pass or fail.
        for (auto& slot : processor->midiBindings)
            slot.store(0);
        move.first.choose(*editor);
        tick();
        move.second.choose(*editor);
        expectWaitingFor(move.second);

        receiveController(2, 7);
        tick();
        EXPECT_TRUE(processor->hasBindingFor(move.second.action, move.second.target))
            << move.second.name;
        EXPECT_FALSE(processor->hasBindingFor(move.first.action, move.first.target))
            << move.first.name;
        expectNotWaiting(move.second.name);
    }
}

TEST_F(MidiLearnFeedback, ACancelledLearnBindsNothing)
{
    // Esc, then a message; and a message the audio thread caught just before it saw the
    // cancel, still in the mailbox.
    patternSix.choose(*editor);
    ASSERT_TRUE(editor->keyPressed(escape));
    receiveController(1, 30);
    tick();
    EXPECT_FALSE(anyBinding());

    patternSix.choose(*editor);
    ASSERT_TRUE(editor->keyPressed(escape));
    // Stands in for a message the audio thread captured before it saw the cancel, left in the
    // mailbox. The next tick has to drop it because no learn is pending.
    processor->learnedMessage.store(MidiLearn::makeCapture(true, 1, 31));
    tick();
    EXPECT_FALSE(anyBinding());
    expectNotWaiting("a late capture");
}

// The request is stored while no editor is open; the next editor must find it and show it after
// its first tick.
TEST_F(MidiLearnFeedback, AWaitThatBeganBeforeTheWindowOpenedShows)
{
    closeEditor();
    processor->learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleSolo, 6));
    openEditor();
    tick();
    EXPECT_TRUE(editor->drumPads[6].learnOutline.isShown());
    EXPECT_EQ(editor->statusText, "Waiting for MIDI... (Esc cancels)");
}

// The pulse repeats every 1000 ms: 1 at each whole second, 0 at each half second, and 0.5 at the
// quarters. For example, 2500 ms is half a period into the third cycle, so the pulse is 0.
TEST(LearnOutline, PulsesOnceASecond)
{
    const struct
    {
        double elapsedMs;
        float pulse;
    } cases[] = {{0.0, 1.0f},   {250.0, 0.5f},  {500.0, 0.0f},
                 {750.0, 0.5f}, {1000.0, 1.0f}, {2500.0, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(LearnOutline::pulseAt(c.elapsedMs), c.pulse, 1e-6f) << c.elapsedMs << " ms";
}
} // namespace
