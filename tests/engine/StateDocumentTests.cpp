/*
 * Checks the processor's saved state document end to end: a full model survives a save and a load,
 * the writer emits a fixed tree layout, and bad input leaves the model alone. Bad input covers
 * non-state bytes, truncations, hostile counts, deep nesting, malformed UTF-8 and repeated empty
 * blocks. Values out of range are clamped or their nodes skipped, and the host hears only of
 * parameters that really moved. Each test works on fresh processors; saveState and loadState go
 * through the host entry points, while loadTree serialises a hand-built tree so a test can feed
 * documents the writer would never produce. A refused load is proven by comparing the saved bytes
 * before and after, and isCompleteTreeStream is checked on the same bytes.
 */
#include "support/UserFilesFixture.h"

#include "engine/PluginProcessor.h"
#include "engine/TreeStreamCheck.h"

#include <algorithm>
#include <cstring>

#include <random>

namespace
{
using namespace plinkrow::test;
using Processor = PlinkrowAudioProcessor;

// Gives the bytes the host would store, so tests can compare two states byte for byte instead of
// field by field.
juce::MemoryBlock saveState(Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void loadState(Processor& p, const juce::MemoryBlock& block)
{
    // The host entry point takes an int size, so the block size is narrowed; every block built
    // here is far below the int range.
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// Writes the tree in the framework's binary stream form, the same form treeOf reads back from a
// saved state, then loads it as a host would.
void loadTree(Processor& p, const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // The false flag makes the stream write from the block's start instead of appending to what
    // the block holds.
    juce::MemoryOutputStream stream(block, false);
    tree.writeToStream(stream);
    // Flushes so the block holds every written byte before it is handed to the loader while the
    // stream is still alive.
    stream.flush();
    loadState(p, block);
}

juce::ValueTree treeOf(const juce::MemoryBlock& block)
{
    // Parses saved bytes back into a tree so tests can inspect the layout the writer chose.
    return juce::ValueTree::readFromData(block.getData(), block.getSize());
}

/** Counts the host notifications of each parameter. */
struct ParameterChangeCounter : juce::AudioProcessorListener
{
    // Registers on construction and unregisters on destruction, so the counter's scope decides
    // exactly which loads are counted.
    explicit ParameterChangeCounter(Processor& p) : processor(p) { processor.addListener(this); }
    ~ParameterChangeCounter() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        // Uses the host parameter index directly as the array slot; the tests read slot 0 for
        // swing, 2 for gate, 5 + 2t for track t's swing switch and 6 + 2t for its random switch.
        ++changes[(size_t)index];
    }
    // Structural change notifications are not parameter changes and are left uncounted.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    int total() const
    {
        int sum = 0;
        for (int c : changes)
            sum += c;
        return sum;
    }

    Processor& processor;
    // Twenty-one slots reach index 20, the random switch of track 7 (6 + 2 × 7).
    std::array<int, 21> changes{};
};

/** Everything the document carries, for comparing two processors. */
void expectSameModel(const Processor& a, const Processor& b)
{
    // Compares only the persistent model; transient fields such as the learn request and queued
    // pattern are checked separately, because a load is expected to clear them rather than copy
    // them.
    EXPECT_EQ(a.midiMapId, b.midiMapId);
    EXPECT_EQ(a.midiMapModified, b.midiMapModified);
    EXPECT_FLOAT_EQ(a.globalSwing->get(), b.globalSwing->get());
    EXPECT_FLOAT_EQ(a.globalRandom->get(), b.globalRandom->get());
    EXPECT_FLOAT_EQ(a.gateMs->get(), b.gateMs->get());
    EXPECT_EQ(a.normalVelocity->get(), b.normalVelocity->get());
    EXPECT_EQ(a.accentVelocity->get(), b.accentVelocity->get());
    EXPECT_EQ(a.patternChangeQuantisation.load(), b.patternChangeQuantisation.load());
    EXPECT_EQ(a.selectedPattern.load(), b.selectedPattern.load());
    EXPECT_EQ(a.playingPattern.load(), b.playingPattern.load());
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_EQ(a.instanceConfig.padNames[(size_t)t], b.instanceConfig.padNames[(size_t)t]);
        EXPECT_EQ(a.tracks[(size_t)t].midiNote.load(), b.tracks[(size_t)t].midiNote.load());
        EXPECT_EQ(a.tracks[(size_t)t].muted.load(), b.tracks[(size_t)t].muted.load());
        EXPECT_EQ(a.tracks[(size_t)t].solo.load(), b.tracks[(size_t)t].solo.load());
        EXPECT_EQ(a.trackSwingEnabled[(size_t)t]->get(), b.trackSwingEnabled[(size_t)t]->get());
        EXPECT_EQ(a.trackRandomEnabled[(size_t)t]->get(), b.trackRandomEnabled[(size_t)t]->get());
    }
    // Sixteen patterns of eight tracks each; failures are tagged with the pattern number so a
    // mismatch deep in the table can be located.
    for (int p = 0; p < 16; ++p)
    {
        const auto& x = a.patterns[(size_t)p];
        const auto& y = b.patterns[(size_t)p];
        EXPECT_EQ(x.division.load(), y.division.load()) << "pattern " << p;
        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ(x.steps[(size_t)t].load(), y.steps[(size_t)t].load());
            EXPECT_EQ(x.accents[(size_t)t].load(), y.accents[(size_t)t].load());
            EXPECT_EQ(x.length[(size_t)t].load(), y.length[(size_t)t].load());
        }
    }
    // All 128 binding slots are compared, so both the order of bindings and the empty slots must
    // match.
    for (int slot = 0; slot < 128; ++slot)
        EXPECT_EQ(a.midiBindings[(size_t)slot].load(), b.midiBindings[(size_t)slot].load())
            << "slot " << slot;
}

// Each test runs in the user-files fixture, which supplies the maps folder that map names are
// resolved against.
class StateDocument : public UserFilesFixture
{
protected:
    /** A model far from the defaults in every field the document carries. */
    static void fillEveryField(Processor& p)
    {
        // A fixed seed makes the filled model, and so its saved bytes, the same on every run.
        std::mt19937 rng(7);
        for (int pat = 0; pat < 16; ++pat)
        {
            auto& pattern = p.patterns[(size_t)pat];
            // pat % 5 cycles division through 0 to 4, the range the loader keeps (division 7 reads
            // as 4).
            pattern.division.store(pat % 5);
            for (int t = 0; t < 8; ++t)
            {
                // Masked to 16 bits because the loader keeps only bits 0 to 15 of steps and
                // accents; wider values would not survive a round trip.
                pattern.steps[(size_t)t].store(rng() & 0xffff);
                pattern.accents[(size_t)t].store(rng() & 0xffff);
                // Lengths fall in 1 to 16, the range the loader clamps to.
                pattern.length[(size_t)t].store(1 + (int)(rng() % 16));
            }
        }
        for (int t = 0; t < 8; ++t)
        {
            // Names and notes differ from the map's own, so the test sees whether the document or
            // the map file supplied them; notes run 70, 65, down to 35.
            p.setTrackName(t, "Drum " + juce::String(t * 3));
            p.setTrackNote(t, 70 - t * 5);
            // Mute lands on tracks 0, 3 and 6, and solo on tracks 1 and 5, so the states are not
            // all alike.
            p.tracks[(size_t)t].muted.store(t % 3 == 0);
            p.tracks[(size_t)t].solo.store(t % 4 == 1);
            *p.trackSwingEnabled[(size_t)t] = t % 2 == 0;
            *p.trackRandomEnabled[(size_t)t] = t % 3 != 0;
        }
        *p.globalSwing = 63.4f;
        *p.globalRandom = 12.5f;
        *p.gateMs = 321.0f;
        *p.normalVelocity = 77;
        *p.accentVelocity = 111;
        // Non-default choices for quantisation, selected pattern and playing pattern; the selected
        // and playing patterns differ, so each is stored on its own.
        p.patternChangeQuantisation.store(1);
        p.selectedPattern.store(9);
        p.playingPattern.store(4);
        // One binding for each action from 1 to 13, the full valid action range. Each gets its own
        // channel and number (channel = action, number = 20 + action), and even actions take the
        // type true. Actions 9 and up get target 0, and the rest get action % 8, so action 8 also
        // gets target 0.
        for (int action = 1; action <= 13; ++action)
            p.insertMidiBinding(MidiBinding::make(action % 2 == 0, action, 20 + action,
                                                  (MidiAction)action,
                                                  action >= 9 ? 0 : action % 8));
    }
};

//==============================================================================
TEST_F(StateDocument, RoundTripRestoresTheWholeModel)
{
    Processor original;
    fillEveryField(original);
    // Renaming a track after choosing a map marks the map as modified, and the restored copy must
    // keep that flag.
    original.setCurrentMidiMap("whitekeys");
    original.setTrackName(3, "Cowbell");
    const auto saved = saveState(original);

    Processor restored;
    // Transient state is planted on the target first, so the test proves a load clears it instead
    // of merely leaving it at defaults.
    restored.learnRequest.store(MidiLearn::makeRequest(MidiAction::ToggleMute, 1));
    restored.learnedMessage.store(MidiLearn::makeCapture(true, 1, 1));
    restored.queuedPattern.store(5);
    loadState(restored, saved);

    expectSameModel(original, restored);
    EXPECT_TRUE(restored.midiMapModified);
    EXPECT_EQ(restored.learnRequest.load(), 0u);
    EXPECT_EQ(restored.learnedMessage.load(), 0u);
    EXPECT_EQ(restored.queuedPattern.load(), -1);
    // A second save giving identical bytes shows the writer is deterministic and that the load
    // lost nothing the writer emits.
    EXPECT_EQ(saveState(restored), saved) << "saving again gives the same bytes";
}

TEST_F(StateDocument, WriterProducesTheDocumentedTree)
{
    Processor p;
    // A knob binding at the top of the channel and number ranges; the tree is expected to hold
    // type 1 and action 9 for it.
    p.insertMidiBinding(MidiBinding::make(true, 16, 127, MidiAction::SwingAmount, 0));
    // Bits 15 and 0 are set, so the value must be written as a 64-bit integer without losing
    // either end.
    p.patterns[3].steps[2].store(0x8001);
    const auto tree = treeOf(saveState(p));

    ASSERT_TRUE(tree.hasType("PlinkrowState"));
    // Root properties are expected in this exact order, not merely present.
    const char* rootOrder[] = {"version",          "midiMapId",
                               "midiMapModified",  "globalSwing",
                               "globalRandom",     "patternChangeQuantisation",
                               "swingEnabledMask", "randomEnabledMask",
                               "normalVelocity",   "accentVelocity",
                               "gateMs",           "selectedPattern",
                               "playingPattern"};
    ASSERT_EQ(tree.getNumProperties(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(tree.getPropertyName(i).toString(), rootOrder[i]);
    EXPECT_TRUE(tree["version"].isInt());
    EXPECT_EQ((int)tree["version"], 5);
    EXPECT_TRUE(tree["midiMapId"].isString());
    EXPECT_TRUE(tree["midiMapModified"].isBool());
    EXPECT_TRUE(tree["globalSwing"].isDouble());
    EXPECT_TRUE(tree["gateMs"].isDouble());
    EXPECT_TRUE(tree["swingEnabledMask"].isInt());
    // 255 is all eight switch bits set, the default of every track's swing switch being on.
    EXPECT_EQ((int)tree["swingEnabledMask"], 255);
    EXPECT_TRUE(tree["normalVelocity"].isInt());

    // Eight Track nodes come first, then sixteen Pattern nodes, then a single MidiBindings node at
    // child index 24.
    ASSERT_EQ(tree.getNumChildren(), 8 + 16 + 1);
    for (int t = 0; t < 8; ++t)
    {
        const auto node = tree.getChild(t);
        EXPECT_TRUE(node.hasType("Track"));
        EXPECT_EQ((int)node["index"], t);
        // Each Track node carries its name as its second property, straight after index.
        EXPECT_EQ(node.getPropertyName(1).toString(), "name");
        EXPECT_TRUE(node["muted"].isBool());
    }
    const auto pattern3 = tree.getChild(8 + 3);
    EXPECT_TRUE(pattern3.hasType("Pattern"));
    EXPECT_EQ((int)pattern3["index"], 3);
    ASSERT_EQ(pattern3.getNumChildren(), 8);
    EXPECT_TRUE(pattern3.getChild(2)["steps"].isInt64());
    EXPECT_EQ((juce::int64)pattern3.getChild(2)["steps"], 0x8001);

    const auto bindings = tree.getChild(24);
    EXPECT_TRUE(bindings.hasType("MidiBindings"));
    ASSERT_EQ(bindings.getNumChildren(), 1);
    const auto binding = bindings.getChild(0);
    EXPECT_EQ((int)binding["type"], 1);
    EXPECT_EQ((int)binding["channel"], 16);
    EXPECT_EQ((int)binding["number"], 127);
    EXPECT_EQ((int)binding["action"], 9);
    EXPECT_EQ((int)binding["target"], 0);
}

TEST_F(StateDocument, BytesThatAreNotAStateChangeNothing)
{
    Processor p;
    fillEveryField(p);
    const auto before = saveState(p);

    // Each entry is a different kind of non-state input: empty, the first half of a real state,
    // seven bytes of it, a valid tree with the wrong root type, the same root written as XML text,
    // and random blocks.
    std::vector<juce::MemoryBlock> garbage;
    garbage.emplace_back();
    garbage.emplace_back(before.getData(), before.getSize() / 2);
    garbage.emplace_back(before.getData(), 7);
    {
        juce::MemoryBlock otherRoot;
        juce::MemoryOutputStream stream(otherRoot, false);
        juce::ValueTree("SomethingElse").setProperty("version", 5, nullptr).writeToStream(stream);
        stream.flush();
        garbage.push_back(otherRoot);
    }
    const juce::String xml = "<PlinkrowState version=\"5\"/>";
    garbage.emplace_back(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    // Seed 99 gives 200 repeatable random blocks of 1 to 600 bytes.
    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock random((size_t)(1 + rng() % 600));
        for (size_t b = 0; b < random.getSize(); ++b)
            random[b] = (char)(rng() & 0xff);
        garbage.push_back(random);
    }

    for (const auto& bytes : garbage)
        loadState(p, bytes);
    // A null pointer with a non-zero size, and a real pointer with a negative size, must both be
    // refused without reading.
    p.setStateInformation(nullptr, 100);
    p.setStateInformation(before.getData(), -5);

    // After every bad load the saved bytes are unchanged, so not one of them touched the model.
    EXPECT_EQ(saveState(p), before);
}

TEST_F(StateDocument, EveryTruncationIsRefused)
{
    Processor p;
    fillEveryField(p);
    const auto full = saveState(p);
    // Every prefix of a valid state, down to zero bytes, must be refused by the check; only the
    // full length passes.
    for (size_t length = 0; length < full.getSize(); ++length)
        ASSERT_FALSE(isCompleteTreeStream(full.getData(), length)) << "cut at " << length;
    EXPECT_TRUE(isCompleteTreeStream(full.getData(), full.getSize()));
}

// Counts and sizes that the bytes cannot hold would make the tree reader reserve gigabytes;
// nesting without end would exhaust the stack.
TEST_F(StateDocument, HostileCountsAndNestingAreRefused)
{
    // Appends one byte per value, taken from the first byte of each int's storage, so the cases
    // can spell streams byte by byte.
    auto bytes = [](std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (int v : values)
            block.append(&v, 1);
        return block;
    };
    // A stream starts with the root's type as a NUL-terminated string, so each case is prefixed
    // with one.
    auto withType = [](const char* type, const juce::MemoryBlock& rest)
    {
        juce::MemoryBlock block(type, std::strlen(type) + 1);
        block.append(rest.getData(), rest.getSize());
        return block;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        {"two billion children", withType("PlinkrowState", bytes({0, 4, 0xff, 0xff, 0xff, 0x7f}))},
        {"negative child count", withType("PlinkrowState", bytes({0, 0x81, 1}))},
        {"child count of minus two to the 31",
         withType("PlinkrowState", bytes({0, 0x84, 0, 0, 0, 0x80}))},
        {"child count above the int range",
         withType("PlinkrowState", bytes({0, 4, 0, 0, 0, 0x80}))},
        {"property of two gigabytes",
         withType("PlinkrowState", bytes({1, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8}))},
        {"oversized compressed int", withType("PlinkrowState", bytes({5, 1, 1, 1, 1, 1}))},
        {"empty type", bytes({0, 0, 0})},
        {"no terminator", bytes({'P', 'l', 'i'})},
    };
    Processor p;
    const auto before = saveState(p);
    for (const auto& c : cases)
    {
        // Each case must be refused by the check, and loading it must leave the model unchanged,
        // which the saved bytes below confirm.
        EXPECT_FALSE(isCompleteTreeStream(c.block.getData(), c.block.getSize())) << c.name;
        loadState(p, c.block);
    }
    EXPECT_EQ(saveState(p), before);

    // A well-formed tree forty Nest nodes deep must still be refused, so the check enforces a
    // depth limit below this.
    juce::ValueTree deep("PlinkrowState");
    auto inner = deep;
    for (int level = 0; level < 40; ++level)
    {
        juce::ValueTree child("Nest");
        inner.appendChild(child, nullptr);
        inner = child;
    }
    juce::MemoryBlock nested;
    {
        // The stream is scoped so its destruction flushes every byte into the block before the
        // check reads it.
        juce::MemoryOutputStream stream(nested, false);
        deep.writeToStream(stream);
    }
    EXPECT_FALSE(isCompleteTreeStream(nested.getData(), nested.getSize()));
}

// The framework's string code steps through text by lead bytes: malformed UTF-8 from a host
// can carry it past a string's end, or make a map name's path have itself as its parent.
TEST_F(StateDocument, TextThatIsNotUtf8IsRefused)
{
    Processor p;
    fillEveryField(p);
    const auto before = saveState(p);

    // A placeholder of four bytes in a track name and in a property name, swapped in the bytes
    // for each sequence below.
    constexpr char kPlaceholder[] = "@@@@";
    // Puts the placeholder either into a property name on the root or into the first track's name
    // text, then reserialises the tree.
    const auto withPlaceholder = [&](bool inName)
    {
        auto tree = treeOf(before);
        if (inName)
            tree.setProperty(juce::Identifier(kPlaceholder), 1, nullptr);
        else
            tree.getChildWithName("Track").setProperty("name", kPlaceholder, nullptr);
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream(block, false);
        tree.writeToStream(stream);
        stream.flush();
        return block;
    };
    // Overwrites the first placeholder with exactly four bytes, so every length and size field in
    // the stream stays valid and only the text itself is malformed; the placeholder must be found
    // for the swap to hit text.
    const auto replacePlaceholder = [&](juce::MemoryBlock block, const std::string& sequence)
    {
        auto* bytes = static_cast<char*>(block.getData());
        auto* at = std::search(bytes, bytes + block.getSize(), kPlaceholder, kPlaceholder + 4);
        EXPECT_NE(at, bytes + block.getSize());
        std::memcpy(at, sequence.data(), 4);
        return block;
    };

    const struct
    {
        const char* name;
        std::string sequence;
    } malformed[] = {
        {"stray continuation byte", std::string("x\x80xx")},
        {"0xFF", std::string("\xffxxx")},
        {"sequence cut short", std::string("\xe2\x82xx")},
        {"overlong slash", std::string("\xc0\xafxx")},
        {"surrogate", std::string("\xed\xa0\x80x")},
        {"above U+10FFFF", std::string("\xf4\x90\x80\x80")},
        {"five-byte lead", std::string("\xf8\x88\x80\x80")},
    };
    // All seven malformed sequences are tried both as text and as a property name, fourteen loads
    // in all.
    for (const bool inName : {false, true})
        for (const auto& m : malformed)
        {
            const auto block = replacePlaceholder(withPlaceholder(inName), m.sequence);
            EXPECT_FALSE(isCompleteTreeStream(block.getData(), block.getSize()))
                << m.name << (inName ? " in a name" : " in a text");
            loadState(p, block);
        }

    // A map name of malformed bytes once made resolving its file recurse until the stack ran
    // out.
    const unsigned char mapName[] = {
        0x50, 0x6c, 0x69, 0x6e, 0x6b, 0x72, 0x6f, 0x77, 0x53, 0x74, 0x61, 0x74, 0x65, 0x00,
        0x01, 0x04, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6f, 0x6e, 0x00, 0x01, 0x05, 0x01, 0x65,
        0x72, 0x73, 0x69, 0x6f, 0x00, 0x00, 0x6d, 0x69, 0x64, 0x69, 0x4d, 0x61, 0x70, 0x49,
        0x64, 0x00, 0x01, 0x0f, 0x05, 0xff, 0xff, 0xff, 0x14, 0xb8, 0x97, 0x8d, 0xaf, 0x6c,
        0x69, 0x6e, 0x6b, 0x72, 0x6f, 0x77, 0x53, 0x01, 0x05, 0x00, 0x00, 0x00, 0x6d, 0x97,
        0x9b, 0x8d, 0x90, 0x92, 0x9e, 0x8b, 0x8d, 0x63, 0x2e, 0x78, 0x6d, 0x6c, 0x00, 0x6d,
        0x69, 0x64, 0x70, 0x4d, 0x6f, 0x64, 0x69, 0x00, 0x01, 0x67};
    p.setStateInformation(mapName, (int)sizeof(mapName));

    // None of the malformed loads changed the model.
    EXPECT_EQ(saveState(p), before);

    // Well-formed text of one to four bytes a character is kept as written.
    const juce::String name = juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x98\xb0 \xf0\x9d\x84\x9e");
    p.setTrackName(2, name);
    Processor restored;
    loadState(restored, saveState(p));
    EXPECT_EQ(restored.instanceConfig.padNames[2], name);
}

// The framework's reader compares a repeated property with the one before it: two empty
// blocks are compared through memcmp with null pointers, which is undefined behaviour.
TEST_F(StateDocument, EmptyBlocksAreRefused)
{
    Processor p;
    fillEveryField(p);
    const auto before = saveState(p);

    const char type[] = "PlinkrowState";
    juce::MemoryBlock block(type, sizeof(type));
    // Two properties named x, each an empty block, followed by no children.
    const uint8_t twoEmptyBlocksNamedX[] = {1, 2, 'x', 0, 1, 1, 8, 'x', 0, 1, 1, 8, 0};
    block.append(twoEmptyBlocksNamedX, sizeof(twoEmptyBlocksNamedX));
    EXPECT_FALSE(isCompleteTreeStream(block.getData(), block.getSize()));
    loadState(p, block);

    // The refused document left every field as it was.
    EXPECT_EQ(saveState(p), before);
}

TEST_F(StateDocument, DocumentNamesAndNotesWinOverAnEditedMapFile)
{
    Processor p;
    p.setCurrentMidiMap("whitekeys");
    p.setTrackName(0, "Boom");
    const auto saved = saveState(p);

    // The user edits the map file afterwards.
    auto mapFile = mapsFolder().getChildFile("White Keys.xml");
    // Only the map file changes; the saved document still carries the names and notes taken when
    // it was saved.
    mapFile.replaceWithText(mapXml(90, "Edited"));

    Processor restored;
    loadState(restored, saved);
    // The map identifier is the file name the chosen map resolved to.
    EXPECT_EQ(restored.midiMapId, "White Keys.xml");
    EXPECT_EQ(restored.instanceConfig.padNames[0], "Boom");
    // Track 1 was never renamed, yet it keeps the name and note recorded in the document, so the
    // edited file's contents do not reach the model.
    EXPECT_EQ(restored.instanceConfig.padNames[1], "Snare");
    EXPECT_EQ(restored.tracks[1].midiNote.load(), 38);
    EXPECT_TRUE(restored.midiMapModified);
}

TEST_F(StateDocument, MissingMapKeepsTheCurrentIdentifierAndAppliesTheRest)
{
    Processor p;
    juce::ValueTree state("PlinkrowState");
    state.setProperty("midiMapId", "Gone.xml", nullptr);
    state.setProperty("gateMs", 99.0, nullptr);
    loadTree(p, state);
    // The unknown map name is ignored and the default identifier stays, while gateMs from the same
    // document is still applied.
    EXPECT_EQ(p.midiMapId, "Chromatic.xml");
    EXPECT_FLOAT_EQ(p.gateMs->get(), 99.0f);
}

TEST_F(StateDocument, EmptyDocumentResetsToDefaultsAndEmptyPatterns)
{
    Processor p;
    fillEveryField(p);
    p.setCurrentMidiMap("whitekeys");
    // A document with only the root type makes every absent field fall back to its default, wiping
    // the filled model.
    loadTree(p, juce::ValueTree("PlinkrowState"));

    EXPECT_EQ(p.midiMapId, "Chromatic.xml") << "the default identifier is chromatic";
    EXPECT_FALSE(p.midiMapModified);
    EXPECT_FLOAT_EQ(p.globalSwing->get(), 50.0f);
    EXPECT_FLOAT_EQ(p.globalRandom->get(), 0.0f);
    EXPECT_FLOAT_EQ(p.gateMs->get(), 25.0f);
    EXPECT_EQ(p.normalVelocity->get(), 100);
    EXPECT_EQ(p.accentVelocity->get(), 127);
    EXPECT_EQ(p.patternChangeQuantisation.load(), 2);
    EXPECT_EQ(p.selectedPattern.load(), 0);
    EXPECT_EQ(p.playingPattern.load(), 0);
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_TRUE(p.trackSwingEnabled[(size_t)t]->get());
        EXPECT_TRUE(p.trackRandomEnabled[(size_t)t]->get());
        // Notes come from the default map, giving 36 for track 0 up to 43 for track 7.
        EXPECT_EQ(p.tracks[(size_t)t].midiNote.load(), 36 + t) << "from the map";
    }
    for (const auto& pattern : p.patterns)
    {
        EXPECT_EQ(pattern.division.load(), 2);
        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ(pattern.steps[(size_t)t].load(), 0u);
            EXPECT_EQ(pattern.length[(size_t)t].load(), 16);
        }
    }
    // An empty document leaves every one of the 128 binding slots empty.
    for (const auto& slot : p.midiBindings)
        EXPECT_EQ(slot.load(), 0u);
}

//==============================================================================
struct ClampCase
{
    // Each case names itself, edits an empty document and then checks the processor after the
    // load.
    const char* name;
    std::function<void(juce::ValueTree&)> edit;
    std::function<void(const Processor&)> check;
};

// Builds a Pattern node holding one PatternTrack for track 0, so cases can set any of that track's
// properties.
juce::ValueTree
patternNode(int index,
            std::initializer_list<std::pair<const char*, juce::var>> trackProperties = {})
{
    juce::ValueTree pattern("Pattern");
    pattern.setProperty("index", index, nullptr);
    juce::ValueTree track("PatternTrack");
    track.setProperty("index", 0, nullptr);
    for (const auto& [name, value] : trackProperties)
        track.setProperty(name, value, nullptr);
    pattern.appendChild(track, nullptr);
    return pattern;
}

// The index is a var, so a case may pass values of any type, not only ints.
juce::ValueTree trackNode(juce::var index,
                          std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    juce::ValueTree track("Track");
    track.setProperty("index", index, nullptr);
    for (const auto& [name, value] : properties)
        track.setProperty(name, value, nullptr);
    return track;
}

TEST_F(StateDocument, ValuesAreClampedAndBadNodesSkipped)
{
    const ClampCase cases[] = {
        {"length 0 reads as 1",
         [](auto& s) {
             // Lengths are kept in 1 to 16, so 0 and -5 read as 1 and 99 as 16.
             s.appendChild(patternNode(1, {{"length", 0}}), nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.patterns[1].length[0].load(), 1); }},
        {"length -5 reads as 1",
         [](auto& s) {
             s.appendChild(patternNode(1, {{"length", -5}}), nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.patterns[1].length[0].load(), 1); }},
        {"length 99 reads as 16",
         [](auto& s) {
             s.appendChild(patternNode(1, {{"length", 99}}), nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.patterns[1].length[0].load(), 16); }},
        {"steps keep bits 0-15",
         [](auto& s)
         {
             // 131071 is 0x1ffff, so keeping bits 0 to 15 gives 65535; 0x1ffff0 keeps 0xfff0.
             s.appendChild(patternNode(2, {{"steps", (juce::int64)131071},
                                           {"accents", (juce::int64)0x1ffff0}}),
                           nullptr);
         },
         [](const Processor& p)
         {
             EXPECT_EQ(p.patterns[2].steps[0].load(), 65535u);
             EXPECT_EQ(p.patterns[2].accents[0].load(), 0xfff0u);
         }},
        {"division 7 reads as 4",
         [](auto& s)
         {
             // Division is clamped to 0 to 4, so 7 reads as 4.
             auto pattern = patternNode(3);
             pattern.setProperty("division", 7, nullptr);
             s.appendChild(pattern, nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.patterns[3].division.load(), 4); }},
        {"pattern index 16 skipped with its tracks",
         [](auto& s) {
             // Index 16 is one past the last pattern, so the node and its tracks are dropped and
             // no pattern gains a step.
             s.appendChild(patternNode(16, {{"steps", (juce::int64)1}}), nullptr);
         },
         [](const Processor& p)
         {
             for (const auto& pattern : p.patterns)
                 EXPECT_EQ(pattern.steps[0].load(), 0u);
         }},
        {"quantisation -1 reads as 0",
         [](auto& s) { s.setProperty("patternChangeQuantisation", -1, nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.patternChangeQuantisation.load(), 0); }},
        {"quantisation 9 reads as 2",
         [](auto& s) { s.setProperty("patternChangeQuantisation", 9, nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.patternChangeQuantisation.load(), 2); }},
        {"selected 20 without playing gives both 15",
         [](auto& s) { s.setProperty("selectedPattern", 20, nullptr); },
         [](const Processor& p)
         {
             // With no playingPattern in the document, the playing pattern follows the selected
             // one, and 20 clamps to 15 for both.
             EXPECT_EQ(p.selectedPattern.load(), 15);
             EXPECT_EQ(p.playingPattern.load(), 15);
         }},
        {"playing -3 reads as 0",
         [](auto& s)
         {
             s.setProperty("selectedPattern", 4, nullptr);
             s.setProperty("playingPattern", -3, nullptr);
         },
         [](const Processor& p)
         {
             // Pattern indices clamp to 0 to 15 each on its own, so -3 becomes 0 while the
             // selected 4 stays.
             EXPECT_EQ(p.selectedPattern.load(), 4);
             EXPECT_EQ(p.playingPattern.load(), 0);
         }},
        {"swing beyond its range is clamped",
         [](auto& s) { s.setProperty("globalSwing", 90.0, nullptr); },
         [](const Processor& p) { EXPECT_FLOAT_EQ(p.globalSwing->get(), 75.0f); }},
        {"gate that is not a number is skipped",
         [](auto& s)
         { s.setProperty("gateMs", std::numeric_limits<double>::quiet_NaN(), nullptr); },
         [](const Processor& p) { EXPECT_FLOAT_EQ(p.gateMs->get(), 25.0f); }},
        {"velocity 300 is clamped", [](auto& s) { s.setProperty("normalVelocity", 300, nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.normalVelocity->get(), 127); }},
        // Whole numbers stored as doubles out of the range of int, or not numbers at all.
        {"selected pattern 1e300 reads as 15",
         [](auto& s) { s.setProperty("selectedPattern", 1.0e300, nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.selectedPattern.load(), 15); }},
        {"velocity 6e257 is clamped",
         [](auto& s) { s.setProperty("accentVelocity", 6.0e257, nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.accentVelocity->get(), 127); }},
        {"note of infinity reads as 127",
         [](auto& s) {
             // Doubles far outside the int range, and infinity, clamp to the top of their range
             // instead of overflowing the conversion.
             s.appendChild(trackNode(3, {{"midiNote", std::numeric_limits<double>::infinity()}}),
                           nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.tracks[3].midiNote.load(), 127); }},
        {"length that is not a number reads as 16",
         [](auto& s) {
             s.appendChild(patternNode(1, {{"length", std::numeric_limits<double>::quiet_NaN()}}),
                           nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.patterns[1].length[0].load(), 16); }},
        {"string digits convert", [](auto& s) { s.setProperty("selectedPattern", "12", nullptr); },
         [](const Processor& p) { EXPECT_EQ(p.selectedPattern.load(), 12); }},
        {"note 200 reads as 127",
         [](auto& s) {
             // Notes clamp to 0 to 127, so 200 reads as 127.
             s.appendChild(trackNode(2, {{"midiNote", 200}}), nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.tracks[2].midiNote.load(), 127); }},
        {"track index 8 skipped",
         [](auto& s) {
             // Track indices run 0 to 7, so index 8 is dropped and no track becomes muted.
             s.appendChild(trackNode(8, {{"muted", true}}), nullptr);
         },
         [](const Processor& p)
         {
             for (const auto& track : p.tracks)
                 EXPECT_FALSE(track.muted.load());
         }},
        {"track without name or note keeps the map's",
         [](auto& s) {
             // A track node that gives only solo leaves name and note at the map's values, Snare
             // and 37 for track 1.
             s.appendChild(trackNode(1, {{"solo", true}}), nullptr);
         },
         [](const Processor& p)
         {
             EXPECT_EQ(p.instanceConfig.padNames[1], "Snare");
             EXPECT_EQ(p.tracks[1].midiNote.load(), 37);
             EXPECT_TRUE(p.tracks[1].solo.load());
         }},
        {"names are kept as written",
         [](auto& s)
         {
             // Names are neither trimmed nor replaced when empty.
             s.appendChild(trackNode(4, {{"name", "  padded  "}}), nullptr);
             s.appendChild(trackNode(5, {{"name", ""}}), nullptr);
         },
         [](const Processor& p)
         {
             EXPECT_EQ(p.instanceConfig.padNames[4], "  padded  ");
             EXPECT_EQ(p.instanceConfig.padNames[5], "");
         }},
        {"a later track node wins",
         [](auto& s)
         {
             // Two nodes for the same track are both applied in order, so the note of the second
             // one stands.
             s.appendChild(trackNode(6, {{"midiNote", 50}}), nullptr);
             s.appendChild(trackNode(6, {{"midiNote", 51}}), nullptr);
         },
         [](const Processor& p) { EXPECT_EQ(p.tracks[6].midiNote.load(), 51); }},
        {"version is not read",
         [](auto& s)
         {
             // The version number does not gate reading; an unknown version still lets gateMs
             // load.
             s.setProperty("version", 99, nullptr);
             s.setProperty("gateMs", 40.0, nullptr);
         },
         [](const Processor& p) { EXPECT_FLOAT_EQ(p.gateMs->get(), 40.0f); }},
        {"nodes of other types are ignored",
         [](auto& s)
         {
             // A Track node is read only as a direct child of the root, so one nested inside
             // another type has no effect.
             juce::ValueTree stray("Stray");
             stray.appendChild(trackNode(0, {{"muted", true}}), nullptr);
             s.appendChild(stray, nullptr);
         },
         [](const Processor& p) { EXPECT_FALSE(p.tracks[0].muted.load()); }},
    };

    // Each case gets its own processor and document, so cases cannot leak into one another;
    // SCOPED_TRACE labels failures with the case name.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Processor p;
        juce::ValueTree state("PlinkrowState");
        c.edit(state);
        loadTree(p, state);
        c.check(p);
    }
}

struct BindingCase
{
    const char* name;
    int type, channel, number, action, target;
    bool kept;
};

TEST_F(StateDocument, BindingsOutsideTheirRangesAreSkipped)
{
    // These cases put the accepted ranges at type 0 to 1, channel 1 to 16, number 0 to 127, action
    // 1 to 13 and target 0 to 255, each probed just outside its bounds.
    const BindingCase cases[] = {
        {"valid", 0, 1, 60, 5, 2, true},         {"valid knob", 1, 16, 127, 13, 0, true},
        {"type 2", 2, 1, 60, 5, 2, false},       {"channel 0", 0, 0, 60, 5, 2, false},
        {"channel 17", 0, 17, 60, 5, 2, false},  {"number 128", 0, 1, 128, 5, 2, false},
        {"action 0", 0, 1, 60, 0, 2, false},     {"action 14", 0, 1, 60, 14, 2, false},
        {"target 256", 0, 1, 60, 5, 256, false}, {"target 255", 0, 1, 60, 5, 255, true},
    };
    for (const auto& c : cases)
    {
        Processor p;
        juce::ValueTree state("PlinkrowState"), bindings("MidiBindings"), binding("Binding");
        binding.setProperty("type", c.type, nullptr);
        binding.setProperty("channel", c.channel, nullptr);
        binding.setProperty("number", c.number, nullptr);
        binding.setProperty("action", c.action, nullptr);
        binding.setProperty("target", c.target, nullptr);
        bindings.appendChild(binding, nullptr);
        state.appendChild(bindings, nullptr);
        loadTree(p, state);
        // A kept binding lands in slot 0, so a non-zero slot 0 means it was accepted.
        EXPECT_EQ(p.midiBindings[0].load() != 0, c.kept) << c.name;
    }

    // A binding missing any single property is dropped, however valid the others are.
    for (const char* missing : {"type", "channel", "number", "action", "target"})
    {
        Processor p;
        juce::ValueTree state("PlinkrowState"), bindings("MidiBindings"), binding("Binding");
        for (const char* name : {"type", "channel", "number", "action", "target"})
            if (juce::String(name) != missing)
                binding.setProperty(name, juce::String(name) == "channel" ? 1 : 1, nullptr);
        bindings.appendChild(binding, nullptr);
        state.appendChild(bindings, nullptr);
        loadTree(p, state);
        EXPECT_EQ(p.midiBindings[0].load(), 0u) << "without " << missing;
    }
}

TEST_F(StateDocument, LaterBindingsReplaceClashingOnesAndTheTableKeeps128)
{
    auto bindingNode = [](int type, int channel, int number, int action, int target)
    {
        juce::ValueTree binding("Binding");
        binding.setProperty("type", type, nullptr);
        binding.setProperty("channel", channel, nullptr);
        binding.setProperty("number", number, nullptr);
        binding.setProperty("action", action, nullptr);
        binding.setProperty("target", target, nullptr);
        return binding;
    };

    Processor p;
    juce::ValueTree state("PlinkrowState"), bindings("MidiBindings");
    bindings.appendChild(bindingNode(1, 1, 10, 5, 0), nullptr);
    // The second binding has the same type, channel and number as the first, so it replaces it;
    // slot 0 then holds action 6, ToggleSolo.
    bindings.appendChild(bindingNode(1, 1, 10, 6, 0), nullptr); // same message: replaces
    bindings.appendChild(bindingNode(0, 2, 20, 7, 3), nullptr);
    // Same action and target but a different number, so this one replaces the previous binding and
    // slot 1 holds number 21.
    bindings.appendChild(bindingNode(0, 2, 21, 7, 3), nullptr); // same action and target
    state.appendChild(bindings, nullptr);
    loadTree(p, state);
    EXPECT_EQ(p.midiBindings[0].load(), MidiBinding::make(true, 1, 10, MidiAction::ToggleSolo, 0));
    EXPECT_EQ(p.midiBindings[1].load(),
              MidiBinding::make(false, 2, 21, MidiAction::ToggleSwing, 3));
    // Replacements leave no gap: only two slots are filled.
    EXPECT_EQ(p.midiBindings[2].load(), 0u);

    juce::ValueTree many("MidiBindings");
    // 140 bindings with distinct messages and distinct targets (i % 200 equals i below 140). The
    // expectations show the first 128 fill the table in order and the last twelve are not stored.
    for (int i = 0; i < 140; ++i)
        many.appendChild(bindingNode(i % 2, 1 + i / 128, i % 128, 3, i % 200), nullptr);
    juce::ValueTree full("PlinkrowState");
    full.appendChild(many, nullptr);
    loadTree(p, full);
    for (int slot = 0; slot < 128; ++slot)
        EXPECT_EQ(MidiBinding::target(p.midiBindings[(size_t)slot].load()), slot) << slot;
}

TEST_F(StateDocument, ParametersReachTheHostOnlyWhenTheyChange)
{
    Processor p;
    *p.trackSwingEnabled[2] = false;
    const auto unchanged = saveState(p);
    {
        ParameterChangeCounter counter(p);
        loadState(p, unchanged);
        EXPECT_EQ(counter.total(), 0);
    }

    juce::ValueTree state("PlinkrowState");
    // Mask 0 turns every swing switch off and gate moves from 25 to 26; swing and the random
    // switches are absent, so they fall to defaults equal to their current values.
    state.setProperty("swingEnabledMask", 0, nullptr);
    state.setProperty("gateMs", 26.0, nullptr);
    ParameterChangeCounter counter(p);
    loadTree(p, state);
    for (int t = 0; t < 8; ++t)
    {
        EXPECT_FALSE(p.trackSwingEnabled[(size_t)t]->get());
        // Track 2's swing switch was already off, so it alone gets no notification.
        EXPECT_EQ(counter.changes[(size_t)(5 + 2 * t)], t == 2 ? 0 : 1) << "swing switch " << t;
        EXPECT_EQ(counter.changes[(size_t)(6 + 2 * t)], 0) << "random switch " << t;
    }
    EXPECT_EQ(counter.changes[2], 1) << "gate";
    // Slot 0, global swing, stays at its default of 50, so the host is not told of it.
    EXPECT_EQ(counter.changes[0], 0) << "swing stays 50";
}
} // namespace

// A host may leave a switch at any raw value; after a load the switch holds exactly what the
// state says, and the host is told about each switch whose raw value moved.
TEST_F(StateDocument, SwitchesLeftBetweenOnAndOffAreRestoredExactly)
{
    struct Case
    {
        float rawBefore;
        bool stateOn;
        int expectedChanges;
    };
    // Raw values between 0 and 1 must snap to exactly 0 or 1; the host is told only when the raw
    // value moves, as 1.0 with the switch on and 0.0 with it off do not.
    const Case cases[] = {{0.8f, true, 1},  {0.3f, false, 1}, {1.0f, true, 0},
                          {0.0f, false, 0}, {0.8f, false, 1}, {0.3f, true, 1}};
    for (const auto& c : cases)
    {
        Processor p;
        p.trackSwingEnabled[4]->setValueNotifyingHost(c.rawBefore);

        juce::ValueTree state("PlinkrowState");
        // 0xef is 0xff with bit 4 cleared, so only track 4's swing switch is set off.
        state.setProperty("swingEnabledMask", c.stateOn ? 0xff : 0xef, nullptr);
        ParameterChangeCounter counter(p);
        loadTree(p, state);

        const juce::AudioProcessorParameter& raw = *p.trackSwingEnabled[4];
        EXPECT_EQ(raw.getValue(), c.stateOn ? 1.0f : 0.0f) << "raw " << c.rawBefore;
        // Slot 13 is track 4's swing switch (5 + 2 × 4).
        EXPECT_EQ(counter.changes[13], c.expectedChanges) << "raw " << c.rawBefore;
    }
}

// Documents of an earlier layout version pass through the migration steps, and one of a later
// version is read as far as its names are known: either way the model is what the document says.
TEST_F(StateDocument, DocumentsOfOtherLayoutVersionsAreRead)
{
    Processor original;
    fillEveryField(original);
    const auto saved = saveState(original);

    // Versions 1 and 4 are below the written version 5, and 6 and 99 are above it; every document
    // also gains a property no version writes.
    for (const int version : {1, 4, 6, 99})
    {
        juce::MemoryInputStream stream(saved, false);
        auto tree = juce::ValueTree::readFromStream(stream);
        tree.setProperty("version", version, nullptr);
        tree.setProperty("aNameOfALaterVersion", 12, nullptr);

        Processor restored;
        loadTree(restored, tree);
        expectSameModel(original, restored);
        // The restored model saves as the current layout, with version 5 and no unknown property,
        // so its bytes equal the original save.
        EXPECT_EQ(saveState(restored), saved) << "version " << version << " saves as the current";
    }
}
