/*
 * The namespace functions edit a pattern's atomic step and accent masks and a track array's mute
 * and solo flags, each first checking its indices and doing nothing outside the model. The
 * processor intents below turn a selection into stores on the selected, queued and playing pattern
 * atomics and the preview mailbox. How a pattern change takes effect depends on the transport:
 * while the host plays it waits in the queue, and while stopped it switches at once.
 */
#include "ModelOperations.h"
#include "PluginProcessor.h"

// The shared model edits, and the processor's intents that the window and the remote
// control both call.

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

std::atomic<uint32_t>& maskOf(Pattern& pattern, ModelOperations::StepLayer layer, int track)
{
    // The Accents layer picks the accent masks; any other layer picks the step masks.
    auto& masks = layer == ModelOperations::StepLayer::Accents ? pattern.accents : pattern.steps;
    return masks[(size_t)track];
}

bool isValidCell(int track, int step) noexcept
{
    return PlinkrowModel::isValidTrack(track) && PlinkrowModel::isValidStep(step);
}

// The flag is passed as a member pointer, so one function serves both muted and solo.
void flipFlag(ModelOperations::Tracks& tracks, int track,
              std::atomic<bool> TrackState::*flag) noexcept
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    auto& value = tracks[(size_t)track].*flag;
    value.store(!value.load());
}
} // namespace

namespace ModelOperations
{
void setStepBit(Pattern& pattern, StepLayer layer, int track, int step, bool on) noexcept
{
    if (!isValidCell(track, step))
        return;
    auto& mask = maskOf(pattern, layer, track);
    // fetch_or and fetch_and change only this step's bit, so a concurrent edit of another step in
    // the same mask is kept.
    if (on)
        mask.fetch_or(1u << step);
    else
        mask.fetch_and(~(1u << step));
}

bool toggleStepBit(Pattern& pattern, StepLayer layer, int track, int step) noexcept
{
    if (!isValidCell(track, step))
        return false;
    // The new state is the old bit inverted: with a mask of 0b0100 and step 2 the bit is set, so
    // on is false and the bit is cleared.
    const bool on = ((maskOf(pattern, layer, track).load() >> step) & 1u) == 0;
    setStepBit(pattern, layer, track, step, on);
    return on;
}

bool isEmpty(const Pattern& pattern) noexcept
{
    for (const auto& steps : pattern.steps)
        if (steps.load(relaxed) != 0)
            return false;
    return true;
}

PatternRecord recordOf(const Pattern& pattern) noexcept
{
    PatternRecord record;
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        record.steps[(size_t)t] = pattern.steps[(size_t)t].load(relaxed);
        record.accents[(size_t)t] = pattern.accents[(size_t)t].load(relaxed);
        record.length[(size_t)t] = pattern.length[(size_t)t].load(relaxed);
    }
    record.division = pattern.division.load(relaxed);
    return record;
}

void copyFromRecord(const PatternRecord& record, Pattern& target) noexcept
{
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        // Masking and clamping let a record with stray high bits or a length of 0 land only on
        // steps and lengths the model has.
        target.steps[(size_t)t].store(record.steps[(size_t)t] & PlinkrowModel::kStepMask);
        target.accents[(size_t)t].store(record.accents[(size_t)t] & PlinkrowModel::kStepMask);
        target.length[(size_t)t].store(
            juce::jlimit(1, PlinkrowModel::kNumSteps, (int)record.length[(size_t)t]), relaxed);
    }
    target.division.store(record.division, relaxed);
}

int duplicateIntoNextEmpty(Patterns& patterns, int source) noexcept
{
    if (!PlinkrowModel::isValidPattern(source))
        return -1;
    const auto& from = patterns[(size_t)source];
    for (int offset = 1; offset < PlinkrowModel::kNumPatterns; ++offset)
    {
        // Candidates start right after the source and wrap: from the last pattern, offset 1 gives
        // pattern 0. Offsets stop before kNumPatterns, so the source itself is never a candidate.
        const int candidate = (source + offset) % PlinkrowModel::kNumPatterns;
        auto& target = patterns[(size_t)candidate];
        if (!isEmpty(target))
            continue;
        target.division.store(from.division.load(relaxed), relaxed);
        for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        {
            target.steps[(size_t)t].store(from.steps[(size_t)t].load());
            target.accents[(size_t)t].store(from.accents[(size_t)t].load());
            target.length[(size_t)t].store(from.length[(size_t)t].load(relaxed), relaxed);
        }
        return candidate;
    }
    return -1;
}

void clear(Pattern& pattern) noexcept
{
    pattern.reset();
}

void toggleMute(Tracks& tracks, int track) noexcept
{
    flipFlag(tracks, track, &TrackState::muted);
}

void toggleSolo(Tracks& tracks, int track) noexcept
{
    flipFlag(tracks, track, &TrackState::solo);
}

void exclusiveMute(Tracks& tracks, int track) noexcept
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    // Every other track takes this track's old state and this one the opposite: if it was unmuted,
    // it alone becomes muted; if it was muted, it alone sounds.
    const bool wasMuted = tracks[(size_t)track].muted.load();
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        tracks[(size_t)t].muted.store(t == track ? !wasMuted : wasMuted);
}

void exclusiveSolo(Tracks& tracks, int track) noexcept
{
    if (!PlinkrowModel::isValidTrack(track))
        return;
    const bool wasSoloed = tracks[(size_t)track].solo.load();
    // If the track was soloed, every solo is cleared; otherwise only this track is soloed.
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        tracks[(size_t)t].solo.store(!wasSoloed && t == track);
}
} // namespace ModelOperations

//==============================================================================
// Processor intents

bool PlinkrowAudioProcessor::isPreviewAllowed() const noexcept
{
    // Preview is allowed whenever the host is stopped; while it plays, only if the preference
    // enables it.
    return !isHostPlaying() || enablePreviewDuringPlayback.load(relaxed);
}

bool PlinkrowAudioProcessor::selectTrackAndPreview(int track) noexcept
{
    if (!PlinkrowModel::isValidTrack(track))
        return false;
    // The selection is stored before the preview check, so a false return means no preview, not no
    // selection.
    selectedTrack.store(track, relaxed);
    if (!isPreviewAllowed())
        return false;
    previewTrack.exchange(track);
    return true;
}

void PlinkrowAudioProcessor::selectAndQueuePattern(int pattern) noexcept
{
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    selectedPattern.store(pattern, relaxed);
    // Queuing happens regardless of transport; the render session relies on this and then plays a
    // stopped block to take the queued pattern.
    queuedPattern.store(pattern);
}

void PlinkrowAudioProcessor::selectPatternForEditing(int pattern) noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!PlinkrowModel::isValidPattern(pattern))
        return;
    selectedPattern.store(pattern, relaxed);
    // While playing, the change waits in the queue for the processor to apply it.
    if (isHostPlaying())
    {
        queuedPattern.store(pattern);
    }
    else
    {
        playingPattern.store(pattern, relaxed);
        // While stopped, the pattern switches at once and the queue is emptied with -1, which is
        // not a valid pattern index.
        queuedPattern.store(-1);
    }
}

bool PlinkrowAudioProcessor::toggleStepOfSelection(ModelOperations::StepLayer layer,
                                                   int step) noexcept
{
    // The toggle targets the selected pattern and track; an invalid selected track or step makes
    // it return false.
    const int pattern = selectedPattern.load(relaxed);
    if (!PlinkrowModel::isValidPattern(pattern))
        return false;
    return ModelOperations::toggleStepBit(patterns[(size_t)pattern], layer,
                                          selectedTrack.load(relaxed), step);
}
