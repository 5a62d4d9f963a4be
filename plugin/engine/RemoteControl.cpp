/*
 * Routes each incoming MIDI event on the audio thread, in this priority. First, a pending learn
 * request captures the first note-on or controller. Next, a learned slot in midiBindings runs its
 * action. Next come the fixed mappings: notes on the pattern-select channel pick a pattern, and
 * notes on the drum channel that match a track's note pick that track. Anything left passes
 * through. Bound actions all go through executeMidiAction, which checks the target against the
 * action before touching parameters or the model. The capture crosses to the message thread
 * through learnedMessage, and completeMidiLearn turns it into a table entry.
 */
#include "MidiBytes.h"
#include "PluginProcessor.h"

#include "model/ParameterTable.h"

// Incoming MIDI, on the audio thread at the start of every block: learn capture, learned
// bindings, the two fixed mappings, and pass-through of everything else. Plus the message-
// thread side of the binding table: learn completion and removal.

namespace
{
// The binding slots are read and written as whole words, so relaxed ordering is enough: a load
// sees either the old binding or the new one.
constexpr auto relaxed = std::memory_order_relaxed;

using PlinkrowModel::kFirstPatternSelectNote;
using PlinkrowModel::kPatternSelectChannel;
constexpr int kTrackSelectChannel = PlinkrowModel::kDrumChannel;
// A controller value of 64 or more counts as high; switch actions bound to a controller fire on
// the rise from low to high.
constexpr int kControllerHigh = 64;
constexpr auto kControllerTop = (float)PlinkrowModel::kMaxMidiDataValue;

// A controller's 0 to 127 spread over the whole of the parameter's range.
float valueForController(const PlinkrowParameters::ContinuousParameter& parameter,
                         float controller) noexcept
{
    // With a top of 127, controller 0 gives the minimum and 127 the maximum; for a range of 0 to
    // 100, controller 64 gives 64 * 100 / 127, about 50.4.
    return parameter.clamp(controller * (parameter.max - parameter.min) / kControllerTop +
                           parameter.min);
}

// Continuous actions have no per-track target, so only target 0 is accepted. None and any unknown
// action are rejected, which makes executeMidiAction do nothing for them.
constexpr bool isValidTargetFor(MidiAction action, int target) noexcept
{
    switch (action)
    {
    case MidiAction::SelectPattern:
        return PlinkrowModel::isValidPattern(target);
    case MidiAction::ToggleStep:
    case MidiAction::ToggleAccent:
        return PlinkrowModel::isValidStep(target);
    case MidiAction::SelectTrack:
    case MidiAction::ToggleMute:
    case MidiAction::ToggleSolo:
    case MidiAction::ToggleSwing:
    case MidiAction::ToggleRandom:
        return PlinkrowModel::isValidTrack(target);
    case MidiAction::SwingAmount:
    case MidiAction::RandomAmount:
    case MidiAction::GateTime:
    case MidiAction::NormalVelocity:
    case MidiAction::AccentVelocity:
        return target == 0;
    case MidiAction::None:
    default:
        return false;
    }
}
} // namespace

//==============================================================================
// Routing (audio thread)

// Events that nothing consumes are collected in a buffer reserved at construction. Only when
// something was consumed is the host's buffer refilled from it: that content is never larger
// than what the host's buffer already held, so neither buffer grows here. Both are written in
// the order the host's buffer holds them, by appending: linear in the number of events.
void PlinkrowAudioProcessor::routeIncomingMidi(juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    // Cleared every block so that no event from the previous block is carried into this one.
    passThroughBuffer.clear();
    bool consumedAny = false;
    for (const auto metadata : midi)
    {
        // A consumed event is dropped simply by not being appended.
        if (routeMidiEvent(metadata.data, metadata.numBytes))
            consumedAny = true;
        else
            PlinkrowMidi::appendEvent(passThroughBuffer, metadata.data, metadata.numBytes,
                                      metadata.samplePosition);
    }

    // When nothing was consumed, the host's buffer already holds exactly the pass-through content,
    // so the copy is skipped.
    if (consumedAny)
        PlinkrowMidi::copyEvents(passThroughBuffer, midi);
}

// Returns true when the event is consumed (not passed on).
bool PlinkrowAudioProcessor::routeMidiEvent(const uint8_t* data, int numBytes)
{
    // Shorter messages cannot be a note or a controller message and pass through; longer ones are
    // filtered by status below.
    if (numBytes < 3)
        return false;

    const int status = data[0];
    // Status bytes 0x80 to 0x9f are note-off and note-on on all sixteen channels; 0xb0 to 0xbf are
    // controllers.
    const bool isNote = status >= 0x80 && status <= 0x9f;
    const bool isCC = status >= 0xb0 && status <= 0xbf;
    if (!isNote && !isCC)
        return false;

    // Channels are counted from 1 here, so status 0x93 gives channel 4.
    const int channel = (status & 0x0f) + 1;
    const int number = data[1] & 0x7f;
    const int dataValue = data[2] & 0x7f;
    // A note-on with velocity 0 counts as a note-off, as MIDI allows.
    const bool isNoteOn = (status & 0xf0) == 0x90 && dataValue > 0;
    // A note-off carries value 0; a note-on carries its velocity and a controller its value.
    const int value = (isNoteOn || isCC) ? dataValue : 0;

    // Only note-ons and controllers are captured, so a note-off cannot become a binding. The
    // exchange succeeds only while learnedMessage is empty, so the first message wins until the
    // message thread takes it. That captured message is consumed, and later ones route normally.
    if (learnRequest.load() != 0 && (isNoteOn || isCC))
    {
        uint32_t empty = 0;
        if (learnedMessage.compare_exchange_strong(empty,
                                                   MidiLearn::makeCapture(isCC, channel, number)))
            return true;
    }

    // Learned bindings take priority over the fixed mappings. A bound message is always consumed,
    // including the note-off of a bound note.
    const int slot = findMidiBinding(isCC, channel, number);
    if (slot >= 0)
        return runBoundAction(midiBindings[(size_t)slot].load(relaxed), isCC, isNoteOn, channel,
                              number, value);

    // With first note N, note N + 3 selects pattern 3. Both the note-on and the note-off of these
    // notes are consumed. When a learned binding drives that pattern, this fixed route does
    // nothing, so only the learned message selects it.
    if (isNote && channel == kPatternSelectChannel && number >= kFirstPatternSelectNote &&
        number < kFirstPatternSelectNote + numPatterns)
    {
        const int pattern = number - kFirstPatternSelectNote;
        if (isNoteOn && !hasBindingFor(MidiAction::SelectPattern, pattern))
            selectAndQueuePattern(pattern);
        return true;
    }

    // The first track in index order whose note matches wins when tracks share a note.
    // Drum-channel notes that match no track pass through.
    if (isNote && channel == kTrackSelectChannel)
    {
        for (int t = 0; t < numTracks; ++t)
        {
            if (tracks[(size_t)t].midiNote.load(relaxed) != number)
                continue;
            if (isNoteOn && !hasBindingFor(MidiAction::SelectTrack, t))
                selectTrackAndPreview(t);
            return true;
        }
    }

    return false;
}

// Always reports the message as consumed, even when it triggers nothing, such as a note-off or a
// controller falling below 64.
bool PlinkrowAudioProcessor::runBoundAction(uint64_t binding, bool isCC, bool isNoteOn, int channel,
                                            int number, int value)
{
    const auto action = MidiBinding::action(binding);
    const int target = MidiBinding::target(binding);

    if (isCC)
    {
        // Continuous actions follow every controller value, not just changes across the threshold.
        if (isContinuousMidiAction(action))
        {
            executeMidiAction(action, target, value);
        }
        else
        {
            // The high flag is kept per channel (from 0) and controller number across blocks.
            // Values 10, 70, 90, 30, 100 fire at 70 and at 100 only.
            bool& wasHigh = ccWasHigh[channel - 1][number];
            const bool risen = value >= kControllerHigh && !wasHigh;
            wasHigh = value >= kControllerHigh;
            if (risen)
                executeMidiAction(action, target, value);
        }
    }
    else if (isNoteOn)
    {
        // A bound note passes its velocity as the value, which matters only to continuous and
        // velocity actions.
        executeMidiAction(action, target, value);
    }
    return true;
}

// Returns the first slot in index order that matches, or -1 when none does.
int PlinkrowAudioProcessor::findMidiBinding(bool isCC, int channel, int number) const noexcept
{
    for (int slot = 0; slot < maxMidiBindings; ++slot)
        if (MidiBinding::matchesMessage(midiBindings[(size_t)slot].load(relaxed), isCC, channel,
                                        number))
            return slot;
    return -1;
}

// Returns 0, the word of an empty slot, when no slot drives the action and target.
uint64_t PlinkrowAudioProcessor::firstBindingFor(MidiAction action, int target) const noexcept
{
    for (const auto& slot : midiBindings)
    {
        const auto binding = slot.load(relaxed);
        if (MidiBinding::drives(binding, action, target))
            return binding;
    }
    return 0;
}

//==============================================================================
// Actions (audio thread)

void PlinkrowAudioProcessor::setFromRemote(juce::RangedAudioParameter& parameter, float value)
{
    // Converts the plain value into the normalised range and reports it to the host as a parameter
    // change.
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

void PlinkrowAudioProcessor::executeMidiAction(MidiAction action, int target, int value)
{
    // Also guards the indexing below: trackSwingEnabled and trackRandomEnabled are indexed by
    // target only after isValidTrack accepted it.
    if (!isValidTargetFor(action, target))
        return;

    // Flips a switch by writing the opposite normalised value.
    auto toggleSwitch = [](juce::AudioParameterBool& parameter)
    { parameter.setValueNotifyingHost(parameter.get() ? 0.0f : 1.0f); };
    const auto knobValue = (float)value;

    switch (action)
    {
    case MidiAction::SelectPattern:
        selectAndQueuePattern(target);
        break;
    case MidiAction::SelectTrack:
        selectTrackAndPreview(target);
        break;
    case MidiAction::ToggleStep:
        toggleStepOfSelection(ModelOperations::StepLayer::Steps, target);
        break;
    case MidiAction::ToggleAccent:
        toggleStepOfSelection(ModelOperations::StepLayer::Accents, target);
        break;
    case MidiAction::ToggleMute:
        ModelOperations::toggleMute(tracks, target);
        break;
    case MidiAction::ToggleSolo:
        ModelOperations::toggleSolo(tracks, target);
        break;
    case MidiAction::ToggleSwing:
        toggleSwitch(*trackSwingEnabled[(size_t)target]);
        break;
    case MidiAction::ToggleRandom:
        toggleSwitch(*trackRandomEnabled[(size_t)target]);
        break;
    case MidiAction::SwingAmount:
        setFromRemote(*globalSwing, valueForController(PlinkrowParameters::swing, knobValue));
        break;
    case MidiAction::RandomAmount:
        setFromRemote(*globalRandom, valueForController(PlinkrowParameters::randomness, knobValue));
        break;
    case MidiAction::GateTime:
        setFromRemote(*gateMs, valueForController(PlinkrowParameters::gate, knobValue));
        break;
    case MidiAction::NormalVelocity:
    case MidiAction::AccentVelocity:
        // Velocity actions use the raw 0 to 127 value, clamped to the settable range, instead of
        // spreading it.
        setVelocityKeepingAccentAbove(action, value);
        break;
    case MidiAction::None:
    default:
        break;
    }
}

//==============================================================================
// Shared by the remote actions (audio thread) and the editor's knobs (message thread)

void PlinkrowAudioProcessor::setVelocityKeepingAccentAbove(MidiAction which, int value)
{
    // Keeps accent velocity strictly above normal velocity by moving the other parameter when
    // needed. With accent at 100, setting normal to 110 leaves normal at 110 and moves accent to
    // 111 (within the settable ranges). With normal at 80, setting accent to 50 moves normal to
    // 49. Each parameter is written only when its value changes, so the host sees no needless
    // notifications.
    if (which == MidiAction::NormalVelocity)
    {
        const int normal = PlinkrowParameters::normalVelocitySettable.clamp(value);
        if (normal != normalVelocity->get())
            setFromRemote(*normalVelocity, (float)normal);
        if (normal >= accentVelocity->get() && accentVelocity->get() != normal + 1)
            setFromRemote(*accentVelocity, (float)(normal + 1));
    }
    else if (which == MidiAction::AccentVelocity)
    {
        const int accent = PlinkrowParameters::accentVelocitySettable.clamp(value);
        if (accent != accentVelocity->get())
            setFromRemote(*accentVelocity, (float)accent);
        if (normalVelocity->get() >= accent && normalVelocity->get() != accent - 1)
            setFromRemote(*normalVelocity, (float)(accent - 1));
    }
}

//==============================================================================
// The binding table (message thread)

void PlinkrowAudioProcessor::removeMidiBinding(MidiAction action, int target)
{
    // Clears every slot that drives the action and target, not only the first.
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto& slot : midiBindings)
        if (MidiBinding::drives(slot.load(relaxed), action, target))
            slot.store(0, relaxed);
}

// The first pass clears every slot with the same action and target or the same message, so
// relearning replaces the old entry. The second pass stores into the first empty slot. Between the
// two, the audio thread may briefly find no binding. Returns false when all slots hold other
// bindings, in which case the word is lost.
bool PlinkrowAudioProcessor::insertMidiBinding(uint64_t word)
{
    const auto action = MidiBinding::action(word);
    const int target = MidiBinding::target(word);
    const bool isCC = MidiBinding::isCC(word);
    const int channel = MidiBinding::channel(word);
    const int number = MidiBinding::number(word);

    for (auto& slot : midiBindings)
    {
        const auto existing = slot.load(relaxed);
        if (MidiBinding::drives(existing, action, target) ||
            MidiBinding::matchesMessage(existing, isCC, channel, number))
            slot.store(0, relaxed);
    }

    for (auto& slot : midiBindings)
    {
        if (slot.load(relaxed) == 0)
        {
            slot.store(word, relaxed);
            return true;
        }
    }
    return false;
}

bool PlinkrowAudioProcessor::completeMidiLearn()
{
    // The capture is taken first. If nothing has been captured yet, the request stays pending and
    // learning continues. Once a capture exists, both words are emptied. A request that is already
    // 0 drops the capture, and the channel check rejects a malformed capture. The target is not
    // checked here; executeMidiAction ignores one that is invalid.
    JUCE_ASSERT_MESSAGE_THREAD
    const uint32_t captured = learnedMessage.exchange(0);
    if (captured == 0)
        return false;
    const uint32_t request = learnRequest.exchange(0);
    if (request == 0)
        return false;

    const auto action = MidiLearn::requestedAction(request);
    if (action == MidiAction::None)
        return false;
    const int channel = MidiLearn::capturedChannel(captured);
    if (channel < 1 || channel > PlinkrowModel::kNumMidiChannels)
        return false;

    return insertMidiBinding(MidiBinding::make(MidiLearn::capturedIsCC(captured), channel,
                                               MidiLearn::capturedNumber(captured), action,
                                               MidiLearn::requestedTarget(request)));
}
