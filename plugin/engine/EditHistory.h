#pragma once

#include "model/SequencerFacts.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <vector>

class PlinkrowAudioProcessor;

/** Where each value that the window can edit sits in an `EditableState`: every pattern's
    step and accent masks, lengths and division, every track's note, mute, solo and swing and
    randomness switches, and the global settings. Track names are kept apart (they are text). */
namespace EditableFields
{
using PlinkrowModel::kNumPatterns;
using PlinkrowModel::kNumTracks;

enum PatternField
{
    stepsOfTrack = 0,
    accentsOfTrack = kNumTracks,
    lengthOfTrack = 2 * kNumTracks,
    divisionOfPattern = 3 * kNumTracks,
    fieldsPerPattern
};

enum TrackField
{
    note = 0,
    muted = kNumTracks,
    solo = 2 * kNumTracks,
    swingSwitch = 3 * kNumTracks,
    randomSwitch = 4 * kNumTracks,
    fieldsOfTracks = 5 * kNumTracks
};

enum GlobalField
{
    swing,
    randomness,
    gate,
    normalVelocity,
    accentVelocity,
    patternChange,
    numGlobalFields
};

constexpr int kFirstTrackField = kNumPatterns * fieldsPerPattern;
constexpr int kFirstGlobalField = kFirstTrackField + fieldsOfTracks;
constexpr int kNumValueFields = kFirstGlobalField + numGlobalFields;

constexpr int ofPattern(int pattern, PatternField field, int track = 0) noexcept
{
    return pattern * fieldsPerPattern + field + (field == divisionOfPattern ? 0 : track);
}
constexpr int ofTrack(int track, TrackField field) noexcept
{
    return kFirstTrackField + field + track;
}
constexpr int ofGlobal(GlobalField field) noexcept
{
    return kFirstGlobalField + field;
}
} // namespace EditableFields

/** A plain copy of every value the window can edit, indexed by EditableFields. Masks,
    integers, switches and parameter values are all held exactly as doubles. */
struct EditableState
{
    std::array<double, EditableFields::kNumValueFields> values{};
    std::array<juce::String, PlinkrowModel::kNumTracks> names;
    /** Which MIDI map the names and notes are, and whether they were edited since. */
    struct MapIdentity
    {
        juce::String id;
        bool modified = false;

        bool operator==(const MapIdentity& other) const
        {
            return id == other.id && modified == other.modified;
        }
        bool operator!=(const MapIdentity& other) const { return !(*this == other); }
    };
    MapIdentity map;

    /** Message thread. Reads the processor's model and parameters. */
    static EditableState capture(const PlinkrowAudioProcessor& processor);
};

/** The window's undo and redo history of one processor instance, at most `kMaxSteps` deep.

    An edit is recorded as the values it changed: a snapshot of everything the window can edit
    is taken before and after it, and the step keeps the before and after values of the fields
    that differ. Undo and redo write back only those fields, so a value that the remote control
    changed meanwhile elsewhere is left as it is; in a step or accent mask only the bits the
    edit changed are written back. The MIDI map that the names and notes are (and whether they
    were edited since) is written back only when nothing else changed it since the step. Writes go
   through the same atomics, model operations and host-notifying parameter setters as the edits do;
   nothing is locked.

    Message thread only; the audio thread never sees this object. It is never saved with the
    state. */
class EditHistory
{
public:
    static constexpr int kMaxSteps = 100;

    /** Edits with the same non-zero key that follow each other with nothing else recorded,
        undone or redone in between make one step (the turns of a knob's wheel, its keys). */
    using MergeKey = int;
    static constexpr MergeKey kNoMerge = 0;

    /** Message thread. The processor must outlive the history (it owns it). */
    explicit EditHistory(PlinkrowAudioProcessor& processor) : processor(processor) {}

    /** Message thread. Runs `edit` and records what it changed as one step called `name`;
        an edit that changes nothing records nothing. While a gesture of the same name is open
        (a knob's drag and the value changes it makes) the edit is part of the gesture and is
        only run; a gesture of another name is ended first, as if its release got lost. */
    void record(const juce::String& name, const std::function<void()>& edit,
                MergeKey key = kNoMerge);

    /** Message thread. Opens a gesture (a paint stroke, a knob drag): everything changed until
        `endGesture` is one step. `scope` lists the value fields the gesture may change (empty:
        every field and the names), so that a remote edit of another field during a long drag
        is not taken into the step. A gesture still open is ended first. */
    void beginGesture(const juce::String& name, MergeKey key = kNoMerge,
                      std::vector<int> scope = {});
    /** Message thread. Records the open gesture; does nothing when none is open. */
    void endGesture();
    /** Message thread. */
    bool isGestureOpen() const noexcept { return gesture.open; }

    /** Message thread. Whether there is a step to undo or redo, and its name. */
    bool canUndo() const noexcept { return getNumUndoSteps() > 0; }
    bool canRedo() const noexcept { return getNumRedoSteps() > 0; }
    juce::String getUndoName() const;
    juce::String getRedoName() const;
    int getNumUndoSteps() const noexcept { return isClearPending() ? 0 : (int)undoSteps.size(); }
    int getNumRedoSteps() const noexcept { return isClearPending() ? 0 : (int)redoSteps.size(); }

    /** Message thread. Writes back the values of the last step (undo) or of the last undone
        step (redo) and moves it to the other list. An open gesture is ended first. Returns
        false when there was nothing to do. */
    bool undo();
    bool redo();

    /** Any thread (the host may load a state on a thread of its own). Forgets every step and
        any open gesture: the message thread drops them the next time it uses the history, and
        until then the history answers as if it were empty. */
    void clear() noexcept { clearPending.store(true); }

private:
    struct Change
    {
        int field = 0;
        double before = 0.0;
        double after = 0.0;
    };
    struct NameChange
    {
        int track = 0;
        juce::String before, after;
    };
    struct Step
    {
        juce::String name;
        MergeKey key = kNoMerge;
        std::vector<Change> changes;
        std::vector<NameChange> nameChanges;
        EditableState::MapIdentity mapBefore, mapAfter;

        bool changesMap() const { return mapBefore != mapAfter; }
        bool isEmpty() const { return changes.empty() && nameChanges.empty() && !changesMap(); }
    };
    struct Gesture
    {
        bool open = false;
        juce::String name;
        MergeKey key = kNoMerge;
        std::vector<int> scope;
        EditableState before;
    };

    bool isClearPending() const noexcept { return clearPending.load(); }
    /** Drops everything when a clear was asked for; returns whether it did. */
    bool dropIfCleared();
    void commit(Step step);
    static Step difference(const EditableState& before, const EditableState& after,
                           const std::vector<int>& scope);
    static void mergeInto(Step& older, const Step& newer);
    void write(const Step& step, bool towardsAfter);
    void writeField(const Change& change, bool towardsAfter);

    PlinkrowAudioProcessor& processor;
    std::deque<Step> undoSteps;
    std::deque<Step> redoSteps;
    Gesture gesture;
    // The last step may still take in edits with its key.
    bool lastStepTakesMerges = false;
    std::atomic<bool> clearPending{false};

    JUCE_DECLARE_NON_COPYABLE(EditHistory)
};
