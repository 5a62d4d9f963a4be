/*
 * Tests the editor's pattern, step and knob context menus: the items each menu builds, when each
 * is enabled, and what each chosen result does to the processor's patterns, the clipboard,
 * confirmation alerts and MIDI learn state. Results are passed straight to the handle...MenuResult
 * methods, so most tests never show a menu, and alerts are answered with pressAlertButton. SetUp
 * opens the editor and resets every pattern, and tests call it again to start over within one
 * test. TearDown dismisses menus and cancels alerts left open so they do not reach the next test.
 */
#include "editor/MenuIds.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

namespace
{
using namespace plinkrow::test;

class PatternMenus : public EditorFixture
{
public:
    void SetUp() override
    {
        openEditor();
        // Resets each pattern so menus are judged against empty patterns rather than any starter
        // content.
        for (auto& pattern : processor->patterns)
            pattern.reset();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // Presses Cancel until no alert remains; the loop ends if an alert has no Cancel button to
        // press, since pressAlertButton then returns false.
        while (currentAlert() != nullptr && pressAlertButton("Cancel"))
            ;
    }

    // p must be a valid pattern index; these tests use 0 to 15.
    Pattern& pattern(int p) { return processor->patterns[(size_t)p]; }

    // Stores the same step mask on tracks 0 to 7; the default 0x0101 sets bits 0 and 8, steps 1
    // and 9 counting from one.
    void fill(int p, uint32_t steps = 0x0101)
    {
        for (int t = 0; t < 8; ++t)
            pattern(p).steps[(size_t)t].store(steps);
    }
};

TEST_F(PatternMenus, PatternMenuItemsAndOrder)
{
    fill(2);
    // Pattern 2 has steps and nothing has been copied, so Paste is off; with no binding, Clear
    // MIDI Binding is off; separators read as "-" with id 0.
    const auto lines = linesOf(editor->buildPatternMenu(2));
    const std::vector<MenuLine> expected{
        {"Copy", 1, true, false},        {"Paste", 2, false, false},
        {"Duplicate", 3, true, false},   {"-", 0, true, false},
        {"Clear", 4, true, false},       {"-", 0, true, false},
        {"MIDI Learn", 10, true, false}, {"Clear MIDI Binding", 11, false, false}};
    EXPECT_EQ(lines, expected);
}

// prepare builds the model after a fresh SetUp; the booleans are the expected enabled states of
// five items on pattern 0's menu.
struct PatternMenuCase
{
    const char* name;
    std::function<void(PatternMenus&)> prepare;
    bool copy, paste, duplicate, clear, clearBinding;
};

TEST_F(PatternMenus, EnabledStatesFollowTheModel)
{
    // Accents alone do not count as content, so Copy, Duplicate and Clear need steps; Duplicate
    // also needs another empty pattern, so it is off when all 16 are full; after copying pattern
    // 5, pattern 0 is still empty, so only Paste turns on; a binding that selects pattern 0 turns
    // on only Clear MIDI Binding.
    const PatternMenuCase cases[] = {
        {"accents but no steps", [](PatternMenus& f) { f.pattern(0).accents[3].store(0xff); },
         false, false, false, false, false},
        {"steps", [](PatternMenus& f) { f.fill(0); }, true, false, true, true, false},
        {"every other pattern full",
         [](PatternMenus& f)
         {
             for (int p = 0; p < 16; ++p)
                 f.fill(p);
         },
         true, false, false, true, false},
        {"after a copy",
         [](PatternMenus& f)
         {
             f.fill(5);
             // Copies through the result handler, as a chosen menu item would, so the clipboard
             // holds pattern 5.
             f.editor->handlePatternMenuResult(PatternMenuId::copy, 5);
         },
         false, true, false, false, false},
        {"a learned binding",
         [](PatternMenus& f) {
             f.processor->insertMidiBinding(
                 MidiBinding::make(false, 3, 40, MidiAction::SelectPattern, 0));
         },
         false, false, false, false, true},
    };
    for (const auto& c : cases)
    {
        // SetUp again reopens the editor and resets the patterns before each case, so one case's
        // fill does not carry into the next.
        SetUp();
        c.prepare(*this);
        const auto menu = editor->buildPatternMenu(0);
        EXPECT_EQ(lineAt(menu, "Copy").enabled, c.copy) << c.name;
        EXPECT_EQ(lineAt(menu, "Paste").enabled, c.paste) << c.name;
        EXPECT_EQ(lineAt(menu, "Duplicate").enabled, c.duplicate) << c.name;
        EXPECT_EQ(lineAt(menu, "Clear").enabled, c.clear) << c.name;
        EXPECT_EQ(lineAt(menu, "Clear MIDI Binding").enabled, c.clearBinding) << c.name;
    }
}

TEST_F(PatternMenus, DuplicateGoesToTheNearestEmptyPatternAfterTheSource)
{
    for (int p = 0; p < 16; ++p)
        if (p != 0)
            fill(p);
    pattern(15).steps[2].store(0xabcd);
    pattern(15).accents[2].store(0x0f00);
    pattern(15).length[2].store(7);
    pattern(15).division.store(4);
    // Every pattern but 0 has steps, so from source 15 the search wraps to 0; steps, accents,
    // length and division are all copied.
    editor->handlePatternMenuResult(PatternMenuId::duplicate, 15);
    EXPECT_EQ(pattern(0).steps[2].load(), 0xabcdu) << "wraps from pattern 16 to pattern 1";
    EXPECT_EQ(pattern(0).accents[2].load(), 0x0f00u);
    EXPECT_EQ(pattern(0).length[2].load(), 7);
    EXPECT_EQ(pattern(0).division.load(), 4);
    EXPECT_EQ(processor->selectedPattern.load(), 0) << "selection unchanged";

    // Now patterns 0 and 8 are empty; from source 2 the search goes upward and reaches 8 before it
    // would wrap to 0.
    SetUp();
    for (int p = 0; p < 16; ++p)
        if (p != 0 && p != 8)
            fill(p);
    pattern(2).steps[0].store(0x7);
    editor->handlePatternMenuResult(PatternMenuId::duplicate, 2);
    EXPECT_EQ(pattern(8).steps[0].load(), 0x7u) << "pattern 9, not the lower pattern 1";
    EXPECT_EQ(pattern(0).steps[0].load(), 0u);
    // The target's pattern button is refreshed to show that it now has steps.
    EXPECT_TRUE(editor->patternButtons[8].hasSteps);
}

TEST_F(PatternMenus, PasteClampsLengthsAndKeepsTheDivision)
{
    // Clipboard values out of range: steps and accents carry bits above the 16 steps, and lengths
    // go past 1 to 16 in both directions.
    editor->patternClipboard.steps.fill(0x1ffff);
    editor->patternClipboard.accents.fill(0x30001);
    editor->patternClipboard.length = {40, -3, 0, 1, 16, 17, 5, 8};
    editor->patternClipboard.division = 3;
    editor->hasPatternClipboard = true;

    editor->handlePatternMenuResult(PatternMenuId::paste, 0); // empty: pastes at once
    // Steps keep only the low 16 bits (0x1ffff becomes 0xffff, 0x30001 becomes 0x0001) and lengths
    // clamp to 1 to 16: 40 and 17 become 16, -3 and 0 become 1.
    const int expectedLengths[] = {16, 1, 1, 1, 16, 16, 5, 8};
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(pattern(0).steps[(size_t)t].load(), 0xffffu);
        EXPECT_EQ(pattern(0).accents[(size_t)t].load(), 0x0001u);
        EXPECT_EQ(pattern(0).length[(size_t)t].load(), expectedLengths[t]);
    }
    EXPECT_EQ(pattern(0).division.load(), 3);
    // Every track now has all 16 steps, so the sixteenth step button is on whichever track is
    // selected.
    EXPECT_TRUE(editor->stepButtons[15].getToggleState()) << "the selected pattern is refreshed";
    EXPECT_EQ(editor->divisionLabel.getText(), "DIV 1/16T");
    EXPECT_EQ(currentAlert(), nullptr);
}

TEST_F(PatternMenus, PasteWithoutClipboardDoesNothing)
{
    // Called directly, past the menu that would show Paste disabled.
    editor->pastePatternFromClipboard(4);
    EXPECT_EQ(pattern(4).steps[0].load(), 0u);
}

TEST_F(PatternMenus, PasteOverStepsAsksFirst)
{
    fill(6, 0x0f0f);
    fill(1, 0x00f0);
    // Pattern 6 has steps, so the paste must ask before overwriting it.
    editor->handlePatternMenuResult(PatternMenuId::copy, 1); // copy pattern 2

    editor->handlePatternMenuResult(PatternMenuId::paste, 6);
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Overwrite Pattern?");
    // The description joins title and message with ". "; index 6 is shown as Pattern 7.
    EXPECT_EQ(alert->getDescription(), "Overwrite Pattern?. Replace the contents of Pattern 7?");
    EXPECT_EQ(alert->getNumButtons(), 2);
    ASSERT_TRUE(pressAlertButton("Cancel"));
    EXPECT_EQ(pattern(6).steps[0].load(), 0x0f0fu) << "Cancel leaves the pattern";

    // After Cancel, a second paste asks again and goes ahead when confirmed.
    editor->handlePatternMenuResult(PatternMenuId::paste, 6);
    ASSERT_TRUE(pressAlertButton("Paste"));
    EXPECT_EQ(pattern(6).steps[0].load(), 0x00f0u);
}

TEST_F(PatternMenus, ClearAsksThenResetsLengthsAndDivision)
{
    fill(3);
    pattern(3).accents[1].store(0xff);
    pattern(3).length[1].store(5);
    // Length 5 and division 0 are set so that a confirmed Clear must visibly restore them.
    pattern(3).division.store(0);

    editor->handlePatternMenuResult(PatternMenuId::clear, 3);
    auto* alert = currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Clear Pattern?");
    EXPECT_EQ(alert->getDescription(),
              "Clear Pattern?. Remove all steps and accents from Pattern 4?");
    ASSERT_TRUE(pressAlertButton("Cancel"));
    EXPECT_EQ(pattern(3).length[1].load(), 5);

    editor->handlePatternMenuResult(PatternMenuId::clear, 3);
    ASSERT_TRUE(pressAlertButton("Clear"));
    EXPECT_EQ(pattern(3).steps[0].load(), 0u);
    EXPECT_EQ(pattern(3).accents[1].load(), 0u);
    // Clear resets each track's length to 16 and the division to 2, not to zero.
    EXPECT_EQ(pattern(3).length[1].load(), 16);
    EXPECT_EQ(pattern(3).division.load(), 2);
}

TEST_F(PatternMenus, AlertOutlivingTheEditorDoesNothing)
{
    fill(3);
    editor->handlePatternMenuResult(PatternMenuId::clear, 3);
    // The alert is still open after the editor closes; confirming it then must leave the pattern
    // untouched.
    closeEditor();
    ASSERT_TRUE(pressAlertButton("Clear"));
    EXPECT_NE(pattern(3).steps[0].load(), 0u);
}

TEST_F(PatternMenus, LearnAndClearBindingOfAPattern)
{
    // A capture from earlier learning is left in learnedMessage; arming a new learn must clear it
    // first.
    processor->learnedMessage.store(MidiLearn::makeCapture(true, 1, 1));
    editor->handlePatternMenuResult(PatternMenuId::learn, 5);
    EXPECT_EQ(processor->learnedMessage.load(), 0u) << "cleared before arming";
    EXPECT_EQ(processor->learnRequest.load(), MidiLearn::makeRequest(MidiAction::SelectPattern, 5));
    // A step-menu learn after a pattern-menu learn: learnRequest holds only the newest request.
    editor->handleStepMenuResult(StepMenuId::learnAccent, 9);
    EXPECT_EQ(processor->learnRequest.load(), MidiLearn::makeRequest(MidiAction::ToggleAccent, 9))
        << "a later request replaces the earlier one";

    // Bindings for pattern 5 on channels 1 and 16 go in through insertMidiBinding and a third is
    // stored straight into slot 100, so clearing must find them wherever they sit.
    for (int channel : {1, 16})
    {
        processor->insertMidiBinding(
            MidiBinding::make(false, channel, 50 + channel, MidiAction::SelectPattern, 5));
    }
    processor->midiBindings[100].store(MidiBinding::make(true, 7, 7, MidiAction::SelectPattern, 5));
    editor->refreshPatternMidiTooltips();
    editor->handlePatternMenuResult(PatternMenuId::clearBinding, 5);
    // Every slot is checked, not only those that insertMidiBinding filled.
    for (const auto& slot : processor->midiBindings)
        EXPECT_FALSE(MidiBinding::drives(slot.load(), MidiAction::SelectPattern, 5));
    EXPECT_EQ(editor->patternButtons[5].getTooltip(),
              "Pattern 6\nMIDI Ch 16 : F0 (17)\nDrag out as a MIDI file");
}

TEST_F(PatternMenus, UnknownIdsAndDismissalDoNothing)
{
    fill(0);
    // Ids the pattern menu does not use, including 0, which the framework returns for a dismissed
    // menu, and negatives, change nothing: no clipboard, no alert, no learn request.
    for (int id : {0, 5, 9, 12, 99, -1})
        editor->handlePatternMenuResult(id, 0);
    EXPECT_FALSE(editor->hasPatternClipboard);
    EXPECT_EQ(currentAlert(), nullptr);
    EXPECT_EQ(processor->learnRequest.load(), 0u);
}

TEST_F(PatternMenus, StepMenu)
{
    processor->insertMidiBinding(MidiBinding::make(true, 2, 3, MidiAction::ToggleAccent, 4));
    // Submenu items are listed by path and submenu headers have id 0; only the accent binding on
    // step 4 exists, so only its Clear item is enabled.
    const auto lines = linesOf(editor->buildStepMenu(4));
    const std::vector<MenuLine> expected{{"MIDI Learn/", 0, true, false},
                                         {"MIDI Learn/Toggle Step", 1, true, false},
                                         {"MIDI Learn/Toggle Accent", 2, true, false},
                                         {"Clear MIDI Binding/", 0, true, false},
                                         {"Clear MIDI Binding/Toggle Step", 3, false, false},
                                         {"Clear MIDI Binding/Toggle Accent", 4, true, false}};
    EXPECT_EQ(lines, expected);

    editor->handleStepMenuResult(StepMenuId::clearAccent, 4);
    EXPECT_FALSE(editor->hasBindingFor(MidiAction::ToggleAccent, 4));
    editor->handleStepMenuResult(StepMenuId::learnStep, 4);
    EXPECT_EQ(processor->learnRequest.load(), MidiLearn::makeRequest(MidiAction::ToggleStep, 4));
}

TEST_F(PatternMenus, KnobMenu)
{
    processor->insertMidiBinding(MidiBinding::make(true, 1, 9, MidiAction::GateTime, 0));
    // Knob menus use ids 1 and 2 and are keyed by action, and hasBindingFor takes index 0 for a
    // knob.
    EXPECT_EQ(linesOf(editor->buildKnobMenu(MidiAction::GateTime)),
              (std::vector<MenuLine>{{"MIDI Learn", 1, true, false},
                                     {"Clear MIDI Binding", 2, true, false}}));
    // SwingAmount has no binding, so its Clear item is disabled.
    EXPECT_FALSE(
        lineAt(editor->buildKnobMenu(MidiAction::SwingAmount), "Clear MIDI Binding").enabled);

    editor->handleKnobMenuResult(KnobMenuId::clearBinding, MidiAction::GateTime);
    EXPECT_FALSE(editor->hasBindingFor(MidiAction::GateTime, 0));
    editor->handleKnobMenuResult(KnobMenuId::learn, MidiAction::NormalVelocity);
    EXPECT_EQ(processor->learnRequest.load(),
              MidiLearn::makeRequest(MidiAction::NormalVelocity, 0));
}

TEST_F(PatternMenus, MenusShowAtTheirWidgets)
{
    fill(0);
    editor->setVisible(true);
    editor->addToDesktop(0);
    editor->showPatternContextMenu(0);
    // dismissAllActiveMenus returns true only if a menu was open, so each check proves the
    // preceding show call opened one.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    editor->showStepContextMenu(3);
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    editor->showKnobMidiContextMenu(editor->gateKnob, MidiAction::GateTime);
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // Lets the messages queued by the dismissals run before the editor leaves the desktop.
    pumpMessages();
    editor->removeFromDesktop();
}
} // namespace
