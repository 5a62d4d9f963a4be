// Writes the seed corpus of fuzz_state: real saved states of processors with and without edits,
// and damaged copies of them. Run it again after a change of the state document:
//   build/fuzz/fuzzers/fuzz_state_seeds fuzz/corpus/fuzz_state

#include "ProcessorSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using plinkrow::fuzz::stateOf;

namespace
{
// Each seed replaces any file of the same name, so running the writer again refreshes the corpus
// instead of adding to it.
void write(const juce::File& folder, const char* name, const juce::MemoryBlock& bytes)
{
    plinkrow::fuzz::require(
        folder.getChildFile(name).replaceWithData(bytes.getData(), bytes.getSize()),
        "a seed could not be written");
}

// Takes the value in the parameter's own units and converts it to the normalised 0 to 1 form
// through that parameter's range, which is what the host-notifying setter expects.
void setParameter(juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Changes step bits of two layers, lengths and divisions in several patterns, a mute and a solo,
// the global parameters and the quantisation, so that the saved state differs from the default in
// each of these areas.
void makeEdits(PlinkrowAudioProcessor& processor)
{
    using Layer = ModelOperations::StepLayer;
    auto& patterns = processor.patterns;
    ModelOperations::toggleStepBit(patterns[0], Layer::Steps, 3, 5);
    ModelOperations::toggleStepBit(patterns[0], Layer::Accents, 0, 0);
    ModelOperations::toggleStepBit(patterns[3], Layer::Steps, 7, 15);
    ModelOperations::toggleStepBit(patterns[15], Layer::Steps, 1, 1);
    patterns[3].length[7].store(7);
    patterns[15].length[1].store(1);
    patterns[3].division.store(4);
    patterns[15].division.store(0);
    ModelOperations::toggleMute(processor.tracks, 2);
    ModelOperations::toggleSolo(processor.tracks, 5);
    setParameter(*processor.globalSwing, 62.5f);
    setParameter(*processor.globalRandom, 33.3f);
    setParameter(*processor.gateMs, 120.0f);
    setParameter(*processor.normalVelocity, 80.0f);
    setParameter(*processor.accentVelocity, 110.0f);
    // These switches are set directly in normalised form, where 0 is the off end.
    processor.trackSwingEnabled[4]->setValueNotifyingHost(0.0f);
    processor.trackRandomEnabled[6]->setValueNotifyingHost(0.0f);
    processor.patternChangeQuantisation.store(PatternChangeQuantisation::Immediate);
    // Makes the saved selection point at a pattern that was edited above.
    processor.selectPatternForEditing(3);
}

// Covers a name with multi-byte UTF-8, an empty name, a 300-character one ("long " is 5
// characters, repeated 60 times) and notes at both ends of 0 to 127.
void nameTracks(PlinkrowAudioProcessor& processor)
{
    processor.setTrackName(0, juce::String::fromUTF8("Kick \xc3\xbc\xe2\x82\xac"));
    processor.setTrackName(1, {});
    processor.setTrackName(2, juce::String::repeatedString("long ", 60));
    processor.setTrackNote(3, 0);
    processor.setTrackNote(4, 127);
}

// The five bindings use both values of the first flag, 1 and 16 as the lowest and highest second
// argument, and 0 and 127 as the lowest and highest third.
void bindMessages(PlinkrowAudioProcessor& processor)
{
    processor.insertMidiBinding(MidiBinding::make(true, 1, 20, MidiAction::SwingAmount, 0));
    processor.insertMidiBinding(MidiBinding::make(false, 2, 60, MidiAction::ToggleStep, 5));
    processor.insertMidiBinding(MidiBinding::make(true, 16, 127, MidiAction::SelectPattern, 15));
    processor.insertMidiBinding(MidiBinding::make(false, 10, 36, MidiAction::ToggleMute, 7));
    processor.insertMidiBinding(MidiBinding::make(true, 3, 0, MidiAction::AccentVelocity, 0));
}

// Writes the tree in the ValueTree binary stream form that readFromData reads back; false makes
// the stream fill the block from the start instead of appending. The flush puts every byte into
// the block before it is returned.
juce::MemoryBlock treeBytes(const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream(bytes, false);
    tree.writeToStream(stream);
    stream.flush();
    return bytes;
}

/** A document of another version: an old one with a few properties, or a later one with names
    this version does not know. */
juce::MemoryBlock documentOfVersion(int version)
{
    juce::ValueTree state("PlinkrowState");
    state.setProperty("version", version, nullptr);
    state.setProperty("gateMs", 300.0, nullptr);
    // These values are the same in both version seeds, so only the version number tells the two
    // apart.
    state.setProperty("selectedPattern", 99, nullptr);
    state.setProperty("futureSetting", "on", nullptr);
    juce::ValueTree pattern("Pattern");
    pattern.setProperty("index", 2, nullptr);
    pattern.setProperty("division", -4, nullptr);
    juce::ValueTree track("PatternTrack");
    track.setProperty("index", 0, nullptr);
    track.setProperty("steps", (juce::int64)0x1ffffffffLL, nullptr);
    track.setProperty("length", 40, nullptr);
    pattern.appendChild(track, nullptr);
    state.appendChild(pattern, nullptr);
    // A child of a type the document does not use.
    state.appendChild(juce::ValueTree("Unknown"), nullptr);
    return treeBytes(state);
}

// A count larger than the block is capped at its size, so the whole block is copied.
juce::MemoryBlock firstBytes(const juce::MemoryBlock& bytes, size_t count)
{
    return {bytes.getData(), juce::jmin(count, bytes.getSize())};
}

// The block is taken by value, so the caller's copy is never changed; an index past the end gives
// back an unchanged copy.
juce::MemoryBlock withByteChanged(juce::MemoryBlock bytes, size_t index, uint8_t value)
{
    if (index < bytes.getSize())
        static_cast<uint8_t*>(bytes.getData())[index] = value;
    return bytes;
}
} // namespace

// Needs exactly one argument, the seed folder; anything else prints the usage line and exits with
// 2.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    // Runs before the first processor is made, so the default state comes from empty preference
    // folders and not from the user's own.
    plinkrow::fuzz::useScratchHome();
    // A relative path is taken from the working directory; an absolute one is used as it is.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    plinkrow::fuzz::require(folder.createDirectory().wasOk(), "the seed folder could not be made");

    // One processor gathers every edit, so each later seed also holds the earlier ones:
    // names.state has the edits and the names, bindings.state has all three.
    PlinkrowAudioProcessor processor;
    const auto defaults = stateOf(processor);
    write(folder, "default.state", defaults);

    makeEdits(processor);
    write(folder, "edited.state", stateOf(processor));
    nameTracks(processor);
    write(folder, "names.state", stateOf(processor));
    bindMessages(processor);
    const auto everything = stateOf(processor);
    write(folder, "bindings.state", everything);

    write(folder, "version-1.state", documentOfVersion(1));
    write(folder, "version-99.state", documentOfVersion(99));

    // Cut halfway, so the stream stops in the middle of the document.
    write(folder, "damaged-half.state", firstBytes(everything, everything.getSize() / 2));
    write(folder, "damaged-last-byte-missing.state", firstBytes(defaults, defaults.getSize() - 1));
    // Byte 0 is the first letter of the type name, so the type no longer matches.
    write(folder, "damaged-type-name.state", withByteChanged(defaults, 0, 'Q'));
    // The property count after the type name claims more properties than follow.
    write(folder, "damaged-count.state",
          withByteChanged(defaults, std::strlen("PlinkrowState") + 2, 0x7f));
    // One byte a third of the way into the fullest state is set to 0xff.
    write(folder, "damaged-middle.state",
          withByteChanged(everything, everything.getSize() / 3, 0xff));
    // The first byte of the first track name's "ü" made a byte that never starts a character.
    const auto* text = static_cast<const char*>(everything.getData());
    // The pattern is the name's text up to and including the first byte of that character; it is 6
    // bytes long.
    const char kickName[] = "Kick \xc3";
    const auto kick =
        std::search(text, text + everything.getSize(), kickName, kickName + std::strlen(kickName));
    // The match offset plus 6 minus 1 is the offset of the pattern's last byte, the 0xc3 that gets
    // overwritten.
    write(folder, "damaged-text.state",
          withByteChanged(everything, (size_t)(kick - text) + std::strlen(kickName) - 1, 0xff));
    return 0;
}
