/*
 * Drives the editor's mouse and knob handlers directly and checks what they write into the
 * processor and show on the widgets. SetUp clears every pattern, so each test starts from empty
 * steps and accents in pattern 0. Step strokes are built from a press, drags and a release on one
 * step button, with drag points given in design units; pad clicks at fixed points hit the pad's
 * mute, solo, swing, random and select areas. A host listener records which parameter indices the
 * handlers report to the host.
 */
#include "support/EditorFixture.h"

#include <set>

namespace
{
using namespace plinkrow::test;
using juce::ModifierKeys;

class EditorActions : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor();
        // refreshSteps after the reset makes the buttons show the cleared pattern before any
        // stroke begins.
        for (auto& pattern : processor->patterns)
            pattern.reset();
        editor->refreshSteps();
    }

    // Pattern 0, track 0 is what a fresh editor shows, so strokes land here.
    uint32_t steps(int track = 0) { return processor->patterns[0].steps[(size_t)track].load(); }
    uint32_t accents(int track = 0) { return processor->patterns[0].accents[(size_t)track].load(); }

    /** A press on one step button, drags to design-unit x positions, then the release. */
    void stroke(int step, int mods, std::initializer_list<float> dragXs, float dragY = 250.0f)
    {
        auto& button = editor->stepButtons[(size_t)step];
        // The press and release sit at (18, 20) inside the button; only the drags choose further
        // steps.
        button.mouseDown(mouseEventOn(button, {18, 20}, buttons(mods)));
        for (float x : dragXs)
        {
            // Positions in the pressed button's own design units, as the framework delivers them.
            const juce::Point<float> local(x - (float)button.getX(), dragY - (float)button.getY());
            button.mouseDrag(mouseEventOn(button, local, buttons(mods)));
        }
        button.mouseUp(mouseEventOn(button, {18, 20}, buttons(mods)));
    }

    // Buttons sit 40 units apart from x = 20, with 10 more after every group of four; 18 reaches
    // the middle. Step 3 gives 20 + 120 + 0 + 18 = 158, step 4 gives 20 + 160 + 10 + 18 = 208.
    static float centreOf(int step) { return (float)(20 + 40 * step + 10 * (step / 4) + 18); }
};

TEST_F(EditorActions, LeftStrokeFromAnEmptyStepPaintsSteps)
{
    // Step 5 is passed over between the drags to steps 4 and 6 and stays clear: only steps under a
    // drag point are painted, the gaps are not filled.
    stroke(2, ModifierKeys::leftButtonModifier, {centreOf(3), centreOf(4) + 3, centreOf(6)});
    EXPECT_EQ(steps(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 6));
    EXPECT_EQ(accents(), 0u);
    EXPECT_TRUE(editor->stepButtons[6].getToggleState()) << "refreshed at once";
    // The painting flag drops on release, so a later drag starts no stroke.
    EXPECT_FALSE(editor->paintingSteps);
}

TEST_F(EditorActions, LeftStrokeFromASetStepClears)
{
    processor->patterns[0].steps[0].store(0xffff);
    stroke(5, ModifierKeys::leftButtonModifier, {centreOf(6), centreOf(7)});
    // The stroke starts on a set step, so it clears; steps it never reached keep their bits.
    EXPECT_EQ(steps(), 0xffffu & ~((1u << 5) | (1u << 6) | (1u << 7)));
}

TEST_F(EditorActions, RightStrokeTouchesOnlyAccents)
{
    processor->patterns[0].steps[0].store(0x0f0f);
    stroke(0, ModifierKeys::rightButtonModifier, {centreOf(1), centreOf(2)});
    // A right stroke sets accents 0 to 2 and leaves the step bits as they were.
    EXPECT_EQ(accents(), 0b111u);
    EXPECT_EQ(steps(), 0x0f0fu);
    EXPECT_TRUE(editor->stepButtons[1].isAccent);
}

TEST_F(EditorActions, DragBeyondTheRowPaintsTheNearestStep)
{
    // Both points lie past the last button, so each maps to step 16 (index 15).
    stroke(14, ModifierKeys::leftButtonModifier, {900.0f, 2000.0f});
    EXPECT_EQ(steps(), (1u << 14) | (1u << 15)) << "beyond the right end: step 16";

    stroke(0, ModifierKeys::leftButtonModifier, {centreOf(9)}, -400.0f);
    EXPECT_TRUE((steps() >> 9) & 1u) << "far above the row: the step under the pointer";

    // Half-way between two centres the lower step wins.
    processor->patterns[0].steps[0].store(0);
    stroke(10, ModifierKeys::leftButtonModifier, {(centreOf(11) + centreOf(12)) / 2.0f});
    // The midpoint between the centres of 11 and 12 goes to 11, so only 10 and 11 are set.
    EXPECT_EQ(steps(), (1u << 10) | (1u << 11));
}

TEST_F(EditorActions, StrokesScaleWithTheWindow)
{
    editor->setSize(1434, 435);
    stroke(0, ModifierKeys::leftButtonModifier, {centreOf(3)});
    // At scale 1.5 the design x of step 3 still hits step 3 (bits 0 and 3), so the handler turns
    // real pixels back into design units.
    EXPECT_EQ(steps(), 0b1001u);
}

TEST_F(EditorActions, MiddleClickSetsTheLastStep)
{
    auto& button = editor->stepButtons[3];
    button.mouseDown(mouseEventOn(button, {5, 5}, buttons(ModifierKeys::middleButtonModifier)));
    // A middle click makes the clicked step the last: length is its index plus one, 3 + 1 = 4, and
    // later steps leave the range.
    EXPECT_EQ(processor->patterns[0].length[0].load(), 4);
    EXPECT_FALSE(editor->stepButtons[4].isInRange);
    EXPECT_TRUE(editor->stepButtons[3].isInRange);
}

struct ExclusiveCase
{
    const char* name;
    std::set<int> before;
    int clicked;
    std::set<int> after;
};

std::set<int> flagged(PlinkrowAudioProcessor& p, bool solo)
{
    std::set<int> result;
    // Reads eight tracks' solo or mute flags into a set, so a whole case compares in one check.
    for (int t = 0; t < 8; ++t)
        if ((solo ? p.tracks[(size_t)t].solo : p.tracks[(size_t)t].muted).load())
            result.insert(t);
    return result;
}

TEST_F(EditorActions, ExclusiveMute)
{
    // A track that was not muted becomes the only muted one; a track that was muted is unmuted
    // while every other track is muted, whatever was muted before.
    const ExclusiveCase cases[] = {
        {"unmuted track alone", {}, 3, {3}},
        {"unmuted among muted", {0, 1}, 3, {3}},
        {"the only muted track", {3}, 3, {0, 1, 2, 4, 5, 6, 7}},
        {"muted among muted", {3, 5}, 3, {0, 1, 2, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
    {
        for (int t = 0; t < 8; ++t)
            processor->tracks[(size_t)t].muted.store(c.before.count(t) > 0);
        auto& pad = editor->drumPads[(size_t)c.clicked];
        // A middle click at (10, 70) on the pad hits the mute area.
        pad.mouseDown(mouseEventOn(pad, {10, 70}, buttons(ModifierKeys::middleButtonModifier)));
        EXPECT_EQ(flagged(*processor, false), c.after) << c.name;
        EXPECT_EQ(editor->drumPads[(size_t)c.clicked].isMuted, c.after.count(c.clicked) > 0);
    }
}

TEST_F(EditorActions, ExclusiveSolo)
{
    // Solo differs from mute: clicking a soloed track clears every solo instead of soloing the
    // others.
    const ExclusiveCase cases[] = {
        {"unsoloed track", {}, 2, {2}},
        {"unsoloed among soloed", {0, 6}, 2, {2}},
        {"soloed track clears every solo", {2, 6}, 2, {}},
    };
    for (const auto& c : cases)
    {
        for (int t = 0; t < 8; ++t)
            processor->tracks[(size_t)t].solo.store(c.before.count(t) > 0);
        auto& pad = editor->drumPads[(size_t)c.clicked];
        // Ctrl with a left click at (100, 70), the solo area, is the other path to the exclusive
        // toggle.
        pad.mouseDown(
            mouseEventOn(pad, {100, 70},
                         buttons(ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier)));
        EXPECT_EQ(flagged(*processor, true), c.after) << c.name;
    }
}

TEST_F(EditorActions, MuteSoloAndParticipationToggles)
{
    auto& pad = editor->drumPads[5];
    const auto left = buttons(ModifierKeys::leftButtonModifier);
    // Left clicks on the four areas toggle mute, solo, swing and random. The two participation
    // flags start on, so one click turns each off, and a second swing click turns it back on.
    pad.mouseDown(mouseEventOn(pad, {10, 70}, left));
    pad.mouseDown(mouseEventOn(pad, {100, 70}, left));
    pad.mouseDown(mouseEventOn(pad, {10, 10}, left));
    pad.mouseDown(mouseEventOn(pad, {100, 10}, left));
    EXPECT_TRUE(processor->tracks[5].muted.load());
    EXPECT_TRUE(processor->tracks[5].solo.load());
    EXPECT_FALSE(processor->trackSwingEnabled[5]->get());
    EXPECT_FALSE(processor->trackRandomEnabled[5]->get());
    EXPECT_FALSE(editor->drumPads[5].swingEnabled);
    pad.mouseDown(mouseEventOn(pad, {10, 10}, left));
    EXPECT_TRUE(processor->trackSwingEnabled[5]->get());
}

TEST_F(EditorActions, SelectAndPreviewWhileStopped)
{
    auto& pad = editor->drumPads[2];
    // A click at (60, 43) lies outside the four toggle areas and selects and previews the track.
    pad.mouseDown(mouseEventOn(pad, {60, 43}, buttons(ModifierKeys::leftButtonModifier)));
    EXPECT_EQ(processor->selectedTrack.load(), 2);
    EXPECT_EQ(processor->previewTrack.load(), 2);
    EXPECT_TRUE(editor->drumPads[2].isFlashing);
    EXPECT_TRUE(editor->drumPads[2].isSelected);

    const double flashEnd = editor->padFlashEndMs[2];
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A flash lasts about 120 ms from the click; each tick compares the end time with the clock,
    // so moving the end into the past clears the flash at the next tick.
    EXPECT_NEAR(flashEnd - now, 120.0, 20.0);
    tick();
    EXPECT_TRUE(editor->drumPads[2].isFlashing) << "still within 120 ms";
    editor->padFlashEndMs[2] = now - 1.0;
    tick();
    EXPECT_FALSE(editor->drumPads[2].isFlashing);
}

TEST_F(EditorActions, SelectWithoutPreviewWhilePlayingUnlessAllowed)
{
    BlockRunner runner(*processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    // One small block with the transport running makes the processor count as playing.
    runner.runBlock(32);
    auto& pad = editor->drumPads[4];
    pad.mouseDown(mouseEventOn(pad, {60, 43}, buttons(ModifierKeys::leftButtonModifier)));
    EXPECT_EQ(processor->selectedTrack.load(), 4);
    // -1 means no preview is queued; the click still selects the track.
    EXPECT_EQ(processor->previewTrack.load(), -1);
    EXPECT_FALSE(editor->drumPads[4].isFlashing);

    processor->enablePreviewDuringPlayback.store(true);
    pad.mouseDown(mouseEventOn(pad, {60, 43}, buttons(ModifierKeys::leftButtonModifier)));
    EXPECT_EQ(processor->previewTrack.load(), 4);
}

TEST_F(EditorActions, SelectPatternWhileStoppedAndWhilePlaying)
{
    auto& button = editor->patternButtons[4];
    // Pattern buttons act on release. With the transport stopped, the choice plays at once and
    // nothing is queued.
    button.mouseUp(mouseEventOn(button, {5, 5}, buttons(ModifierKeys::leftButtonModifier)));
    EXPECT_EQ(processor->selectedPattern.load(), 4);
    EXPECT_EQ(processor->playingPattern.load(), 4);
    EXPECT_EQ(processor->queuedPattern.load(), -1);
    EXPECT_TRUE(editor->patternButtons[4].isSelected);
    EXPECT_TRUE(editor->patternButtons[4].isPlaying);

    BlockRunner runner(*processor, 44100.0);
    runner.startTransport(0.0, 120.0);
    runner.runBlock(32);
    auto& other = editor->patternButtons[9];
    other.mouseUp(mouseEventOn(other, {5, 5}, buttons(ModifierKeys::leftButtonModifier)));
    EXPECT_EQ(processor->selectedPattern.load(), 9);
    EXPECT_EQ(processor->playingPattern.load(), 4);
    // While playing, the new pattern is selected and queued, and the one already playing keeps on
    // until the change.
    EXPECT_EQ(processor->queuedPattern.load(), 9);
    EXPECT_TRUE(editor->patternButtons[9].isQueued);
}

struct KnobCouplingCase
{
    const char* name;
    int normalBefore, accentBefore;
    bool turnNormal;
    double knobValue;
    int normalAfter, accentAfter;
};

TEST_F(EditorActions, VelocityKnobsKeepAccentAboveNormal)
{
    // Raising normal to accent or past it pushes accent to normal + 1 (110 gives 111); lowering
    // accent to normal or under it pulls normal to accent − 1 (50 gives 49); a move that keeps
    // accent above normal touches only the turned knob.
    const KnobCouplingCase cases[] = {
        {"normal past accent", 90, 100, true, 110, 110, 111},
        {"accent below normal", 60, 100, false, 50, 49, 50},
        {"normal below accent", 90, 100, true, 40, 40, 100},
    };
    for (const auto& c : cases)
    {
        *processor->normalVelocity = c.normalBefore;
        *processor->accentVelocity = c.accentBefore;
        auto& knob = c.turnNormal ? editor->normalVelocityKnob : editor->accentVelocityKnob;
        // The value is set with no notification and the handler is then called directly, so only
        // the coupling code writes the parameters.
        knob.setValue(c.knobValue, juce::dontSendNotification);
        knob.onValueChange();
        EXPECT_EQ(processor->normalVelocity->get(), c.normalAfter) << c.name;
        EXPECT_EQ(processor->accentVelocity->get(), c.accentAfter) << c.name;
    }
}

/** Records which parameters the host is told about. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        changed.insert(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::set<int> changed;
};

TEST_F(EditorActions, KnobsWriteParametersThroughTheHost)
{
    HostListener host;
    processor->addListener(&host);
    editor->swingKnob.setValue(68.0, juce::sendNotificationSync);
    editor->randomKnob.setValue(25.0, juce::sendNotificationSync);
    editor->gateKnob.setValue(300.0, juce::sendNotificationSync);
    processor->removeListener(&host);

    EXPECT_FLOAT_EQ(processor->globalSwing->get(), 68.0f);
    EXPECT_EQ(editor->swingLabel.getText(), "SWING 68%");
    EXPECT_FLOAT_EQ(processor->globalRandom->get(), 25.0f);
    EXPECT_FLOAT_EQ(processor->gateMs->get(), 300.0f);
    EXPECT_EQ(editor->gateLabel.getText(), "GATE 300 ms") << "the knob handler's spelling";
    // Swing, random and gate are reported to the host as parameters 0, 1 and 2.
    EXPECT_EQ(host.changed, (std::set<int>{0, 1, 2}));

    editor->divisionKnob.setValue(4.0, juce::sendNotificationSync);
    // The division knob writes the shown pattern's division rather than a host parameter; the
    // test's listener is already removed here.
    EXPECT_EQ(processor->patterns[0].division.load(), 4);
    EXPECT_EQ(editor->divisionLabel.getText(), "DIV 1/32");
}

TEST_F(EditorActions, SwingParticipationIsReportedToTheHost)
{
    HostListener host;
    processor->addListener(&host);
    auto& pad = editor->drumPads[1];
    pad.mouseDown(mouseEventOn(pad, {10, 10}, buttons(ModifierKeys::leftButtonModifier)));
    processor->removeListener(&host);
    // Swing participation for track t is reported as parameter 5 + 2 × t, so 7 for track 1.
    EXPECT_EQ(host.changed, std::set<int>{5 + 2 * 1});
}
} // namespace
