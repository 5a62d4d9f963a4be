// Undo and redo in the window: every kind of edit through the window's own actions and menus,
// strokes and knob drags as one step, the menu items, the keys, and a history that outlives the
// window and goes with a loaded state.

#include "editor/MenuIds.h"
#include "model/ParameterTable.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include <functional>
#include <sstream>

namespace
{
using namespace plinkrow::test;
using juce::ModifierKeys;

// commandModifier is Ctrl outside macOS and Cmd on macOS, so these are the Ctrl+Z, Ctrl+Shift+Z
// and Ctrl+Y chords the tests name.
const juce::KeyPress ctrlZ{'z', ModifierKeys::commandModifier, 0};
const juce::KeyPress ctrlShiftZ{'z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier,
                                0};
const juce::KeyPress ctrlY{'y', ModifierKeys::commandModifier, 0};

// Compares only the three parts of an EditableState that undo must restore: values, names and map.
bool sameState(const EditableState& a, const EditableState& b)
{
    return a.values == b.values && a.names == b.names && a.map == b.map;
}

class WindowUndo : public EditorFixture
{
public:
    // After resetting the patterns, tick lets the window show the cleared model before any test
    // takes a snapshot of it with shown().
    void SetUp() override
    {
        openEditor();
        for (auto& pattern : processor->patterns)
            pattern.reset();
        tick();
    }

    // Closes any open popup menu, then presses Cancel on alerts until none is left. The loop also
    // stops when a press fails, so it cannot spin forever.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        while (currentAlert() != nullptr && pressAlertButton("Cancel"))
            ;
    }

    EditHistory& history() { return processor->editHistory; }
    Pattern& pattern(int p) { return processor->patterns[(size_t)p]; }
    juce::String name(int track) { return processor->instanceConfig.padNames[(size_t)track]; }

    // The menu is rebuilt from the current file list on every call, so its Undo and Redo items
    // show the history as it is at that moment.
    juce::PopupMenu configMenu() { return editor->buildConfigMenu(editor->listConfigMenuFiles()); }
    void chooseInConfigMenu(int id)
    {
        editor->handleConfigMenuResult(id, editor->listConfigMenuFiles());
    }
    void chooseInConfigMenu(const std::string& path)
    {
        // Finds an item by its menu path and sends its id. ASSERT_GT ends the helper when the path
        // gives no item with a positive id.
        const auto files = editor->listConfigMenuFiles();
        const auto line = lineAt(editor->buildConfigMenu(files), path);
        ASSERT_GT(line.id, 0) << path;
        editor->handleConfigMenuResult(line.id, files);
    }

    /** What the window shows of everything an edit can change. */
    std::string shown()
    {
        // The whole view goes into one string so that two calls can be compared for any visible
        // difference an edit or an undo makes.
        std::ostringstream text;
        for (auto& pad : editor->drumPads)
            text << pad.trackName << "/" << pad.noteName << pad.isMuted << pad.isSoloed
                 << pad.swingEnabled << pad.randomEnabled << pad.stepMask << ":" << pad.trackLength
                 << " ";
        for (auto& step : editor->stepButtons)
            text << step.getToggleState() << step.isAccent << step.isInRange;
        text << " ";
        for (auto& button : editor->patternButtons)
            text << button.hasSteps;
        for (auto* knob : {&editor->swingKnob, &editor->randomKnob, &editor->gateKnob,
                           &editor->normalVelocityKnob, &editor->accentVelocityKnob})
            text << " " << knob->getValue();
        text << " " << editor->divisionKnob.getValue();
        for (auto* label : {&editor->swingLabel, &editor->randomLabel, &editor->gateLabel,
                            &editor->divisionLabel})
            text << " " << label->getText();
        // Ticked config items are included so that mode choices made through the config menu, such
        // as pattern change and MIDI mapping, count as a visible change.
        for (const auto& line : linesOf(configMenu()))
            if (line.ticked)
                text << " " << line.path;
        return text.str();
    }

    /** A press on one step button, drags over the centres of further steps, the release. */
    void stroke(int step, int mods, std::initializer_list<int> overSteps)
    {
        // Every event goes to the pressed button, as in a real drag. Later steps are reached by
        // offsetting x by the distance between the two buttons, with (18, 20) as a point inside a
        // button.
        auto& button = editor->stepButtons[(size_t)step];
        button.mouseDown(mouseEventOn(button, {18, 20}, buttons(mods)));
        for (int s : overSteps)
        {
            const auto& target = editor->stepButtons[(size_t)s];
            const juce::Point<float> local((float)(target.getX() - button.getX() + 18), 20.0f);
            button.mouseDrag(mouseEventOn(button, local, buttons(mods)));
        }
        button.mouseUp(mouseEventOn(button, {18, 20}, buttons(mods)));
    }

    /** A mouse drag on a knob: press at its centre, move up in steps, release. */
    void dragKnob(juce::Slider& knob, int moves)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        const auto left = buttons(ModifierKeys::leftButtonModifier);
        knob.mouseDown(mouseEventOn(knob, centre, left));
        // Each move is 4 pixels further up than the last, measured from the press point. The
        // release repeats the final point, so it adds no motion.
        for (int i = 1; i <= moves; ++i)
            knob.mouseDrag(mouseEventOn(knob, centre.translated(0.0f, -4.0f * (float)i), left));
        knob.mouseUp(mouseEventOn(knob, centre.translated(0.0f, -4.0f * (float)moves), left));
    }

    /** Turns of a knob's wheel, each a separate event as the framework delivers them. */
    void turnWheel(juce::Slider& knob, int turns)
    {
        // The static time persists across calls and advances 50 ms per event, so each wheel event
        // carries a later time than the one before, even across separate calls.
        static auto time = juce::Time::getCurrentTime();
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        // Gives a vertical delta of 0.1 per event. The fields are deltaX, deltaY, isReversed,
        // isSmooth and isInertial.
        juce::MouseWheelDetails wheel{0.0f, 0.1f, false, false, false};
        for (int i = 0; i < turns; ++i)
        {
            time = time + juce::RelativeTime::milliseconds(50);
            const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                     0.0f, &knob, &knob, time, centre, time, 1, false);
            knob.mouseWheelMove(e, wheel);
        }
    }

    // Writes the same step and accent masks to every track of pattern p.
    void fillPattern(int p, uint32_t steps, uint32_t accents = 0)
    {
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            pattern(p).steps[(size_t)t].store(steps);
            pattern(p).accents[(size_t)t].store(accents);
        }
    }
};

//==============================================================================
// Every kind of edit, undone and redone

struct UndoCase
{
    // prepare runs before the history is cleared, so anything it stores is part of the starting
    // state and not of the recorded step.
    const char* label;
    /** The step's name; "%" stands for the name of track 2. */
    std::string stepName;
    std::function<void(WindowUndo&)> prepare;
    std::function<void(WindowUndo&)> edit;
    /** False when the window does not show what the edit changed (other tracks' accents). */
    bool shownInTheWindow = true;
};

std::ostream& operator<<(std::ostream& os, const UndoCase& c)
{
    return os << c.label;
}

// Parameterised fixture: each UndoCase in undoCases runs the same undo and redo test.
class WindowUndoCases : public WindowUndo, public ::testing::WithParamInterface<UndoCase>
{
};

void nothing(WindowUndo&) {}

void stepsOnTrackTwo(WindowUndo& f)
{
    // Gives track 2 steps 0x1111 and accents 0x0101 and makes it the selected track, so the stroke
    // and track-menu cases have masks to move, clear or copy.
    f.pattern(0).steps[2].store(0x1111);
    f.pattern(0).accents[2].store(0x0101);
    f.processor->selectedTrack.store(2);
}

void trackMenu(WindowUndo& f, int id)
{
    // Every track-menu case acts on track 2 of pattern 0, the track whose name replaces "%" in the
    // step names.
    f.editor->handleTrackMenuResult(id, 2, 0);
}

void patternMenu(WindowUndo& f, int id, int pattern)
{
    f.editor->handlePatternMenuResult(id, pattern);
}

juce::Slider& knobOf(WindowUndo& f, int which)
{
    // The index order is 0 swing, 1 random, 2 gate, 3 normal velocity, 4 accent velocity, 5
    // division.
    juce::Slider* knobs[] = {&f.editor->swingKnob,          &f.editor->randomKnob,
                             &f.editor->gateKnob,           &f.editor->normalVelocityKnob,
                             &f.editor->accentVelocityKnob, &f.editor->divisionKnob};
    return *knobs[which];
}

const UndoCase undoCases[] = {
    {"StrokeOfSteps", "Paint steps", stepsOnTrackTwo,
     [](WindowUndo& f) {
         // A left press on step 1 dragged across steps 2 and 3 and then released is one stroke,
         // recorded as one step named Paint steps.
         f.stroke(1, ModifierKeys::leftButtonModifier, {2, 3});
     }},
    {"StrokeOfAccents", "Paint accents", stepsOnTrackTwo,
     [](WindowUndo& f) { f.stroke(4, ModifierKeys::rightButtonModifier, {5}); }},
    {"LastStep", "Last step %", stepsOnTrackTwo,
     [](WindowUndo& f) { f.editor->stepButtons[6].onSetLastStep(6); }},
    {"PastePattern", "Paste pattern 4",
     [](WindowUndo& f)
     {
         // Pattern 1 (index 0) gets masks, a length of 5 on track 3 and division 1, and is copied.
         // Pasting into index 3 then changes more than the masks, and the step is named Paste
         // pattern 4 because names count from one.
         f.fillPattern(0, 0x00ff, 0x000f);
         f.pattern(0).length[3].store(5);
         f.pattern(0).division.store(1);
         patternMenu(f, PatternMenuId::copy, 0);
     },
     [](WindowUndo& f) { patternMenu(f, PatternMenuId::paste, 3); }},
    {"DuplicatePattern", "Duplicate pattern 1", [](WindowUndo& f) { f.fillPattern(0, 0x0f0f); },
     [](WindowUndo& f) { patternMenu(f, PatternMenuId::duplicate, 0); }},
    {"ClearPattern", "Clear pattern 1",
     [](WindowUndo& f)
     {
         f.fillPattern(0, 0xf0f0, 0x1010);
         f.pattern(0).division.store(3);
     },
     [](WindowUndo& f)
     {
         patternMenu(f, PatternMenuId::clear, 0);
         // Clear asks for confirmation, so pressing the alert's Clear button is part of the edit.
         pressAlertButton("Clear");
     }},
    {"NudgeLeft", "Nudge left %", stepsOnTrackTwo,
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::nudgeLeft); }},
    {"NudgeRight", "Nudge right %", stepsOnTrackTwo,
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::nudgeRight); }},
    {"PasteTrack", "Paste track %",
     [](WindowUndo& f)
     {
         // Track 5 is copied during prepare, so the clipboard is filled before the history is
         // cleared and only the paste into track 2 is recorded.
         f.pattern(0).steps[5].store(0x8001);
         f.editor->handleTrackMenuResult(TrackMenuId::copy, 5, 0);
     },
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::paste); }},
    {"ClearTrack", "Clear track %", stepsOnTrackTwo,
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::clear); }},
    {"AccentsToSiblings", "Copy accents of % to siblings", stepsOnTrackTwo,
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::accentsToSiblings); }, false},
    {"RandomiseDensely", "Randomise %", nothing,
     [](WindowUndo& f) { trackMenu(f, TrackMenuId::dense); }},
    {"TrackConfiguration", "Configure %", nothing,
     [](WindowUndo& f) { f.editor->applyTrackConfig(2, "  Rimshot ", 61); }},
    {"Mute", "Mute %", nothing, [](WindowUndo& f) { f.editor->drumPads[2].onMuteToggle(); }},
    {"Solo", "Solo %", nothing, [](WindowUndo& f) { f.editor->drumPads[2].onSoloToggle(); }},
    {"ExclusiveMute", "Exclusive mute %", nothing,
     [](WindowUndo& f) { f.editor->drumPads[2].onExclusiveMute(); }},
    {"ExclusiveSolo", "Exclusive solo %",
     [](WindowUndo& f) { f.processor->tracks[4].solo.store(true); },
     [](WindowUndo& f) { f.editor->drumPads[2].onExclusiveSolo(); }},
    {"SwingSwitch", "Swing switch %", nothing,
     [](WindowUndo& f) { f.editor->drumPads[2].onSwingToggle(); }},
    {"RandomSwitch", "Random switch %", nothing,
     [](WindowUndo& f) { f.editor->drumPads[2].onRandomToggle(); }},
    {"SwingKnob", "Swing", nothing,
     [](WindowUndo& f) { knobOf(f, 0).setValue(62.0, juce::sendNotificationSync); }},
    {"RandomKnob", "Random", nothing,
     [](WindowUndo& f) { knobOf(f, 1).setValue(45.0, juce::sendNotificationSync); }},
    {"GateKnob", "Gate", nothing,
     [](WindowUndo& f) { knobOf(f, 2).setValue(250.0, juce::sendNotificationSync); }},
    {"NormalVelocityDragsAccent", "Normal velocity", nothing,
     [](WindowUndo& f) { knobOf(f, 3).setValue(127.0, juce::sendNotificationSync); }},
    {"AccentVelocityDragsNormal", "Accent velocity", nothing,
     [](WindowUndo& f) { knobOf(f, 4).setValue(20.0, juce::sendNotificationSync); }},
    {"DivisionKnob", "Division", [](WindowUndo& f) { f.processor->selectedPattern.store(5); },
     [](WindowUndo& f) { knobOf(f, 5).setValue(0.0, juce::sendNotificationSync); }},
    {"PatternChange", "Pattern change", nothing,
     [](WindowUndo& f) { f.chooseInConfigMenu("Pattern Change/Immediate"); }},
    {"MidiMapping", "MIDI mapping Chromatic",
     [](WindowUndo& f) { f.chooseInConfigMenu("MIDI Mapping/White Keys"); },
     [](WindowUndo& f) { f.chooseInConfigMenu("MIDI Mapping/Chromatic"); }},
};

TEST_P(WindowUndoCases, UndoRestoresTheModelAndTheViewAndRedoRepeatsTheEdit)
{
    const auto& c = GetParam();
    // prepare and a tick come before the history is cleared. So the captured state and view
    // include the prepared data, while the history holds only the edit.
    c.prepare(*this);
    tick();
    history().clear();
    const auto before = EditableState::capture(*processor);
    const auto shownBefore = shown();
    // "%" is replaced by track 2's current name, so the expected menu text follows whatever name
    // the fixture gives that pad.
    const auto stepName = juce::String(c.stepName).replace("%", name(2));

    c.edit(*this);
    tick();
    const auto after = EditableState::capture(*processor);
    const auto shownAfter = shown();
    // Every edit must change the model. The view check is skipped only for cases whose change the
    // window cannot show.
    ASSERT_FALSE(sameState(before, after)) << "the edit changed something";
    if (c.shownInTheWindow)
    {
        ASSERT_NE(shownBefore, shownAfter);
    }

    EXPECT_EQ(history().getNumUndoSteps(), 1);
    // The Undo item must carry the step name, be enabled and unticked, and use the id
    // ConfigMenuId::undo.
    EXPECT_EQ(lineAt(configMenu(), ("Undo " + stepName).toStdString()),
              (MenuLine{("Undo " + stepName).toStdString(), ConfigMenuId::undo, true, false}));

    // Undo goes through the config menu, and the view is compared without a tick, so the undo
    // itself must refresh the window.
    chooseInConfigMenu(ConfigMenuId::undo);
    EXPECT_TRUE(sameState(EditableState::capture(*processor), before));
    EXPECT_EQ(shown(), shownBefore) << "the window shows the undone state without a tick";
    EXPECT_TRUE(lineAt(configMenu(), ("Redo " + stepName).toStdString()).enabled);

    // Redo must bring back both the model state and the view seen right after the edit.
    chooseInConfigMenu(ConfigMenuId::redo);
    EXPECT_TRUE(sameState(EditableState::capture(*processor), after));
    EXPECT_EQ(shown(), shownAfter);
}

// Uses each case's label as its instance name, so failures report by label.
INSTANTIATE_TEST_SUITE_P(EveryEdit, WindowUndoCases, ::testing::ValuesIn(undoCases),
                         [](const auto& info) { return std::string(info.param.label); });

//==============================================================================
// What records nothing

TEST_F(WindowUndo, CopiesSelectionsAndBindingsRecordNothing)
{
    // None of these calls edits recorded data: copying to a clipboard, selecting a pattern or a
    // pad, starting MIDI learn and clearing a binding all leave the history empty.
    fillPattern(0, 0x00ff);
    editor->handlePatternMenuResult(PatternMenuId::copy, 0);
    editor->handleTrackMenuResult(TrackMenuId::copy, 1, 0);
    editor->patternButtons[3].onClick(3);
    editor->drumPads[4].onSelect();
    editor->handleTrackMenuResult(TrackMenuId::learnMute, 2, 0);
    editor->handleTrackMenuResult(TrackMenuId::clearMute, 2, 0);
    EXPECT_FALSE(history().canUndo());
}

//==============================================================================
// Gestures

TEST_F(WindowUndo, APaintStrokeIsOneStep)
{
    // Pressing step 0 and dragging over steps 1 to 5 sets six bits (0b111111) in one stroke, which
    // is one history step. Undo clears them all, and the step button shows it at once.
    stroke(0, ModifierKeys::leftButtonModifier, {1, 2, 3, 4, 5});
    ASSERT_EQ(pattern(0).steps[0].load(), 0b111111u);
    EXPECT_EQ(history().getNumUndoSteps(), 1);

    editor->undoLastEdit();
    EXPECT_EQ(pattern(0).steps[0].load(), 0u);
    EXPECT_FALSE(editor->stepButtons[3].getToggleState());
}

TEST_F(WindowUndo, AKnobDragIsOneStepAndTwoDragsAreTwo)
{
    // Two separate drags of 6 and 3 moves make two steps, both named Gate. Undoing twice walks the
    // gate value back through its value after the first drag to the start, and the knob follows
    // without a tick.
    const double start = editor->gateKnob.getValue();
    dragKnob(editor->gateKnob, 6);
    const double afterFirst = editor->gateKnob.getValue();
    ASSERT_NE(afterFirst, start);
    EXPECT_EQ(history().getNumUndoSteps(), 1);
    EXPECT_EQ(history().getUndoName(), "Gate");

    dragKnob(editor->gateKnob, 3);
    EXPECT_EQ(history().getNumUndoSteps(), 2);

    editor->undoLastEdit();
    EXPECT_FLOAT_EQ(processor->gateMs->get(), (float)afterFirst);
    editor->undoLastEdit();
    EXPECT_FLOAT_EQ(processor->gateMs->get(), (float)start);
    EXPECT_EQ(editor->gateKnob.getValue(), start) << "the knob shows it at once";
}

TEST_F(WindowUndo, WheelTurnsAndKeysOfOneKnobMergeUntilAnotherEdit)
{
    const float start = processor->globalSwing->get();
    // Four wheel events and an up-arrow key on the swing knob merge into one step because nothing
    // else comes between them. The random knob's turns break the merge, so the later swing turns
    // start a third step.
    turnWheel(editor->swingKnob, 4);
    editor->swingKnob.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    ASSERT_GT(processor->globalSwing->get(), start);
    EXPECT_EQ(history().getNumUndoSteps(), 1);

    turnWheel(editor->randomKnob, 2);
    turnWheel(editor->swingKnob, 2);
    EXPECT_EQ(history().getNumUndoSteps(), 3) << "the random knob came in between";

    editor->undoLastEdit();
    editor->undoLastEdit();
    editor->undoLastEdit();
    EXPECT_FLOAT_EQ(processor->globalSwing->get(), start);
    // After three undos, swing is back at its start and random at its parameter default.
    EXPECT_FLOAT_EQ(processor->globalRandom->get(), PlinkrowParameters::randomness.defaultValue);
}

TEST_F(WindowUndo, AnOpenStrokeEndsWithTheWindow)
{
    // The press opens a stroke that never gets its release. Closing the editor must end the
    // gesture and keep it as a Paint steps step.
    auto& button = editor->stepButtons[2];
    button.mouseDown(mouseEventOn(button, {18, 20}, buttons(ModifierKeys::leftButtonModifier)));
    closeEditor();
    EXPECT_FALSE(history().isGestureOpen());
    EXPECT_EQ(history().getUndoName(), "Paint steps");
}

//==============================================================================
// The history, the menu and the keys

TEST_F(WindowUndo, MenuItemsNameTheStepsAndGreyOutWhenThereIsNone)
{
    // With an empty history both items read just Undo and Redo, greyed out and unticked.
    EXPECT_EQ(lineAt(configMenu(), "Undo"), (MenuLine{"Undo", ConfigMenuId::undo, false, false}));
    EXPECT_EQ(lineAt(configMenu(), "Redo"), (MenuLine{"Redo", ConfigMenuId::redo, false, false}));

    editor->drumPads[0].onMuteToggle();
    const auto undoMute = ("Undo Mute " + name(0)).toStdString();
    EXPECT_TRUE(lineAt(configMenu(), undoMute).enabled);
    EXPECT_FALSE(lineAt(configMenu(), "Redo").enabled);

    chooseInConfigMenu(ConfigMenuId::undo);
    EXPECT_FALSE(processor->tracks[0].muted.load());
    EXPECT_FALSE(editor->drumPads[0].isMuted);
    EXPECT_FALSE(lineAt(configMenu(), "Undo").enabled);
    EXPECT_TRUE(lineAt(configMenu(), ("Redo Mute " + name(0)).toStdString()).enabled);

    // A new edit after an undo drops the redo entry.
    editor->drumPads[1].onSoloToggle();
    EXPECT_FALSE(lineAt(configMenu(), "Redo").enabled) << "a new edit cleared the redo list";
    // Index 2 must be a separator, so Undo and Redo are the first two items of the menu.
    EXPECT_EQ(linesOf(configMenu())[2].path, "-") << "a separator below the two";
}

TEST_F(WindowUndo, CtrlZUndoesAndCtrlShiftZOrCtrlYRedo)
{
    // keyPressed returns whether the editor handled the key. Each undo and redo chord is claimed,
    // while a plain z and space are passed on and change nothing.
    EXPECT_TRUE(editor->getWantsKeyboardFocus());
    editor->drumPads[3].onMuteToggle();

    // Ctrl+Z undoes the mute, Ctrl+Shift+Z redoes it and the pad shows it, and a second undo is
    // redone by Ctrl+Y.
    EXPECT_TRUE(editor->keyPressed(ctrlZ));
    EXPECT_FALSE(processor->tracks[3].muted.load());
    EXPECT_TRUE(editor->keyPressed(ctrlShiftZ));
    EXPECT_TRUE(processor->tracks[3].muted.load());
    EXPECT_TRUE(editor->drumPads[3].isMuted);
    EXPECT_TRUE(editor->keyPressed(ctrlZ));
    EXPECT_TRUE(editor->keyPressed(ctrlY));
    EXPECT_TRUE(processor->tracks[3].muted.load());

    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('z'))) << "a plain z is not ours";
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(processor->tracks[3].muted.load());
}

TEST_F(WindowUndo, TheHistoryOutlivesTheWindowAndGoesWithALoadedState)
{
    juce::MemoryBlock state;
    // The state is saved before the solo, so loading it later restores a state from before the
    // edit.
    processor->getStateInformation(state);
    editor->drumPads[0].onSoloToggle();
    closeEditor();

    // A new editor on the same processor still offers to undo the solo, because the history lives
    // in processor->editHistory and not in the window.
    openEditor();
    EXPECT_TRUE(lineAt(configMenu(), ("Undo Solo " + name(0)).toStdString()).enabled);
    EXPECT_TRUE(editor->keyPressed(ctrlZ));
    EXPECT_FALSE(processor->tracks[0].solo.load());
    EXPECT_TRUE(editor->keyPressed(ctrlShiftZ));

    // Loading a state empties both lists. Ctrl+Z is still claimed but undoes nothing, so solo
    // stays off as loaded.
    processor->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FALSE(lineAt(configMenu(), "Undo").enabled);
    EXPECT_FALSE(lineAt(configMenu(), "Redo").enabled);
    EXPECT_TRUE(editor->keyPressed(ctrlZ)) << "the key is still ours, with nothing to undo";
    EXPECT_FALSE(processor->tracks[0].solo.load());
}

TEST_F(WindowUndo, UndoLeavesARemoteEditOfAnotherValueInTheWindow)
{
    // Only the mute from the window is recorded. The solo on track 6 and the swing change arrive
    // through executeMidiAction and stay out of the history, so undo reverts only the mute and the
    // pad still shows track 6 soloed.
    editor->drumPads[1].onMuteToggle();
    processor->executeMidiAction(MidiAction::ToggleSolo, 6, 127);
    processor->executeMidiAction(MidiAction::SwingAmount, 0, 100);
    const float remoteSwing = processor->globalSwing->get();
    EXPECT_EQ(history().getNumUndoSteps(), 1);

    editor->undoLastEdit();
    EXPECT_FALSE(processor->tracks[1].muted.load());
    EXPECT_TRUE(processor->tracks[6].solo.load());
    EXPECT_FLOAT_EQ(processor->globalSwing->get(), remoteSwing);
    EXPECT_TRUE(editor->drumPads[6].isSoloed);
}
} // namespace
