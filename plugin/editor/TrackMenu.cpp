/*
 * Builds, shows and handles a pad's track menu, and the track configuration popup.
 * showTrackContextMenu captures the selected pattern before building, so buildTrackMenu greys
 * items by that pattern's masks and handleTrackMenuResult edits that same pattern. Results are
 * dispatched in order: MIDI learn and clear ids, configure, accents to siblings, copy, then the
 * named edits. Each named edit runs inside recordEdit under the name from trackEditName, and the
 * pattern view is refreshed afterwards. The popup's OK goes to applyTrackConfig through a callback
 * that does nothing once the editor is gone.
 */
#include "MenuIds.h"
#include "PluginEditor.h"
#include "TrackEdits.h"
#include "popups/TrackConfigPopup.h"

// The track menu of a pad: configure, nudge, copy, paste, clear, accents to siblings, four
// randomisers, and MIDI learn for the five per-track actions. Edits go to the pattern that
// was selected when the menu was built.

namespace
{
// Relaxed loads serve only to pick a pattern or to read masks that decide which items are enabled;
// the edits use default stores.
constexpr auto relaxed = std::memory_order_relaxed;

// Both building and handling walk this one table, so each learn and clear item always matches the
// action it dispatches to.
struct TrackAction
{
    MidiAction action;
    const char* label;
    int learnId;
    int clearId;
};

const TrackAction trackActions[] = {
    {MidiAction::SelectTrack, "Select Track", TrackMenuId::learnSelectTrack,
     TrackMenuId::clearSelectTrack},
    {MidiAction::ToggleMute, "Toggle Mute", TrackMenuId::learnMute, TrackMenuId::clearMute},
    {MidiAction::ToggleSolo, "Toggle Solo", TrackMenuId::learnSolo, TrackMenuId::clearSolo},
    {MidiAction::ToggleSwing, "Toggle Swing", TrackMenuId::learnSwing, TrackMenuId::clearSwing},
    {MidiAction::ToggleRandom, "Toggle Randomness", TrackMenuId::learnRandom,
     TrackMenuId::clearRandom},
};
/** What the history calls an edit of the track menu; empty for ids that edit nothing. */
juce::String trackEditVerb(int id)
{
    // copy, configure, accentsToSiblings and the learn and clear ids fall to the default, so
    // handleTrackMenuResult records nothing for them here. The four randomisers share one history
    // name.
    switch (id)
    {
    case TrackMenuId::nudgeLeft:
        return "Nudge left";
    case TrackMenuId::nudgeRight:
        return "Nudge right";
    case TrackMenuId::paste:
        return "Paste track";
    case TrackMenuId::clear:
        return "Clear track";
    case TrackMenuId::sparse:
    case TrackMenuId::moderate:
    case TrackMenuId::dense:
    case TrackMenuId::coin:
        return "Randomise";
    default:
        return {};
    }
}
} // namespace

// For example, nudgeLeft gives "Nudge left " followed by trackLabel(track); any id without a verb
// gives an empty name.
juce::String PlinkrowAudioProcessorEditor::trackEditName(int id, int track) const
{
    const auto verb = trackEditVerb(id);
    return verb.isEmpty() ? juce::String() : verb + " " + trackLabel(track);
}

void PlinkrowAudioProcessorEditor::showTrackContextMenu(int track)
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    // The pattern is read now and captured in the handler, so a selection change made while the
    // menu is open does not redirect the edit.
    const int pattern = audioProcessor.selectedPattern.load(relaxed);
    showMenu(buildTrackMenu(track, pattern), drumPads[(size_t)track],
             [track, pattern](PlinkrowAudioProcessorEditor& editor, int id)
             { editor.handleTrackMenuResult(id, track, pattern); });
}

juce::PopupMenu PlinkrowAudioProcessorEditor::buildTrackMenu(int track, int pattern)
{
    uint32_t steps = 0, accents = 0;
    // With an invalid pattern or track both masks stay 0, so every mask-dependent item is greyed.
    if (PlinkrowModel::isValidPattern(pattern) && PlinkrowModel::isValidTrack(track))
    {
        steps = audioProcessor.patterns[(size_t)pattern].steps[(size_t)track].load(relaxed);
        accents = audioProcessor.patterns[(size_t)pattern].accents[(size_t)track].load(relaxed);
    }

    juce::PopupMenu menu, learn, clear;
    // Each submenu is a separate PopupMenu, so each needs the look and feel set on it.
    for (auto* m : {&menu, &learn, &clear})
        m->setLookAndFeel(&plinkrowLookAndFeel);

    menu.addItem(TrackMenuId::configure, "Configure...", true);
    menu.addSeparator();
    // Nudging depends on steps only; a track with accents but no steps cannot be nudged.
    menu.addItem(TrackMenuId::nudgeLeft, "Nudge Left", steps != 0);
    menu.addItem(TrackMenuId::nudgeRight, "Nudge Right", steps != 0);
    menu.addSeparator();
    menu.addItem(TrackMenuId::copy, "Copy", steps != 0);
    menu.addItem(TrackMenuId::paste, "Paste", hasTrackClipboard);
    menu.addItem(TrackMenuId::clear, "Clear", steps != 0 || accents != 0);
    menu.addItem(TrackMenuId::accentsToSiblings, "Copy Accents to Siblings", accents != 0);
    menu.addSeparator();
    menu.addItem(TrackMenuId::sparse, "Randomise Sparsely (1-33% fill)", true);
    menu.addItem(TrackMenuId::moderate, "Randomise Moderately (33-66% fill)", true);
    menu.addItem(TrackMenuId::dense, "Randomise Densely (66-100% fill)", true);
    menu.addItem(TrackMenuId::coin, "True Random (0-100% fill)", true);
    menu.addSeparator();

    // Learning is always offered; clearing is offered only when this track already has a binding
    // for that action.
    for (const auto& entry : trackActions)
    {
        learn.addItem(entry.learnId, entry.label, true);
        clear.addItem(entry.clearId, entry.label, hasBindingFor(entry.action, track));
    }
    menu.addSubMenu("MIDI Learn", learn);
    menu.addSubMenu("Clear MIDI Binding", clear);
    return menu;
}

void PlinkrowAudioProcessorEditor::handleTrackMenuResult(int id, int track, int pattern)
{
    if (!PlinkrowModel::isValidTrack(track))
        return;

    // Learn and clear are matched first. After a binding is removed, the pads are refreshed so
    // they show the binding table as it now is.
    for (const auto& entry : trackActions)
    {
        if (id == entry.learnId)
        {
            startMidiLearn(entry.action, track);
            return;
        }
        if (id == entry.clearId)
        {
            audioProcessor.removeMidiBinding(entry.action, track);
            refreshPads();
            return;
        }
    }

    if (id == TrackMenuId::configure)
    {
        showTrackConfigMenu(track);
        return;
    }

    if (id == TrackMenuId::accentsToSiblings)
    {
        // Follows the selection of this moment, not the one the menu was built with.
        const int selected = audioProcessor.selectedPattern.load(relaxed);
        if (PlinkrowModel::isValidPattern(selected))
            recordEdit("Copy accents of " + trackLabel(track) + " to siblings",
                       [&]
                       {
                           auto& slot = audioProcessor.patterns[(size_t)selected];
                           const uint32_t accents = slot.accents[(size_t)track].load();
                           // Every track of the slot, this one included, gets this track's accent
                           // mask; steps are untouched, so accents may land on steps that are not
                           // set.
                           for (auto& mask : slot.accents)
                               mask.store(accents);
                       });
        refreshAfterPatternEdit(selected);
        return;
    }

    // Every id below acts on the pattern captured when the menu was built.
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    auto& steps = audioProcessor.patterns[(size_t)pattern].steps[(size_t)track];
    auto& accents = audioProcessor.patterns[(size_t)pattern].accents[(size_t)track];

    // Uses the shared system generator; both masks are replaced together, so the old accents do
    // not survive.
    auto storeRandom = [&](TrackEdits::Fill fill)
    {
        const auto masks = TrackEdits::randomise(fill, juce::Random::getSystemRandom());
        steps.store(masks.steps);
        accents.store(masks.accents);
    };

    // Copy changes no pattern, so it is not recorded and no view is refreshed. The masks are
    // stored raw and only masked when pasted.
    if (id == TrackMenuId::copy)
    {
        trackClipboardSteps = steps.load();
        trackClipboardAccents = accents.load();
        hasTrackClipboard = true;
        return;
    }
    // A paste with an empty clipboard does nothing, even if the id reaches here.
    if (id == TrackMenuId::paste && !hasTrackClipboard)
        return;

    // Ids with no edit name, including unknown ones, leave without recording or refreshing.
    const auto name = trackEditName(id, track);
    if (name.isEmpty())
        return;
    recordEdit(name,
               [&]
               {
                   switch (id)
                   {
                   case TrackMenuId::nudgeLeft:
                       steps.store(TrackEdits::nudgeLeft(steps.load()));
                       accents.store(TrackEdits::nudgeLeft(accents.load()));
                       break;
                   case TrackMenuId::nudgeRight:
                       steps.store(TrackEdits::nudgeRight(steps.load()));
                       accents.store(TrackEdits::nudgeRight(accents.load()));
                       break;
                   case TrackMenuId::paste:
                       // Masking with kStepMask keeps the stored masks inside the 16 step bits.
                       steps.store(trackClipboardSteps & PlinkrowModel::kStepMask);
                       accents.store(trackClipboardAccents & PlinkrowModel::kStepMask);
                       break;
                   case TrackMenuId::clear:
                       steps.store(0);
                       accents.store(0);
                       break;
                   case TrackMenuId::sparse:
                       storeRandom(TrackEdits::Fill::Sparse);
                       break;
                   case TrackMenuId::moderate:
                       storeRandom(TrackEdits::Fill::Moderate);
                       break;
                   case TrackMenuId::dense:
                       storeRandom(TrackEdits::Fill::Dense);
                       break;
                   case TrackMenuId::coin:
                       storeRandom(TrackEdits::Fill::Coin);
                       break;
                   default:
                       break;
                   }
               });
    refreshAfterPatternEdit(pattern);
}

//==============================================================================
// Track configuration popup

void PlinkrowAudioProcessorEditor::showTrackConfigMenu(int track)
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    // The popup starts from the stored name and the current MIDI note. The SafePointer makes a
    // late OK, arriving after the editor is destroyed, do nothing.
    auto popup = std::make_unique<TrackConfigPopup>(
        audioProcessor.instanceConfig.padNames[(size_t)track],
        audioProcessor.tracks[(size_t)track].midiNote.load(relaxed),
        [safeThis = SafePointer<PlinkrowAudioProcessorEditor>(this),
         track](const juce::String& name, int note)
        {
            if (safeThis != nullptr)
                safeThis->applyTrackConfig(track, name, note);
        });

    const auto mouse =
        juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // The screen mouse position is converted to editor coordinates, and a 1x1 rectangle there
    // makes the call-out box point at the cursor.
    const auto pointAt = juce::Rectangle<int>(1, 1).withPosition(getLocalPoint(nullptr, mouse));
    juce::CallOutBox::launchAsynchronously(std::move(popup), pointAt, this);
}

void PlinkrowAudioProcessorEditor::applyTrackConfig(int track, const juce::String& name, int note)
{
    // The name is trimmed before storing; the note is passed on as given, and the pads refresh
    // whether or not the track was valid.
    if (PlinkrowModel::isValidTrack(track))
        recordEdit("Configure " + trackLabel(track),
                   [&]
                   {
                       audioProcessor.setTrackName(track, name.trim());
                       audioProcessor.setTrackNote(track, note);
                   });
    refreshPads();
}
