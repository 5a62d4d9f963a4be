/*
 * Turns the processor's state into a value tree written in the framework's binary format, and
 * reads it back. getStateInformation builds the root properties for the global parameters and
 * pattern selection. It adds one Track child per track, one Pattern child per pattern with a
 * PatternTrack per track, and a MidiBindings child listing the non-empty slots. readStateDocument
 * accepts only bytes that pass isCompleteTreeStream and whose root, after migration to the current
 * version, has the state type. setStateInformation then fills, in order, bindings, MIDI map,
 * parameters, tracks, patterns and the pattern selection, clamping each stored number to its
 * range.
 */
#include "PluginProcessor.h"
#include "TreeStreamCheck.h"

#include "model/ParameterTable.h"

#include <cmath>
#include <limits>

// The saved state of an instance: one "PlinkrowState" tree in the framework's binary tree
// format, carrying the map identifier, the parameters, the eight tracks, the sixteen patterns
// and the MIDI binding table. Reading replaces the model as far as the document is valid; bytes
// that are not such a tree change nothing.

namespace
{
namespace Table = PlinkrowParameters;

constexpr auto relaxed = std::memory_order_relaxed;
// Written into every document; inCurrentLayout steps older documents up to it one version at a
// time.
constexpr int kDocumentVersion = 5;

const juce::Identifier stateType("PlinkrowState");
const juce::Identifier trackType("Track");
const juce::Identifier patternType("Pattern");
const juce::Identifier patternTrackType("PatternTrack");
const juce::Identifier bindingsType("MidiBindings");
const juce::Identifier bindingType("Binding");

namespace Property
{
// Properties backed by a parameter are named by the parameter table's ids, so the document names
// follow those ids.
const juce::Identifier version("version"), midiMapId("midiMapId"),
    midiMapModified("midiMapModified"), globalSwing(Table::swing.id),
    globalRandom(Table::randomness.id), patternChangeQuantisation("patternChangeQuantisation"),
    swingEnabledMask("swingEnabledMask"), randomEnabledMask("randomEnabledMask"),
    normalVelocity(Table::normalVelocity.id), accentVelocity(Table::accentVelocity.id),
    gateMs(Table::gate.id), selectedPattern("selectedPattern"), playingPattern("playingPattern"),
    index("index"), name("name"), midiNote("midiNote"), muted("muted"), solo("solo"),
    division("division"), steps("steps"), accents("accents"), length("length"), type("type"),
    channel("channel"), number("number"), action("action"), target("target");
} // namespace Property

// Bit t is set when track t's switch is on; with tracks 0 and 2 on, the mask is 0b101, that is 5.
int switchMask(const std::array<juce::AudioParameterBool*, PlinkrowModel::kNumTracks>& switches)
{
    int mask = 0;
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
        if (switches[(size_t)t]->get())
            mask |= 1 << t;
    return mask;
}

/** Both finite and within the smallest normal float, or within float epsilon relative to the
    larger magnitude; values that are not finite only equal themselves. */
bool isApproximatelyEqual(float a, float b)
{
    // NaN equals nothing, not even itself, while an infinity equals the same infinity.
    if (!std::isfinite(a) || !std::isfinite(b))
        return a == b;
    // The relative bound grows with the magnitude: near 1000 the tolerance is about 1000 times
    // float epsilon, roughly 1.2e-4.
    const float difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <=
               std::numeric_limits<float>::epsilon() * juce::jmax(std::abs(a), std::abs(b));
}

bool isInRange(int value, int lowest, int highest)
{
    return value >= lowest && value <= highest;
}

/** A stored whole number. The framework converts a double to an int by a plain cast, which is
    undefined beyond the range of int; such a double is clamped here, and one that is not a
    number reads as the fallback. */
int wholeNumberOf(const juce::ValueTree& node, const juce::Identifier& property, int fallback)
{
    const auto& value = node.getProperty(property, fallback);
    // Any stored value that is not a double goes through the var's own int conversion.
    if (!value.isDouble())
        return value;
    const double number = value;
    if (std::isnan(number))
        return fallback;
    // For example, a stored 1e12 reads as the largest int and minus infinity as the smallest.
    return (int)juce::jlimit((double)std::numeric_limits<int>::min(),
                             (double)std::numeric_limits<int>::max(), number);
}

/** Turns a document of layout version `from` into one of version from + 1. A change of the
    layout adds its step here; so far the reader takes documents of every earlier version as
    they are, so a step only renumbers the document. */
void migrateOneVersion(int from, juce::ValueTree& state)
{
    state.setProperty(Property::version, from + 1, nullptr);
}

/** The document brought to the layout this version writes, before anything reads it. A
    document of a later version is read as far as its names are known. */
juce::ValueTree inCurrentLayout(juce::ValueTree state)
{
    // A missing version reads as the current one, so no step runs; a negative version starts from
    // 0, and a later version runs no step.
    const int version = wholeNumberOf(state, Property::version, kDocumentVersion);
    for (int from = juce::jmax(0, version); from < kDocumentVersion; ++from)
        migrateOneVersion(from, state);
    return state;
}
} // namespace

//==============================================================================
// Writing

void PlinkrowAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::ValueTree state(stateType);
    state.setProperty(Property::version, kDocumentVersion, nullptr);
    state.setProperty(Property::midiMapId, midiMapId, nullptr);
    state.setProperty(Property::midiMapModified, midiMapModified, nullptr);
    // Floats are stored as doubles; reading converts them back to float.
    state.setProperty(Property::globalSwing, (double)globalSwing->get(), nullptr);
    state.setProperty(Property::globalRandom, (double)globalRandom->get(), nullptr);
    state.setProperty(Property::patternChangeQuantisation, (int)patternChangeQuantisation.load(),
                      nullptr);
    state.setProperty(Property::swingEnabledMask, switchMask(trackSwingEnabled), nullptr);
    state.setProperty(Property::randomEnabledMask, switchMask(trackRandomEnabled), nullptr);
    state.setProperty(Property::normalVelocity, normalVelocity->get(), nullptr);
    state.setProperty(Property::accentVelocity, accentVelocity->get(), nullptr);
    state.setProperty(Property::gateMs, (double)gateMs->get(), nullptr);
    state.setProperty(Property::selectedPattern, (int)selectedPattern.load(), nullptr);
    state.setProperty(Property::playingPattern, (int)playingPattern.load(), nullptr);

    for (int t = 0; t < numTracks; ++t)
    {
        const auto& track = tracks[(size_t)t];
        juce::ValueTree node(trackType);
        node.setProperty(Property::index, t, nullptr);
        node.setProperty(Property::name, instanceConfig.padNames[(size_t)t], nullptr);
        node.setProperty(Property::midiNote, (int)track.midiNote.load(), nullptr);
        node.setProperty(Property::muted, track.muted.load(), nullptr);
        node.setProperty(Property::solo, track.solo.load(), nullptr);
        state.appendChild(node, nullptr);
    }

    for (int p = 0; p < numPatterns; ++p)
    {
        const auto& pattern = patterns[(size_t)p];
        juce::ValueTree node(patternType);
        node.setProperty(Property::index, p, nullptr);
        node.setProperty(Property::division, (int)pattern.division.load(), nullptr);
        for (int t = 0; t < numTracks; ++t)
        {
            juce::ValueTree trackNode(patternTrackType);
            trackNode.setProperty(Property::index, t, nullptr);
            // The masks are stored as 64-bit values so that an unsigned 32-bit mask keeps its
            // value in a signed property.
            trackNode.setProperty(Property::steps, (juce::int64)pattern.steps[(size_t)t].load(),
                                  nullptr);
            trackNode.setProperty(Property::accents, (juce::int64)pattern.accents[(size_t)t].load(),
                                  nullptr);
            trackNode.setProperty(Property::length, (int)pattern.length[(size_t)t].load(), nullptr);
            node.appendChild(trackNode, nullptr);
        }
        state.appendChild(node, nullptr);
    }

    juce::ValueTree bindings(bindingsType);
    for (const auto& slot : midiBindings)
    {
        const auto word = slot.load();
        // Empty slots are skipped, so the list holds only live bindings, in slot order.
        if (word == 0)
            continue;
        juce::ValueTree binding(bindingType);
        binding.setProperty(Property::type, MidiBinding::isCC(word) ? 1 : 0, nullptr);
        binding.setProperty(Property::channel, MidiBinding::channel(word), nullptr);
        binding.setProperty(Property::number, MidiBinding::number(word), nullptr);
        binding.setProperty(Property::action, (int)MidiBinding::action(word), nullptr);
        binding.setProperty(Property::target, MidiBinding::target(word), nullptr);
        bindings.appendChild(binding, nullptr);
    }
    state.appendChild(bindings, nullptr);

    // The block is emptied first so that none of its earlier contents remain behind the new tree.
    destData.reset();
    juce::MemoryOutputStream stream(destData, false);
    state.writeToStream(stream);
}

//==============================================================================
// Reading

namespace
{
/** The state tree the bytes hold in the current layout, or an invalid tree when they hold
    none. */
juce::ValueTree readStateDocument(const void* data, int sizeInBytes)
{
    // A null pointer, a size of zero or less, or bytes rejected by isCompleteTreeStream give an
    // invalid tree before the framework parses anything.
    if (data == nullptr || sizeInBytes <= 0 || !isCompleteTreeStream(data, (size_t)sizeInBytes))
        return {};

    juce::MemoryInputStream stream(data, (size_t)sizeInBytes, false);
    // A tree that failed to read reads its version as the current one, so no migration runs on it,
    // and it is rejected by the check below.
    auto state = inCurrentLayout(juce::ValueTree::readFromStream(stream));
    if (!state.isValid() || !state.hasType(stateType))
        return {};
    return state;
}
} // namespace

// Runs the same checks as setStateInformation without touching the model.
bool PlinkrowAudioProcessor::isStateDocument(const void* data, int sizeInBytes)
{
    return readStateDocument(data, sizeInBytes).isValid();
}

void PlinkrowAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Bytes that are not a valid state document leave every part of the model as it was.
    const auto state = readStateDocument(data, sizeInBytes);
    if (!state.isValid())
        return;

    readBindingsFromState(state);
    // A document without a map id gets the map named "chromatic".
    setCurrentMidiMap(state.getProperty(Property::midiMapId, "chromatic").toString());
    readParametersFromState(state);
    readTracksFromState(state);
    readPatternsFromState(state);

    // A stored 99 reads as numPatterns - 1. A missing playing pattern falls back to the selected
    // one.
    const int selected =
        juce::jlimit(0, numPatterns - 1, wholeNumberOf(state, Property::selectedPattern, 0));
    const int playing =
        juce::jlimit(0, numPatterns - 1, wholeNumberOf(state, Property::playingPattern, selected));
    selectedPattern.store(selected, relaxed);
    playingPattern.store(playing, relaxed);
    // Any pattern change queued before the load is dropped.
    queuedPattern.store(-1);

    midiMapModified = (bool)state.getProperty(Property::midiMapModified, false);
    // The edit history is emptied because its edits were made against the model that has just been
    // replaced.
    editHistory.clear();
}

void PlinkrowAudioProcessor::readBindingsFromState(const juce::ValueTree& state)
{
    // Every slot and the learn state are cleared first, so bindings absent from the document
    // disappear and a learn in progress cannot land in the restored table.
    for (auto& slot : midiBindings)
        slot.store(0);
    learnRequest.store(0);
    learnedMessage.store(0);

    const auto bindings = state.getChildWithName(bindingsType);
    for (const auto& binding : bindings)
    {
        if (!binding.hasType(bindingType))
            continue;
        const int type = wholeNumberOf(binding, Property::type, -1);
        const int channel = wholeNumberOf(binding, Property::channel, 0);
        const int number = wholeNumberOf(binding, Property::number, -1);
        const int action = wholeNumberOf(binding, Property::action, 0);
        const int target = wholeNumberOf(binding, Property::target, -1);
        // Each field is checked against its own range and the binding is skipped if any fails. The
        // fallbacks for type, channel, number and target lie outside their ranges, so a binding
        // missing one of these is dropped. A target from 0 to 255 is accepted here;
        // executeMidiAction checks it per action later.
        if (!isInRange(type, 0, 1) || !isInRange(channel, 1, PlinkrowModel::kNumMidiChannels) ||
            !isInRange(number, 0, PlinkrowModel::kNumMidiNotes - 1) ||
            !isInRange(action, kFirstMidiAction, kLastMidiAction) || !isInRange(target, 0, 255))
            continue;
        // insertMidiBinding removes earlier entries that clash, so a later duplicate in the
        // document replaces an earlier one.
        insertMidiBinding(
            MidiBinding::make(type == 1, channel, number, (MidiAction)action, target));
    }
}

void PlinkrowAudioProcessor::readParametersFromState(const juce::ValueTree& state)
{
    // A value that is not a number is skipped rather than handed to the parameter.
    auto pushFloat = [](juce::AudioParameterFloat& parameter, const juce::var& stored)
    {
        // The stored var is converted to double and then to float. A non-finite result is skipped,
        // and an approximately equal one is not pushed, so the host is not notified of an
        // unchanged value.
        const auto value = (float)(double)stored;
        if (std::isfinite(value) && !isApproximatelyEqual(value, parameter.get()))
            parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
    };
    auto storedOrDefault =
        [&state](const juce::Identifier& property, const Table::ContinuousParameter& parameter)
    { return state.getProperty(property, (double)parameter.defaultValue); };
    pushFloat(*globalSwing, storedOrDefault(Property::globalSwing, Table::swing));
    pushFloat(*globalRandom, storedOrDefault(Property::globalRandom, Table::randomness));
    pushFloat(*gateMs, storedOrDefault(Property::gateMs, Table::gate));

    auto pushInt = [](juce::AudioParameterInt& parameter, int value)
    {
        // Only a changed value is pushed to the host.
        if (value != parameter.get())
            parameter.setValueNotifyingHost(parameter.convertTo0to1((float)value));
    };
    pushInt(*normalVelocity,
            wholeNumberOf(state, Property::normalVelocity, Table::normalVelocity.defaultValue));
    pushInt(*accentVelocity,
            wholeNumberOf(state, Property::accentVelocity, Table::accentVelocity.defaultValue));

    auto defaultMaskOf = [](const Table::TrackSwitch& trackSwitch)
    { return trackSwitch.defaultValue ? (int)PlinkrowModel::kAllTracksMask : 0; };
    const int swingMask =
        wholeNumberOf(state, Property::swingEnabledMask, defaultMaskOf(Table::trackSwing));
    const int randomMask =
        wholeNumberOf(state, Property::randomEnabledMask, defaultMaskOf(Table::trackRandom));
    // Clamped to the three PatternChangeQuantisation values; a missing value gives NextPattern.
    patternChangeQuantisation.store(
        juce::jlimit(0, 2, wholeNumberOf(state, Property::patternChangeQuantisation, 2)), relaxed);

    for (int t = 0; t < numTracks; ++t)
    {
        for (auto [parameter, mask] : {std::pair{trackSwingEnabled[(size_t)t], swingMask},
                                       std::pair{trackRandomEnabled[(size_t)t], randomMask}})
        {
            // A host may have left a switch at a raw value between 0 and 1; the restored
            // state is exactly 0 or 1.
            const float restored = ((mask >> t) & 1) != 0 ? 1.0f : 0.0f;
            const juce::AudioProcessorParameter& raw = *parameter;
            // The raw normalised value is compared instead of get(), which reports 0.7 as on; that
            // way a switch at 0.7 is still rewritten to exactly 1.
            if (raw.getValue() != restored)
                parameter->setValueNotifyingHost(restored);
        }
    }
}

void PlinkrowAudioProcessor::readTracksFromState(const juce::ValueTree& state)
{
    // Track children are matched by their index property, not by position. Invalid indices are
    // skipped, and a later child with the same index overrides an earlier one. Tracks absent from
    // the document keep all their current settings.
    for (const auto& node : state)
    {
        if (!node.hasType(trackType))
            continue;
        const int t = wholeNumberOf(node, Property::index, -1);
        if (!PlinkrowModel::isValidTrack(t))
            continue;
        auto& track = tracks[(size_t)t];
        // A missing name keeps the current name.
        instanceConfig.padNames[(size_t)t] =
            node.getProperty(Property::name, instanceConfig.padNames[(size_t)t]).toString();
        // The note is clamped to a valid MIDI note number; a missing note keeps the current one.
        track.midiNote.store(
            juce::jlimit(0, PlinkrowModel::kNumMidiNotes - 1,
                         wholeNumberOf(node, Property::midiNote, track.midiNote.load())),
            relaxed);
        track.muted.store((bool)node.getProperty(Property::muted, false));
        track.solo.store((bool)node.getProperty(Property::solo, false));
    }
}

void PlinkrowAudioProcessor::readPatternsFromState(const juce::ValueTree& state)
{
    // Every pattern is reset first, so patterns absent from the document, and tracks absent within
    // a pattern, end up empty with the default length and division.
    for (auto& pattern : patterns)
        pattern.reset();

    for (const auto& node : state)
    {
        if (!node.hasType(patternType))
            continue;
        const int p = wholeNumberOf(node, Property::index, -1);
        if (!PlinkrowModel::isValidPattern(p))
            continue;
        auto& pattern = patterns[(size_t)p];
        // The division is clamped to the known divisions; a missing one reads as 2.
        pattern.division.store(juce::jlimit(0, PlinkrowModel::kNumDivisions - 1,
                                            wholeNumberOf(node, Property::division, 2)),
                               relaxed);

        for (const auto& trackNode : node)
        {
            if (!trackNode.hasType(patternTrackType))
                continue;
            const int t = wholeNumberOf(trackNode, Property::index, -1);
            if (!PlinkrowModel::isValidTrack(t))
                continue;
            const auto steps = wholeNumberOf(trackNode, Property::steps, 0);
            const auto accents = wholeNumberOf(trackNode, Property::accents, 0);
            // Only the bits of valid steps are kept.
            pattern.steps[(size_t)t].store((uint32_t)steps & PlinkrowModel::kStepMask);
            pattern.accents[(size_t)t].store((uint32_t)accents & PlinkrowModel::kStepMask);
            // The length is clamped to 1 to numSteps; a missing length reads as 16.
            pattern.length[(size_t)t].store(
                juce::jlimit(1, numSteps, wholeNumberOf(trackNode, Property::length, 16)), relaxed);
        }
    }
}
