/*
 * Drives the per-track context menu and the track configuration popup through an editor fixture.
 * Menus are built with buildTrackMenu and flattened with linesOf or lineAt so items can be
 * inspected. Choices go back through handleTrackMenuResult with a menu id, a track and a pattern,
 * and the tests then read the processor's atomic step, accent, length and binding stores directly.
 * Every test starts from an opened editor with all patterns reset, so masks stored in one test
 * never reach another. The pure TrackEdits helpers are checked both directly and through the menu
 * path, and the popup is checked on its own and as the call-out box that Configure opens.
 */
#include "editor/MenuIds.h"
#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include "editor/TrackEdits.h"
#include "editor/popups/TrackConfigPopup.h"

#include <bitset>

namespace
{
using namespace plinkrow::test;

// Fixture that opens the editor with every pattern reset and gives shorthand access to one track's
// step and accent masks in one pattern.
class TrackMenus : public EditorFixture
{
protected:
    // Opens the editor and then resets every pattern, so each test's menu states and masks depend
    // only on what that test stores.
    void SetUp() override
    {
        openEditor();
        for (auto& pattern : processor->patterns)
            pattern.reset();
    }

    // Returns the live atomic rather than a value, so a test can seed a mask with store and read
    // back a menu action's result with load.
    std::atomic<uint32_t>& steps(int pattern, int track)
    {
        return processor->patterns[(size_t)pattern].steps[(size_t)track];
    }
    std::atomic<uint32_t>& accents(int pattern, int track)
    {
        return processor->patterns[(size_t)pattern].accents[(size_t)track];
    }
};

// Track 1 has one step and a Toggle Solo binding. Copy, Clear and the solo clear item are
// therefore enabled, while Paste (nothing copied yet) and Copy Accents to Siblings (no accents on
// the track) are greyed out.
TEST_F(TrackMenus, ItemsIdsAndSubMenus)
{
    steps(0, 1).store(0x1);
    // The binding's last argument matches the menu's track, and only the Clear MIDI Binding/Toggle
    // Solo entry is expected enabled, so each clear item follows its own action.
    processor->insertMidiBinding(MidiBinding::make(true, 1, 5, MidiAction::ToggleSolo, 1));
    // Each MenuLine is path, id, enabled, ticked. Separators appear as "-" with id 0, and submenu
    // headers end in "/" with id 0.
    const std::vector<MenuLine> expected{
        {"Configure...", 1, true, false},
        {"-", 0, true, false},
        {"Nudge Left", 2, true, false},
        {"Nudge Right", 3, true, false},
        {"-", 0, true, false},
        {"Copy", 4, true, false},
        {"Paste", 5, false, false},
        {"Clear", 6, true, false},
        {"Copy Accents to Siblings", 7, false, false},
        {"-", 0, true, false},
        {"Randomise Sparsely (1-33% fill)", 8, true, false},
        {"Randomise Moderately (33-66% fill)", 9, true, false},
        {"Randomise Densely (66-100% fill)", 10, true, false},
        {"True Random (0-100% fill)", 11, true, false},
        {"-", 0, true, false},
        {"MIDI Learn/", 0, true, false},
        {"MIDI Learn/Select Track", 21, true, false},
        {"MIDI Learn/Toggle Mute", 22, true, false},
        {"MIDI Learn/Toggle Solo", 23, true, false},
        {"MIDI Learn/Toggle Swing", 27, true, false},
        {"MIDI Learn/Toggle Randomness", 28, true, false},
        {"Clear MIDI Binding/", 0, true, false},
        {"Clear MIDI Binding/Select Track", 24, false, false},
        {"Clear MIDI Binding/Toggle Mute", 25, false, false},
        {"Clear MIDI Binding/Toggle Solo", 26, true, false},
        {"Clear MIDI Binding/Toggle Swing", 29, false, false},
        {"Clear MIDI Binding/Toggle Randomness", 30, false, false}};
    // buildTrackMenu takes the track first and then the pattern, in the same order as the last two
    // arguments of handleTrackMenuResult.
    EXPECT_EQ(linesOf(editor->buildTrackMenu(1, 0)), expected);
}

// Track 2 holds only an accent bit (0x10, step 4) and no steps. Nudge and Copy, which need steps,
// are disabled, while Clear and Copy Accents to Siblings, which act on accents, stay enabled.
TEST_F(TrackMenus, AccentsOnlyTrack)
{
    accents(0, 2).store(0x10);
    const auto menu = editor->buildTrackMenu(2, 0);
    EXPECT_FALSE(lineAt(menu, "Nudge Left").enabled);
    EXPECT_FALSE(lineAt(menu, "Nudge Right").enabled);
    EXPECT_FALSE(lineAt(menu, "Copy").enabled);
    EXPECT_TRUE(lineAt(menu, "Clear").enabled);
    EXPECT_TRUE(lineAt(menu, "Copy Accents to Siblings").enabled);
}

TEST_F(TrackMenus, NudgesRotateSixteenStepsWhateverTheLength)
{
    // Each case is mask, nudgeLeft result, nudgeRight result on a 16-bit ring. Left moves every
    // bit one lower and wraps bit 0 to bit 15 (0x0001 to 0x8000). Right wraps bit 15 to bit 0
    // (0x8000 to 0x0001). So 0x8001 becomes 0xc000 to the left and 0x0003 to the right.
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {0x0001, 0x8000, 0x0002}, {0x8000, 0x4000, 0x0001}, {0x8001, 0xc000, 0x0003}};
    for (const auto& [mask, left, right] : cases)
    {
        EXPECT_EQ(TrackEdits::nudgeLeft(mask), left);
        EXPECT_EQ(TrackEdits::nudgeRight(mask), right);
    }

    // The track length is 8, yet the menu nudge still wraps bit 0 to bit 15 rather than to bit 7.
    // The accents move with the steps, and the length stays 8.
    processor->patterns[0].length[3].store(8);
    steps(0, 3).store(0x0001);
    accents(0, 3).store(0x0001);
    editor->handleTrackMenuResult(TrackMenuId::nudgeLeft, 3, 0);
    EXPECT_EQ(steps(0, 3).load(), 0x8000u);
    EXPECT_EQ(accents(0, 3).load(), 0x8000u);
    editor->handleTrackMenuResult(TrackMenuId::nudgeRight, 3, 0);
    EXPECT_EQ(steps(0, 3).load(), 0x0001u);
    EXPECT_EQ(processor->patterns[0].length[3].load(), 8);
}

TEST_F(TrackMenus, CopyPasteKeepsTheDestinationLength)
{
    // Track 0 is copied and then pasted into track 5, whose length is 6. The paste brings both
    // masks but keeps the destination length. Clear then zeroes both masks and still leaves that
    // length alone.
    steps(0, 0).store(0x00ff);
    accents(0, 0).store(0x000f);
    processor->patterns[0].length[5].store(6);
    editor->handleTrackMenuResult(TrackMenuId::copy, 0, 0);
    // Copy fills a clipboard kept by the editor, which is what turns Paste on for a different
    // track.
    EXPECT_TRUE(lineAt(editor->buildTrackMenu(5, 0), "Paste").enabled);
    editor->handleTrackMenuResult(TrackMenuId::paste, 5, 0);
    EXPECT_EQ(steps(0, 5).load(), 0x00ffu);
    EXPECT_EQ(accents(0, 5).load(), 0x000fu);
    EXPECT_EQ(processor->patterns[0].length[5].load(), 6);

    editor->handleTrackMenuResult(TrackMenuId::clear, 5, 0);
    EXPECT_EQ(steps(0, 5).load(), 0u);
    EXPECT_EQ(accents(0, 5).load(), 0u);
    EXPECT_EQ(processor->patterns[0].length[5].load(), 6);
}

TEST_F(TrackMenus, EditsGoToThePatternOfTheMenu)
{
    // The menu's pattern argument (2) decides where the edit lands, even though selectedPattern
    // says 7. So 0x1 nudged right becomes 0x2 in pattern 2, and pattern 7 stays empty.
    steps(2, 1).store(0x1);
    processor->selectedPattern.store(7);
    editor->handleTrackMenuResult(TrackMenuId::nudgeRight, 1, 2);
    EXPECT_EQ(steps(2, 1).load(), 0x2u);
    EXPECT_EQ(steps(7, 1).load(), 0u);
}

TEST_F(TrackMenus, CopyAccentsToSiblingsFollowsTheCurrentSelection)
{
    // Unlike the other edits, accentsToSiblings is sent with pattern 0 but works in the selected
    // pattern 3. Track 4's accents there (0x00ff) reach all eight tracks of pattern 3. Pattern 0
    // keeps only its own 0x1234 on track 4, and the steps of pattern 3 stay as they were.
    accents(0, 4).store(0x1234);
    accents(3, 4).store(0x00ff);
    steps(3, 2).store(0x0f0f);
    processor->selectedPattern.store(3);
    editor->handleTrackMenuResult(TrackMenuId::accentsToSiblings, 4, 0);
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(accents(3, t).load(), 0x00ffu) << t;
        EXPECT_EQ(accents(0, t).load(), t == 4 ? 0x1234u : 0u);
    }
    EXPECT_EQ(steps(3, 2).load(), 0x0f0fu) << "steps untouched";
}

TEST_F(TrackMenus, RandomisersFillWithinTheirRangesAndAccentOnlySetSteps)
{
    // Each case pairs a menu id with the fewest and most set steps allowed out of 16. For example,
    // sparse's 1 to 5 is 1-33% of 16 rounded down, and True Random's 0 to 16 is the whole range.
    const struct
    {
        int id;
        int low, high;
    } cases[] = {{TrackMenuId::sparse, 1, 5},
                 {TrackMenuId::moderate, 6, 10},
                 {TrackMenuId::dense, 11, 16},
                 {TrackMenuId::coin, 0, 16}};
    // Length 9 and division 1 are set first so the closing checks can show that randomising
    // rewrites only the masks. The checks also show that the fill is counted over 16 steps, not
    // the length of 9.
    processor->patterns[0].length[6].store(9);
    processor->patterns[0].division.store(1);
    for (const auto& c : cases)
    {
        int fewest = 16, most = 0, accented = 0;
        // Only the bounds are checked, not that they are reached, so 400 runs make any fill
        // outside the range likely to show up. The accented count needs only to be above zero
        // across all runs.
        for (int run = 0; run < 400; ++run)
        {
            editor->handleTrackMenuResult(c.id, 6, 0);
            const auto s = steps(0, 6).load(), a = accents(0, 6).load();
            const int count = (int)std::bitset<16>(s).count();
            fewest = std::min(fewest, count);
            most = std::max(most, count);
            accented += (int)std::bitset<16>(a).count();
            // a & ~s keeps the accents that sit on steps which are off, and s & ~0xffff keeps any
            // bit beyond the sixteen steps. ASSERT stops at the first bad run instead of reporting
            // up to 400 times.
            ASSERT_EQ(a & ~s, 0u) << "accents only on set steps";
            ASSERT_EQ(s & ~0xffffu, 0u);
        }
        EXPECT_GE(fewest, c.low) << c.id;
        EXPECT_LE(most, c.high) << c.id;
        EXPECT_GT(accented, 0) << c.id;
    }
    EXPECT_EQ(processor->patterns[0].length[6].load(), 9);
    EXPECT_EQ(processor->patterns[0].division.load(), 1);
}

TEST_F(TrackMenus, SparseAccentsAreRarerThanDense)
{
    // A fixed seed makes the 2000 draws repeatable, so the accent-per-step ratios checked below do
    // not vary between runs. Those ratios are about 0.25 for sparse and 0.5 for dense, each within
    // 0.03.
    juce::Random random(42);
    int sparseSteps = 0, sparseAccents = 0, denseSteps = 0, denseAccents = 0;
    for (int run = 0; run < 2000; ++run)
    {
        const auto sparse = TrackEdits::randomise(TrackEdits::Fill::Sparse, random);
        const auto dense = TrackEdits::randomise(TrackEdits::Fill::Dense, random);
        sparseSteps += (int)std::bitset<16>(sparse.steps).count();
        sparseAccents += (int)std::bitset<16>(sparse.accents).count();
        denseSteps += (int)std::bitset<16>(dense.steps).count();
        denseAccents += (int)std::bitset<16>(dense.accents).count();
    }
    EXPECT_NEAR((double)sparseAccents / sparseSteps, 0.25, 0.03);
    EXPECT_NEAR((double)denseAccents / denseSteps, 0.5, 0.03);
}

TEST_F(TrackMenus, ClearBindingRemovesEveryMatchOfThatActionAndTrack)
{
    // Slots 3 and 9 both bind ToggleMute for track 2 but differ in their other fields, and slot 11
    // binds the same action for track 3. Clearing mute on track 2 must empty both track-2 slots
    // and keep slot 11.
    processor->midiBindings[3].store(MidiBinding::make(false, 1, 60, MidiAction::ToggleMute, 2));
    processor->midiBindings[9].store(MidiBinding::make(true, 16, 60, MidiAction::ToggleMute, 2));
    processor->midiBindings[11].store(MidiBinding::make(true, 8, 1, MidiAction::ToggleMute, 3));
    // The bindings were stored straight into the processor, so the pads are refreshed to show them
    // first. The tooltip check afterwards then shows that clearing refreshes the pad again.
    editor->refreshPads();
    EXPECT_TRUE(lineAt(editor->buildTrackMenu(2, 0), "Clear MIDI Binding/Toggle Mute").enabled);
    editor->handleTrackMenuResult(TrackMenuId::clearMute, 2, 0);
    EXPECT_EQ(processor->midiBindings[3].load(), 0u);
    EXPECT_EQ(processor->midiBindings[9].load(), 0u);
    EXPECT_NE(processor->midiBindings[11].load(), 0u);
    EXPECT_FALSE(editor->drumPads[2].getTooltip().contains("Mute: Ch"));

    // A learn item only stores a request built from the action and the track in learnRequest; it
    // binds nothing at once.
    editor->handleTrackMenuResult(TrackMenuId::learnRandom, 2, 0);
    EXPECT_EQ(processor->learnRequest.load(), MidiLearn::makeRequest(MidiAction::ToggleRandom, 2));
}

//==============================================================================
TEST_F(TrackMenus, ConfigPopupListsEveryNoteAndLaysOutItsControls)
{
    juce::String appliedName;
    // appliedNote starts at -1 so the Cancel check can tell that the apply callback never ran.
    int appliedNote = -1;
    TrackConfigPopup popup("Kick", 36,
                           [&](const juce::String& n, int k)
                           {
                               appliedName = n;
                               appliedNote = k;
                           });
    EXPECT_EQ(popup.getWidth(), 260);
    EXPECT_EQ(popup.getHeight(), 130);
    // 128 items cover notes 0 to 127, named with note 60 as C4. So note 36 reads C2, note 0 reads
    // C-1 and note 127 reads G9.
    EXPECT_EQ(popup.noteBox.getNumItems(), 128);
    EXPECT_EQ(popup.noteBox.getText(), "C2 (36)");
    EXPECT_EQ(popup.noteBox.getItemText(0), "C-1 (0)");
    EXPECT_EQ(popup.noteBox.getItemText(60), "C4 (60)");
    EXPECT_EQ(popup.noteBox.getItemText(127), "G9 (127)");
    EXPECT_EQ(popup.nameEditor.getText(), "Kick");
    // The popup is 260 x 130 with 12-pixel margins. The name and note rows are 236 by 26 at y 12
    // and y 46. Both buttons are 70 wide at y 82: OK ends at the right margin (178 + 70 = 248),
    // and Cancel sits 6 pixels to its left.
    EXPECT_EQ(popup.nameEditor.getBounds(), juce::Rectangle<int>(12, 12, 236, 26));
    EXPECT_EQ(popup.noteBox.getBounds(), juce::Rectangle<int>(12, 46, 236, 26));
    EXPECT_EQ(popup.okButton.getBounds(), juce::Rectangle<int>(178, 82, 70, 26));
    EXPECT_EQ(popup.cancelButton.getBounds(), juce::Rectangle<int>(102, 82, 70, 26));

    popup.nameEditor.setText("  Rim Shot  ");
    // Item ids run one above the note number, so id 38 applies note 37. OK also trims the spaces
    // around the name.
    popup.noteBox.setSelectedId(38);
    popup.okButton.onClick();
    EXPECT_EQ(appliedName, "Rim Shot");
    EXPECT_EQ(appliedNote, 37);

    appliedNote = -1;
    popup.cancelButton.onClick();
    EXPECT_EQ(appliedNote, -1) << "Cancel applies nothing";
}

TEST_F(TrackMenus, ApplyingTheConfigMarksOnlyRealChanges)
{
    // The flag is cleared first, and the first call passes the track's current name and note, to
    // show that applying unchanged values leaves the flag false.
    processor->midiMapModified = false;
    editor->applyTrackConfig(0, processor->instanceConfig.padNames[0],
                             processor->tracks[0].midiNote.load());
    EXPECT_FALSE(processor->midiMapModified);

    // Note 300 is clamped to 127, which the pad shows as G9. The name is trimmed to Boom, and the
    // pad labels update along with the model.
    editor->applyTrackConfig(0, " Boom ", 300);
    EXPECT_EQ(processor->instanceConfig.padNames[0], "Boom");
    EXPECT_EQ(processor->tracks[0].midiNote.load(), 127);
    EXPECT_TRUE(processor->midiMapModified);
    EXPECT_EQ(editor->drumPads[0].trackName, "Boom");
    EXPECT_EQ(editor->drumPads[0].noteName, "G9");

    editor->applyTrackConfig(3, "", 40);
    EXPECT_EQ(processor->instanceConfig.padNames[3], "") << "an empty name is a name";
}

TEST_F(TrackMenus, ConfigureOpensACallOutBoxOverTheEditor)
{
    // The editor goes on the desktop before the menu action so the call-out box has a parent on
    // screen. removeFromDesktop at the end undoes this.
    editor->setVisible(true);
    editor->addToDesktop(0);
    editor->handleTrackMenuResult(TrackMenuId::configure, 2, 0);
    TrackConfigPopup* popup = nullptr;
    // Looks inside each CallOutBox child of the editor and keeps the first TrackConfigPopup found
    // among its children.
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : box->getChildren())
                popup = popup != nullptr ? popup : dynamic_cast<TrackConfigPopup*>(inner);
    ASSERT_NE(popup, nullptr);
    // Track 2 opens with its pad name and note 38. After OK, pumpMessages runs any pending
    // asynchronous work before the editor leaves the desktop.
    EXPECT_EQ(popup->nameEditor.getText(), "CHH");
    EXPECT_EQ(popup->noteBox.getText(), "D2 (38)");
    popup->okButton.onClick();
    pumpMessages();
    editor->removeFromDesktop();
}

TEST_F(TrackMenus, TrackMenuShowsAtThePad)
{
    editor->setVisible(true);
    editor->addToDesktop(0);
    editor->showTrackContextMenu(4);
    // dismissAllActiveMenus returns true only when a menu was open, so this one call proves the
    // menu opened and also closes it.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
    editor->removeFromDesktop();
}
} // namespace
