/*
 * Keeps an undo and redo history by diffing two snapshots of everything editable and storing only
 * the fields that changed. capture copies the processor's atomics and parameters into an
 * EditableState. record, and beginGesture with endGesture, take snapshots around an edit;
 * difference keeps the changed fields, and commit either merges the result into the last step with
 * the same key or pushes it and clears the redo list. undo and redo call write, which sends each
 * change through writeField to the same atomic, model call or parameter setter it came from. A
 * clear asked for on any thread is carried out by dropIfCleared at each entry point and again in
 * commit.
 */
#include "EditHistory.h"
#include "PluginProcessor.h"

using namespace EditableFields;

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Within a pattern, the fields below lengthOfTrack are the steps and accents masks; lengths, the
// division and every track or global field are not masks.
bool isMaskField(int field) noexcept
{
    if (field >= kFirstTrackField)
        return false;
    const int withinPattern = field % fieldsPerPattern;
    return withinPattern < lengthOfTrack;
}

/** Sets the bits of `changed` in `mask` to their value in `target`, leaving the other bits as
    whoever else wrote them. */
void writeBits(std::atomic<uint32_t>& mask, uint32_t changed, uint32_t target) noexcept
{
    // Clears the changed bits whose target is 0, then sets those whose target is 1: with changed
    // 0b0110 and target 0b0100, bit 1 is cleared and bit 2 set, while bits 0 and 3 keep whatever
    // they hold.
    mask.fetch_and(~(changed & ~target));
    mask.fetch_or(changed & target);
}

void setParameterAsOneGesture(juce::RangedAudioParameter& parameter, float value)
{
    // Wrapping the single host-notifying set in begin and end makes it one gesture; the value is
    // converted into the parameter's 0 to 1 range first.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
    parameter.endChangeGesture();
}

void setSwitchAsOneGesture(juce::AudioParameterBool& parameter, bool on)
{
    // When the switch is already at the target, no gesture reaches the host.
    if (parameter.get() != on)
        setParameterAsOneGesture(parameter, on ? 1.0f : 0.0f);
}
} // namespace

//==============================================================================
EditableState EditableState::capture(const PlinkrowAudioProcessor& p)
{
    EditableState state;
    auto& v = state.values;
    for (int pattern = 0; pattern < kNumPatterns; ++pattern)
    {
        const auto& slot = p.patterns[(size_t)pattern];
        for (int t = 0; t < kNumTracks; ++t)
        {
            v[(size_t)ofPattern(pattern, stepsOfTrack, t)] = slot.steps[(size_t)t].load(relaxed);
            v[(size_t)ofPattern(pattern, accentsOfTrack, t)] =
                slot.accents[(size_t)t].load(relaxed);
            v[(size_t)ofPattern(pattern, lengthOfTrack, t)] = slot.length[(size_t)t].load(relaxed);
        }
        v[(size_t)ofPattern(pattern, divisionOfPattern)] = slot.division.load(relaxed);
    }

    for (int t = 0; t < kNumTracks; ++t)
    {
        const auto& track = p.tracks[(size_t)t];
        v[(size_t)ofTrack(t, note)] = track.midiNote.load(relaxed);
        // Switches are held as 1.0 or 0.0; writeField reads any non-zero value as on.
        v[(size_t)ofTrack(t, muted)] = track.muted.load(relaxed) ? 1.0 : 0.0;
        v[(size_t)ofTrack(t, solo)] = track.solo.load(relaxed) ? 1.0 : 0.0;
        v[(size_t)ofTrack(t, swingSwitch)] = p.trackSwingEnabled[(size_t)t]->get() ? 1.0 : 0.0;
        v[(size_t)ofTrack(t, randomSwitch)] = p.trackRandomEnabled[(size_t)t]->get() ? 1.0 : 0.0;
        state.names[(size_t)t] = p.instanceConfig.padNames[(size_t)t];
    }
    // The map identity is kept beside the values, so difference can record a change of map.
    state.map = {p.midiMapId, p.midiMapModified};

    v[(size_t)ofGlobal(swing)] = p.globalSwing->get();
    v[(size_t)ofGlobal(randomness)] = p.globalRandom->get();
    v[(size_t)ofGlobal(gate)] = p.gateMs->get();
    v[(size_t)ofGlobal(normalVelocity)] = p.normalVelocity->get();
    v[(size_t)ofGlobal(accentVelocity)] = p.accentVelocity->get();
    v[(size_t)ofGlobal(patternChange)] = p.patternChangeQuantisation.load(relaxed);
    return state;
}

//==============================================================================
// Recording

void EditHistory::record(const juce::String& name, const std::function<void()>& edit, MergeKey key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (gesture.open && gesture.name == name)
    {
        edit();
        return;
    }
    endGesture();
    // A pending clear is dropped before the before-snapshot is taken; commit checks again, so a
    // clear that arrives during the edit discards this step.
    dropIfCleared();
    const auto before = EditableState::capture(processor);
    edit();
    // An empty scope compares every field, the names and the map.
    auto step = difference(before, EditableState::capture(processor), {});
    step.name = name;
    step.key = key;
    commit(std::move(step));
}

void EditHistory::beginGesture(const juce::String& name, MergeKey key, std::vector<int> scope)
{
    JUCE_ASSERT_MESSAGE_THREAD
    endGesture();
    dropIfCleared();
    gesture.open = true;
    gesture.name = name;
    gesture.key = key;
    gesture.scope = std::move(scope);
    // The closing snapshot in endGesture is compared against this one, so every change in between
    // counts, limited to the scope.
    gesture.before = EditableState::capture(processor);
}

void EditHistory::endGesture()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!gesture.open)
        return;
    // Closed before commit, so a clear found by commit leaves no gesture open.
    gesture.open = false;
    auto step = difference(gesture.before, EditableState::capture(processor), gesture.scope);
    step.name = gesture.name;
    step.key = gesture.key;
    commit(std::move(step));
}

void EditHistory::commit(Step step)
{
    // A step that spans a state load would mix the two states.
    if (dropIfCleared() || step.isEmpty())
        return;

    // A step merges only when its key is non-zero, the previous commit also had a non-zero key,
    // and that step has the same key. Because undo and redo reset lastStepTakesMerges, a merge
    // never reaches across them: three wheel turns with key 5 become one step whose before values
    // are those of the first turn.
    const bool merges = step.key != kNoMerge && lastStepTakesMerges && !undoSteps.empty() &&
                        undoSteps.back().key == step.key;
    lastStepTakesMerges = step.key != kNoMerge;
    if (merges)
    {
        mergeInto(undoSteps.back(), step);
        // A merge can cancel out, such as a knob turned up and back. The emptied step is removed,
        // and the next edit will not merge into the step before it.
        if (undoSteps.back().isEmpty())
        {
            undoSteps.pop_back();
            lastStepTakesMerges = false;
        }
        return;
    }

    redoSteps.clear();
    undoSteps.push_back(std::move(step));
    // Past kMaxSteps, the oldest steps are dropped from the front.
    while ((int)undoSteps.size() > kMaxSteps)
        undoSteps.pop_front();
}

EditHistory::Step EditHistory::difference(const EditableState& before, const EditableState& after,
                                          const std::vector<int>& scope)
{
    Step step;
    auto compare = [&](int field)
    {
        const double was = before.values[(size_t)field];
        const double is = after.values[(size_t)field];
        if (was != is)
            step.changes.push_back({field, was, is});
    };

    // A scoped step compares only the listed fields and skips indices out of range. Its names and
    // map are left as defaults, so it never changes the map.
    if (!scope.empty())
    {
        for (int field : scope)
            if (field >= 0 && field < kNumValueFields)
                compare(field);
        return step;
    }

    for (int field = 0; field < kNumValueFields; ++field)
        compare(field);
    for (int t = 0; t < kNumTracks; ++t)
        if (before.names[(size_t)t] != after.names[(size_t)t])
            step.nameChanges.push_back({t, before.names[(size_t)t], after.names[(size_t)t]});
    step.mapBefore = before.map;
    step.mapAfter = after.map;
    return step;
}

void EditHistory::mergeInto(Step& older, const Step& newer)
{
    for (const auto& change : newer.changes)
    {
        // For a field in both steps, older keeps its own before value and takes newer's after
        // value.
        auto same = std::find_if(older.changes.begin(), older.changes.end(),
                                 [&](const Change& c) { return c.field == change.field; });
        if (same == older.changes.end())
            older.changes.push_back(change);
        else
            same->after = change.after;
    }
    // Fields that ended where they started are removed.
    older.changes.erase(std::remove_if(older.changes.begin(), older.changes.end(),
                                       [](const Change& c) { return c.before == c.after; }),
                        older.changes.end());

    for (const auto& change : newer.nameChanges)
    {
        auto same = std::find_if(older.nameChanges.begin(), older.nameChanges.end(),
                                 [&](const NameChange& c) { return c.track == change.track; });
        if (same == older.nameChanges.end())
            older.nameChanges.push_back(change);
        else
            same->after = change.after;
    }
    older.nameChanges.erase(std::remove_if(older.nameChanges.begin(), older.nameChanges.end(),
                                           [](const NameChange& c) { return c.before == c.after; }),
                            older.nameChanges.end());
    if (newer.changesMap())
    {
        // The older step keeps the earliest map before, taken from newer only if older did not
        // change the map, and the latest map after.
        if (!older.changesMap())
            older.mapBefore = newer.mapBefore;
        older.mapAfter = newer.mapAfter;
    }
}

//==============================================================================
// Undo and redo

juce::String EditHistory::getUndoName() const
{
    // canUndo is false while a clear is pending, so the name is then empty.
    return canUndo() ? undoSteps.back().name : juce::String();
}

juce::String EditHistory::getRedoName() const
{
    return canRedo() ? redoSteps.back().name : juce::String();
}

bool EditHistory::undo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    endGesture();
    dropIfCleared();
    // After an undo, the next edit with the same key starts a new step.
    lastStepTakesMerges = false;
    if (undoSteps.empty())
        return false;
    // The step's before values are written, and the step then moves to the redo list.
    write(undoSteps.back(), false);
    redoSteps.push_back(std::move(undoSteps.back()));
    undoSteps.pop_back();
    return true;
}

bool EditHistory::redo()
{
    JUCE_ASSERT_MESSAGE_THREAD
    endGesture();
    dropIfCleared();
    lastStepTakesMerges = false;
    if (redoSteps.empty())
        return false;
    write(redoSteps.back(), true);
    undoSteps.push_back(std::move(redoSteps.back()));
    redoSteps.pop_back();
    return true;
}

bool EditHistory::dropIfCleared()
{
    // exchange resets the flag, so each clear drops the lists only once.
    if (!clearPending.exchange(false))
        return false;
    undoSteps.clear();
    redoSteps.clear();
    // An open gesture is dropped without being committed.
    gesture.open = false;
    lastStepTakesMerges = false;
    return true;
}

void EditHistory::write(const Step& step, bool towardsAfter)
{
    // The map is named again only when it is still the one the step left.
    const auto& leaving = towardsAfter ? step.mapBefore : step.mapAfter;
    const auto& reaching = towardsAfter ? step.mapAfter : step.mapBefore;
    // Checked before any field is written, so the comparison sees the processor's map as it was
    // when undo or redo began.
    const bool mapUnchangedSince =
        step.changesMap() &&
        EditableState::MapIdentity{processor.midiMapId, processor.midiMapModified} == leaving;

    for (const auto& change : step.changes)
        writeField(change, towardsAfter);
    for (const auto& change : step.nameChanges)
        processor.setTrackName(change.track, towardsAfter ? change.after : change.before);

    // If the map was changed since, names and notes are still written, but the map identity is
    // left as it is.
    if (mapUnchangedSince)
    {
        processor.midiMapId = reaching.id;
        processor.midiMapModified = reaching.modified;
    }
}

void EditHistory::writeField(const Change& change, bool towardsAfter)
{
    const double value = towardsAfter ? change.after : change.before;
    const int field = change.field;
    auto& p = processor;

    // Pattern fields come first. The quotient is the pattern, and the remainder falls in blocks of
    // kNumTracks per kind, so withinPattern = accentsOfTrack + 2 is track 2's accents mask.
    if (field < kFirstTrackField)
    {
        auto& slot = p.patterns[(size_t)(field / fieldsPerPattern)];
        const int withinPattern = field % fieldsPerPattern;
        const auto track = (size_t)(withinPattern % kNumTracks);
        if (isMaskField(field))
        {
            auto& mask = withinPattern < accentsOfTrack ? slot.steps[track] : slot.accents[track];
            // Only the bits that differ between before and after are written. For before 0b1010
            // and after 0b1000, changed is 0b0010, so an undo sets bit 1 and leaves every other
            // bit as it now is.
            const auto changed = (uint32_t)change.before ^ (uint32_t)change.after;
            writeBits(mask, changed, (uint32_t)value);
        }
        else if (withinPattern < divisionOfPattern)
            slot.length[track].store((int32_t)value, relaxed);
        else
            slot.division.store((int32_t)value, relaxed);
        return;
    }

    if (field < kFirstGlobalField)
    {
        const int withinTracks = field - kFirstTrackField;
        // Track fields are grouped by kind, kNumTracks per kind, so removing the track leaves the
        // kind: solo of track 3 is 2 * kNumTracks + 3, which gives solo.
        const int track = withinTracks % kNumTracks;
        const bool on = value != 0.0;
        switch (withinTracks - track)
        {
        case note:
            p.setTrackNote(track, (int)value);
            break;
        case muted:
            // Mute and solo are atomics written directly, with no host gesture.
            p.tracks[(size_t)track].muted.store(on);
            break;
        case solo:
            p.tracks[(size_t)track].solo.store(on);
            break;
        case swingSwitch:
            setSwitchAsOneGesture(*p.trackSwingEnabled[(size_t)track], on);
            break;
        case randomSwitch:
            setSwitchAsOneGesture(*p.trackRandomEnabled[(size_t)track], on);
            break;
        default:
            break;
        }
        return;
    }

    // The offset from kFirstGlobalField is the GlobalField value.
    switch (field - kFirstGlobalField)
    {
    case swing:
        setParameterAsOneGesture(*p.globalSwing, (float)value);
        break;
    case randomness:
        setParameterAsOneGesture(*p.globalRandom, (float)value);
        break;
    case gate:
        setParameterAsOneGesture(*p.gateMs, (float)value);
        break;
    case normalVelocity:
    case accentVelocity:
    {
        // The accent stays above the normal velocity: the shared rule may drag the other one.
        const bool normal = field - kFirstGlobalField == normalVelocity;
        // Both gestures are opened before the call and closed after it, so whichever parameter
        // moves does so inside a gesture.
        for (auto* parameter : {p.normalVelocity, p.accentVelocity})
            parameter->beginChangeGesture();
        p.setVelocityKeepingAccentAbove(
            normal ? MidiAction::NormalVelocity : MidiAction::AccentVelocity, (int)value);
        for (auto* parameter : {p.normalVelocity, p.accentVelocity})
            parameter->endChangeGesture();
        break;
    }
    case patternChange:
        // The pattern change quantisation is an atomic, not a parameter, so it gets no gesture.
        p.patternChangeQuantisation.store((int32_t)value, relaxed);
        break;
    default:
        break;
    }
}
