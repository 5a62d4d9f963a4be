// The standalone app's window and device path: the transport bar drives the transport, the
// settings keep tempo and Sound, the space bar plays, MIDI from a device reaches the processor.

#include "support/AppSettings.h"
#include "support/TemporaryHome.h"

#include "editor/PluginEditor.h"
#include "engine/MidiRemote.h"
#include "engine/PluginProcessor.h"
#include "standalone/DeviceCallback.h"
#include "standalone/MidiInputQueue.h"
#include "standalone/StandaloneWindow.h"
#include "standalone/TapTempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
//==============================================================================
struct TapCase
{
    // Also used, made safe for GoogleTest, as the parameter's name.
    const char* name;
    std::vector<double> taps;
    // The result of the last call to tap: a tempo in bpm, or nullopt when the last tap gives none.
    std::optional<double> expectedBpm;
};

// Parameterised fixture: each TapCase runs once through the test below.
class TapTempoCases : public ::testing::TestWithParam<TapCase>
{
};

TEST_P(TapTempoCases, GivesTheMeanOfTheLastIntervals)
{
    TapTempo tapper;
    std::optional<double> bpm;
    // Only the result of the final tap is checked; each earlier result is overwritten.
    for (double seconds : GetParam().taps)
        bpm = tapper.tap(seconds);
    ASSERT_EQ(bpm.has_value(), GetParam().expectedBpm.has_value());
    if (bpm)
    {
        // Intervals come from differences of doubles such as 1.4 - 1.0, so the comparison allows a
        // tiny error.
        EXPECT_NEAR(*bpm, *GetParam().expectedBpm, 1.0e-9);
    }
}

// The tempo is 60 over the mean interval: 0.4 s gives 150 and 0.5 s gives 120. After the 2.5 s gap
// from 1.5 to 4.0, the tap at 4.0 alone gives nothing, and 4.0 followed by 4.5 gives 120. With
// intervals of 1.0, 0.5, 0.5, 0.5 and 0.5, only the last four are averaged, giving 120 rather than
// 100.
INSTANTIATE_TEST_SUITE_P(
    Taps, TapTempoCases,
    ::testing::Values(TapCase{"one tap gives nothing", {10.0}, std::nullopt},
                      TapCase{"two taps half a second apart", {10.0, 10.5}, 120.0},
                      TapCase{"steady 150", {1.0, 1.4, 1.8, 2.2}, 150.0},
                      TapCase{"a long pause starts again", {1.0, 1.5, 4.0}, std::nullopt},
                      TapCase{"after a pause the new count only", {1.0, 1.25, 4.0, 4.5}, 120.0},
                      TapCase{
                          "only the last four intervals", {0.0, 1.0, 1.5, 2.0, 2.5, 3.0}, 120.0},
                      TapCase{"a clock going back starts again", {5.0, 4.0}, std::nullopt}),
    [](const auto& info)
    {
        // GoogleTest parameter names may hold only letters, digits and underscores, so every other
        // character, such as a space, becomes '_'.
        auto name = std::string(info.param.name);
        for (auto& c : name)
            if (!std::isalnum((unsigned char)c))
                c = '_';
        return name;
    });

//==============================================================================
TEST(MidiInputQueue, CarriesShortMessagesToTheBlockStartAndDropsLongOnes)
{
    MidiInputQueue queue;
    // A note-on and a controller message fit and are accepted; the sysex message is refused.
    EXPECT_TRUE(queue.push(juce::MidiMessage::noteOn(10, 36, (juce::uint8)100)));
    EXPECT_TRUE(queue.push(juce::MidiMessage::controllerEvent(1, 20, 127)));
    const juce::uint8 sysex[] = {1, 2, 3, 4};
    EXPECT_FALSE(queue.push(juce::MidiMessage::createSysExMessage(sysex, 4)));

    juce::MidiBuffer block;
    // Every queued message is placed at sample 0 of the block, in the order it was pushed.
    queue.popAllInto(block, 0);
    std::vector<juce::MidiMessage> received;
    for (const auto metadata : block)
    {
        EXPECT_EQ(metadata.samplePosition, 0);
        received.push_back(metadata.getMessage());
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].isNoteOn());
    EXPECT_EQ(received[0].getNoteNumber(), 36);
    EXPECT_TRUE(received[1].isController());

    block.clear();
    queue.popAllInto(block, 0);
    EXPECT_TRUE(block.isEmpty()) << "each message is delivered once";
}

TEST(MidiInputQueue, RefusesMessagesWhenFull)
{
    MidiInputQueue queue;
    int accepted = 0;
    // Pushes twice the capacity with nothing popped; the test accepts kCapacity or one fewer, so a
    // queue that keeps one slot free also passes.
    for (int i = 0; i < 2 * MidiInputQueue::kCapacity; ++i)
        accepted += queue.push(juce::MidiMessage::noteOn(1, 60, (juce::uint8)1)) ? 1 : 0;
    EXPECT_GE(accepted, MidiInputQueue::kCapacity - 1);
    EXPECT_LE(accepted, MidiInputQueue::kCapacity);
}

//==============================================================================
/** An audio device that plays nothing by itself: the test calls the callback. */
class FakeDevice : public juce::AudioIODevice
{
public:
    // Offers exactly one sample rate and one buffer size, those given here.
    FakeDevice(double rate, int blockSize)
        : juce::AudioIODevice("Fake device", "Fake"), sampleRate(rate), bufferSize(blockSize)
    {
    }
    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {sampleRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {bufferSize}; }
    int getDefaultBufferSize() override { return bufferSize; }
    // Opening always succeeds, since JUCE reads an empty string as no error.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        return {};
    }
    void close() override {}
    bool isOpen() override { return true; }
    // Starting does nothing, so no audio thread ever calls the callback; the tests call it
    // themselves.
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    // The bit mask 0b11 marks output channels 0 and 1 as active.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate;
    int bufferSize;
};

class DevicePath : public ::testing::Test
{
protected:
    // Blocks of 256 samples at the fake device's 48000 Hz.
    static constexpr int kBlock = 256;

    // Every test begins with the callback started on the fake device and ends with it stopped.
    void SetUp() override { callback.audioDeviceAboutToStart(&device); }
    void TearDown() override { callback.audioDeviceStopped(); }

    void runBlock()
    {
        // One block of kBlock samples: two zeroed output channels, no inputs and an empty context.
        std::array<float, kBlock> left{}, right{};
        float* outputs[] = {left.data(), right.data()};
        callback.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, kBlock, {});
    }

    // Members are declared in dependency order: the engine is built from processor, transport and
    // kit, and the callback from engine and device manager, so each exists before the member that
    // refers to it.
    PlinkrowAudioProcessor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine{processor, transport, kit};
    juce::AudioDeviceManager devices;
    DeviceCallback callback{engine, devices};
    FakeDevice device{48000.0, kBlock};
};

TEST_F(DevicePath, PlaysTheTransportThroughTheDeviceCallback)
{
    EXPECT_TRUE(callback.isRunning());
    transport.play();
    // The position shown is that of the last block's start: the first block starting at or
    // after one beat (24000 samples at 120 bpm) is the 95th.
    const int blocksToSecondBeat = 24000 / kBlock + 2;
    for (int i = 0; i < blocksToSecondBeat; ++i)
        runBlock();
    EXPECT_TRUE(processor.isHostPlaying());
    EXPECT_EQ(transport.getPositionText(), "1.2.1");

    // The processor sees the stop only after the next block runs.
    transport.stop();
    runBlock();
    EXPECT_FALSE(processor.isHostPlaying());
}

TEST_F(DevicePath, MidiFromAnInputReachesBindings)
{
    // Binds note 60 on channel 1 to toggling the mute of track 2, the track checked below.
    ASSERT_TRUE(
        processor.insertMidiBinding(MidiBinding::make(false, 1, 60, MidiAction::ToggleMute, 2)));
    // The message is only queued here; it reaches the processor's bindings during the next block.
    callback.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 60, (juce::uint8)100));
    runBlock();
    EXPECT_TRUE(processor.tracks[2].muted.load());
}

TEST_F(DevicePath, StoppedDeviceLeavesTheEngineReleased)
{
    // Stopping marks the callback as not running, and starting again on the same device restores
    // it; TearDown then stops it once more.
    callback.audioDeviceStopped();
    EXPECT_FALSE(callback.isRunning());
    callback.audioDeviceAboutToStart(&device);
    EXPECT_TRUE(callback.isRunning());
}

//==============================================================================
class AppWindow : public ::testing::Test
{
protected:
    // Each test gets settings stored under its own temporary home directory.
    AppWindow() { settings = makeSettings(); }

    // Called again within a test to reread the settings from disk.
    std::unique_ptr<juce::PropertiesFile> makeSettings() const
    {
        return plinkrow::test::makeAppSettings(home);
    }

    plinkrow::test::TemporaryHome home;
    std::unique_ptr<juce::PropertiesFile> settings;
};

TEST_F(AppWindow, SpaceBarAndPlayButtonToggleTheTransport)
{
    StandaloneWindow window("Plinkrow", settings.get());
    auto* content = window.getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(window.getTransport().isPlaying());

    // keyPressed returns true when it handles the key; space starts the transport and the play
    // button's text changes to Stop.
    EXPECT_TRUE(content->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(window.getTransport().isPlaying());
    EXPECT_EQ(window.getTransportBar().playButton.getButtonText(), "Stop");

    // Calling the button's click handler directly stops the transport again.
    window.getTransportBar().playButton.onClick();
    EXPECT_FALSE(window.getTransport().isPlaying());
    EXPECT_EQ(window.getTransportBar().playButton.getButtonText(), "Play");

    // A key with no binding is not consumed.
    EXPECT_FALSE(content->keyPressed(juce::KeyPress('a')));
}

TEST_F(AppWindow, EscReachesTheEditorAndCancelsItsMidiLearn)
{
    StandaloneWindow window("Plinkrow", settings.get());
    auto* content = window.getContentComponent();
    ASSERT_NE(content, nullptr);
    auto& processor = dynamic_cast<PlinkrowAudioProcessor&>(window.getProcessor());
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // With no MIDI learn pending, Esc is left unhandled.
    EXPECT_FALSE(content->keyPressed(escape)) << "no learn waits";

    // A non-zero request marks a learn as pending; Esc must clear it to 0, whether it arrives
    // through the content component or through the window itself.
    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::SelectPattern, 2));
    EXPECT_TRUE(content->keyPressed(escape));
    EXPECT_EQ(processor.learnRequest.load(), 0u);

    processor.learnRequest.store(MidiLearn::makeRequest(MidiAction::SelectPattern, 2));
    EXPECT_TRUE(window.keyPressed(escape)) << "with the focus nowhere in the window";
    EXPECT_EQ(processor.learnRequest.load(), 0u);
}

TEST_F(AppWindow, UndoAndRedoKeysReachTheEditorFromTheWindow)
{
    StandaloneWindow window("Plinkrow", settings.get());
    auto* editor =
        dynamic_cast<PlinkrowAudioProcessorEditor*>(window.getProcessor().getActiveEditor());
    ASSERT_NE(editor, nullptr);
    auto& processor = editor->audioProcessor;
    // Muting pad 1 through its callback creates the step that the keys below undo and redo.
    editor->drumPads[1].onMuteToggle();
    ASSERT_TRUE(processor.tracks[1].muted.load());

    // commandModifier is Ctrl on Windows and Linux and Cmd on macOS, so these keys match the
    // platform's undo shortcuts.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    auto* content = window.getContentComponent();
    // Undo goes through the content, redo (with shift added) through the window, and the second
    // undo through the editor itself.
    EXPECT_TRUE(content->keyPressed(juce::KeyPress('z', ctrl, 0)));
    EXPECT_FALSE(processor.tracks[1].muted.load());
    EXPECT_TRUE(
        window.keyPressed(juce::KeyPress('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE(processor.tracks[1].muted.load()) << "with nothing focused too";
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('z', ctrl, 0)));
    EXPECT_FALSE(processor.tracks[1].muted.load());

    EXPECT_TRUE(content->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(window.getTransport().isPlaying()) << "the space bar still plays";
}

TEST_F(AppWindow, TempoAndSoundAreKeptInTheSettings)
{
    {
        // This first window lives in its own scope, so it is destroyed before the settings are
        // flushed and reloaded.
        StandaloneWindow window("Plinkrow", settings.get());
        EXPECT_DOUBLE_EQ(window.getTransport().getTempo(), StandaloneTransport::kDefaultTempo);
        EXPECT_TRUE(window.getKit().isEnabled()) << "Sound is on by default";

        auto& bar = window.getTransportBar();
        // sendNotificationSync runs the slider's and button's callbacks immediately, so the
        // transport and kit change before the next check.
        bar.tempoSlider.setValue(97.5, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ(window.getTransport().getTempo(), 97.5);
        bar.soundButton.setToggleState(false, juce::sendNotificationSync);
        EXPECT_FALSE(window.getKit().isEnabled());
        window.saveState();
    }
    settings->saveIfNeeded();
    // A fresh PropertiesFile reads what was saved, so the second window sees only the stored
    // values.
    settings = makeSettings();

    StandaloneWindow window("Plinkrow", settings.get());
    EXPECT_DOUBLE_EQ(window.getTransport().getTempo(), 97.5);
    EXPECT_FALSE(window.getKit().isEnabled());
    EXPECT_FALSE(window.getTransportBar().soundButton.getToggleState());
    EXPECT_EQ(window.getTransportBar().tempoSlider.getValue(), 97.5);
}

TEST_F(AppWindow, TempoIsKeptWithinItsRange)
{
    StandaloneWindow window("Plinkrow", settings.get());
    auto& bar = window.getTransportBar();
    EXPECT_EQ(bar.tempoSlider.getMinimum(), StandaloneTransport::kMinTempo);
    EXPECT_EQ(bar.tempoSlider.getMaximum(), StandaloneTransport::kMaxTempo);

    // 1000 bpm is clamped to the maximum, while NaN falls back to the default rather than being
    // clamped.
    window.setTempo(1000.0);
    EXPECT_EQ(window.getTransport().getTempo(), StandaloneTransport::kMaxTempo);
    window.setTempo(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(window.getTransport().getTempo(), StandaloneTransport::kDefaultTempo);

    // Taps 0.4 s apart give 150 bpm. The 100 s gap before the next pair starts the count again,
    // and that pair's 0.1 s interval, 600 bpm, is clamped to the maximum.
    bar.tapAt(100.0);
    bar.tapAt(100.4);
    EXPECT_DOUBLE_EQ(window.getTransport().getTempo(), 150.0);
    bar.tapAt(200.0);
    bar.tapAt(200.1);
    EXPECT_EQ(window.getTransport().getTempo(), StandaloneTransport::kMaxTempo)
        << "a tap faster than 300 bpm gives the highest tempo";
}

TEST_F(AppWindow, SaysWhyNothingCanPlayOrWhichPathPlays)
{
    StandaloneWindow window("Plinkrow", settings.get());
    window.refresh();
    const auto status = window.getTransportBar().statusLabel.getText();
    EXPECT_EQ(status, window.getStatusText());
    // The expected text depends on the machine's audio setup: a JACK client, no device at all, or
    // an open device whose status mentions MIDI.
    if (window.isUsingJack())
    {
        EXPECT_TRUE(status.startsWith("JACK client ")) << status;
    }
    else if (!window.isUsingDevice())
    {
        EXPECT_EQ(status, "No audio device: choose one in Settings");
    }
    else
    {
        EXPECT_TRUE(status.contains("MIDI")) << status;
    }
}

TEST_F(AppWindow, HoldsTheEditorUnderTheBarAndFollowsItsSize)
{
    StandaloneWindow window("Plinkrow", settings.get());
    auto* content = window.getContentComponent();
    // The content holds exactly two children, with the editor second, placed directly under the
    // transport bar.
    ASSERT_EQ(content->getNumChildComponents(), 2);
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(content->getChildComponent(1));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getY(), TransportBar::kHeight);
    EXPECT_EQ(content->getHeight(), TransportBar::kHeight + editor->getHeight());

    // Resizing the editor must make the content match its width and the bar height plus its
    // height.
    editor->setSize(editor->getWidth() + 100, editor->getHeight() + 50);
    EXPECT_EQ(content->getWidth(), editor->getWidth());
    EXPECT_EQ(content->getHeight(), TransportBar::kHeight + editor->getHeight());
}
} // namespace
