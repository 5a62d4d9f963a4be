/*
 * Main window of the standalone app. The constructor builds the plugin holder, the engine, the
 * JACK engine and the device callback, restores saved settings before an audio path opens, places
 * Content (the transport bar above the editor), and takes over the audio path: a JACK client when
 * a server answers, the framework's devices otherwise. A ticker at about 30 Hz reopens or retries
 * JACK and refreshes the bar. The bar's requests run on the message thread and write to the
 * transport, the engine's sync settings and the property set. The destructor ends playback and
 * tears down in order: dialogs, JACK, device callback, content, engine, holder.
 */
#include "StandaloneWindow.h"

#include "engine/PatternRender.h"
#include "engine/PluginProcessor.h"
#include "files/MidiFileExport.h"

// After the modules it needs: the header includes none of them itself.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
const juce::String kTempoKey{"tempo"};
const juce::String kSoundKey{"sound"};
const juce::String kSyncKey{"sync"};
const juce::String kTimebaseMasterKey{"jackTimebaseMaster"};
const juce::String kSendClockKey{"sendClock"};
const juce::String kTimebaseMasterItem{"Be JACK timebase master"};
const juce::String kSendClockItem{"Send clock"};
const juce::String kClockSilentText{"MIDI clock stopped: no clock for two beats"};
const juce::String kNoJackServerText{"JACK transport needs a JACK server: stopped"};
constexpr int kFollowedTempoDecimals = 1;
const juce::String kWindowXKey{"windowX"};
const juce::String kWindowYKey{"windowY"};
const juce::String kNoDevice{"No audio device: choose one in Settings"};
constexpr int kRefreshHz = 30;
// Integer division: 1000 / 30 gives 33 ms.
constexpr int kRefreshIntervalMs = 1000 / kRefreshHz;
// stopBeforeClosing waits at most this long, polling every kStopPollMs, then kStopSettleMs more.
constexpr juce::uint32 kStopWaitMs = 250;
constexpr int kStopPollMs = 5;
constexpr int kStopSettleMs = 50;
const juce::String kExportItem{"Export MIDI..."};
const juce::String kExportBarsBox{"bars"};
// The return code of the Export button; Cancel returns 0.
constexpr int kExportConfirmed = 1;
// How often, while no device plays, the app looks for a JACK server that has come up.
constexpr int kJackRetryTicks = 2 * kRefreshHz;

// The default MIDI output device's name, when one is set.
juce::String describeMidiOutput(juce::AudioDeviceManager& devices)
{
    if (auto* output = devices.getDefaultMidiOutput())
        return "MIDI out: " + output->getName();
    return "no MIDI output";
}

// Only inputs enabled in the device manager, comma-joined; none gives the plain "no MIDI input".
juce::String describeMidiInputs(juce::AudioDeviceManager& devices)
{
    juce::StringArray names;
    for (const auto& input : juce::MidiInput::getAvailableDevices())
        if (devices.isMidiInputDeviceEnabled(input.identifier))
            names.add(input.name);
    return names.isEmpty() ? juce::String("no MIDI input")
                           : "MIDI in: " + names.joinIntoString(", ");
}
} // namespace

/** The bar above the editor; follows the editor's size and catches the space bar. */
class StandaloneWindow::Content : public juce::Component, private juce::ComponentListener
{
public:
    // The processor creates the editor and Content owns it; editor may be null and every use
    // checks.
    Content(StandaloneWindow& ownerWindow, juce::AudioProcessor& processorToEdit)
        : owner(ownerWindow), processor(processorToEdit), editor(processor.createEditorIfNeeded())
    {
        addAndMakeVisible(bar);
        if (editor != nullptr)
        {
            addAndMakeVisible(editor.get());
            editor->addComponentListener(this);
        }
        setWantsKeyboardFocus(true);
        fitEditor();
    }

    // The listener is removed and the processor told before the unique_ptr deletes the editor.
    ~Content() override
    {
        if (editor != nullptr)
        {
            editor->removeComponentListener(this);
            processor.editorBeingDeleted(editor.get());
            editor = nullptr;
        }
    }

    // Keys reaching Content go to the window, which handles the space bar and then passes the rest
    // to the editor.
    bool keyPressed(const juce::KeyPress& key) override { return owner.keyPressed(key); }

    /** The editor's own keys (Esc during a MIDI learn, undo, redo) when the editor itself does not
     * have the focus. */
    bool passKeyToEditor(const juce::KeyPress& key)
    {
        return editor != nullptr && editor->keyPressed(key);
    }

    void resized() override
    {
        // The bar takes the top strip and the editor sits right below it.
        bar.setBounds(getLocalBounds().removeFromTop(TransportBar::kHeight));
        if (editor != nullptr)
            editor->setTopLeftPosition(0, TransportBar::kHeight);
    }

    TransportBar bar;

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        // Content grows or shrinks with the editor, so the window follows the editor's size.
        if (wasResized)
            fitEditor();
    }

    void fitEditor()
    {
        // Without an editor, the window is only the bar, 640 pixels wide.
        const int width = editor != nullptr ? editor->getWidth() : 640;
        const int height = editor != nullptr ? editor->getHeight() : 0;
        setSize(width, TransportBar::kHeight + height);
    }

    StandaloneWindow& owner;
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

StandaloneWindow::StandaloneWindow(const juce::String& title, juce::PropertySet* appSettings)
    : juce::DocumentWindow(title, TransportBar::backgroundColour(),
                           juce::DocumentWindow::minimiseButton |
                               juce::DocumentWindow::closeButton),
      settings(appSettings)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setUsingNativeTitleBar(true);

    // The engine takes the holder's processor, so the holder comes first, and the JACK engine and
    // device callback both drive the engine.
    holder = std::make_unique<juce::StandalonePluginHolder>(settings, false);
    engine = std::make_unique<StandaloneEngine>(getProcessor(), transport, kit);
    jack = std::make_unique<JackEngine>(*engine);
    deviceCallback = std::make_unique<DeviceCallback>(*engine, holder->deviceManager);
    // Restored before takeOverAudioPath opens JACK.
    restoreTransportSettings();

    auto* content = new Content(*this, getProcessor());
    auto& bar = content->bar;
    bar.onPlayStop = [this] { togglePlay(); };
    bar.onTempoChange = [this](double bpm) { setTempo(bpm); };
    bar.onSoundChange = [this](bool shouldSound) { setSoundEnabled(shouldSound); };
    bar.onSettings = [this] { showSettings(); };
    bar.onStateMenu = [this] { showStateMenu(); };
    bar.onSyncMenu = [this] { showSyncMenu(); };
    // The window is sized to Content here, before placeWhereItWas reads that size.
    setContentOwned(content, true);

    takeOverAudioPath();
    refresh();
    placeWhereItWas();

    // Started last, so no tick runs before the audio path and the bar exist.
    ticker = std::make_unique<DisplayPacedTicker>(*this, kRefreshIntervalMs, [this] { tick(); });
}

StandaloneWindow::~StandaloneWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ticker = nullptr;
    stopBeforeClosing();
    closeDialogsUsingTheDevices();
    closeAlerts();
    jack->close();
    // Both audio paths call into the engine, so each is detached before the engine is destroyed.
    if (deviceCallbackAttached)
    {
        holder->deviceManager.removeMidiInputDeviceCallback({}, deviceCallback.get());
        holder->deviceManager.removeAudioCallback(deviceCallback.get());
    }
    clearContentComponent();
    // The engine goes before the holder: its destructor clears the play head on the holder's
    // processor.
    engine = nullptr;
    holder = nullptr;
}

juce::AudioProcessor& StandaloneWindow::getProcessor() noexcept
{
    return *holder->processor;
}

TransportBar& StandaloneWindow::getTransportBar() noexcept
{
    // The content is always the Content set in the constructor.
    return static_cast<Content*>(getContentComponent())->bar;
}

// A synthesiser listening to the MIDI output must not keep a note of a roll cut off by quitting:
// the processor's stopped branch sends the note-offs in the next block, if one comes soon.
void StandaloneWindow::stopBeforeClosing()
{
    if (!transport.isPlaying())
        return;
    transport.stop();
    const auto deadline = juce::Time::getMillisecondCounter() + kStopWaitMs;
    // For a processor that is not Plinkrow getHostPlaying is false, so the loop ends at once.
    while (getHostPlaying() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(kStopPollMs);
    // The flag falls as the stopped block starts; its note-offs leave when it ends.
    juce::Thread::sleep(kStopSettleMs);
}

bool StandaloneWindow::getHostPlaying() const
{
    if (auto* plinkrow = dynamic_cast<PlinkrowAudioProcessor*>(holder->processor.get()))
        return plinkrow->isHostPlaying();
    return false;
}

// The device settings dialog (the framework's, launched to delete itself when dismissed) refers
// to the holder's device manager, which goes before the framework would delete the dialog.
void StandaloneWindow::closeDialogsUsingTheDevices()
{
    // Counted down, because deleting a dialog removes it from the list of top-level windows.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog =
                dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            delete dialog;
}

// An alert box still open (the export's question, a failure) would outlive the app's shutdown.
void StandaloneWindow::closeAlerts()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            delete alert;
}

void StandaloneWindow::placeWhereItWas()
{
    // With no settings or no saved position, the window opens centred.
    if (settings == nullptr || !settings->containsKey(kWindowXKey))
    {
        centreWithSize(getWidth(), getHeight());
        return;
    }
    const auto saved = getBounds().withPosition(settings->getIntValue(kWindowXKey),
                                                settings->getIntValue(kWindowYKey));
    const auto screens = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
    // A screen unplugged since: a window that would sit off every screen opens in the middle.
    if (screens.intersects(saved.withHeight(TransportBar::kHeight)))
        setBounds(saved);
    else
        centreWithSize(getWidth(), getHeight());
}

bool StandaloneWindow::keyPressed(const juce::KeyPress& key)
{
    // Reached from the content, and directly when nothing in the window has the keyboard
    // focus (after typing a tempo).
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlay();
        return true;
    }
    // The editor's own keys (Esc during a MIDI learn, undo, redo) wherever the focus is.
    if (auto* content = dynamic_cast<Content*>(getContentComponent()))
        if (content->passKeyToEditor(key))
            return true;
    // A key neither handled here nor by the editor goes to the framework's default handling.
    return juce::DocumentWindow::keyPressed(key);
}

void StandaloneWindow::showSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!jack->isOpen())
    {
        holder->showAudioSettingsDialog();
        return;
    }
    const auto client = jack->getClientName();
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::InfoIcon, "Plinkrow plays through JACK",
        "Connect " + client + ":" + JackEngine::kAudioOutPorts[0] + " and " +
            JackEngine::kAudioOutPorts[1] + " to your speakers, " + client + ":" +
            JackEngine::kMidiOutPort + " to a synthesiser, and what should control Plinkrow to " +
            client + ":" + JackEngine::kMidiInPort +
            ", with any JACK patchbay (QjackCtl, Carla, Helvum) or jack_connect.\n\n"
            "The audio and MIDI devices of the settings are used when no JACK server runs.",
        "OK", this);
}

void StandaloneWindow::closeButtonPressed()
{
    // Quitting destroys this window, and the destructor stops playback and closes the audio path.
    juce::JUCEApplicationBase::quit();
}

void StandaloneWindow::saveState()
{
    // The processor's state through the holder, then the window's position for placeWhereItWas.
    JUCE_ASSERT_MESSAGE_THREAD
    holder->savePluginState();
    if (settings != nullptr)
    {
        settings->setValue(kWindowXKey, getX());
        settings->setValue(kWindowYKey, getY());
    }
}

void StandaloneWindow::togglePlay()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isFollowing())
        return;
    // As timebase master the JACK transport itself is started or stopped; the engine follows it
    // back through the JACK reading.
    if (drivesJackTransport())
    {
        if (jack->isTransportRolling())
            jack->stopTransport();
        else
            jack->startTransport();
    }
    else
    {
        transport.togglePlay();
    }
    refresh();
}

void StandaloneWindow::setTempo(double bpm)
{
    JUCE_ASSERT_MESSAGE_THREAD
    transport.setTempo(bpm);
    if (settings != nullptr)
        settings->setValue(kTempoKey, transport.getTempo());
}

void StandaloneWindow::setSoundEnabled(bool shouldSound)
{
    JUCE_ASSERT_MESSAGE_THREAD
    kit.setEnabled(shouldSound);
    if (settings != nullptr)
        settings->setValue(kSoundKey, shouldSound);
}

void StandaloneWindow::restoreTransportSettings()
{
    if (settings == nullptr)
        return;
    // Missing keys give 120 bpm and the sound on.
    transport.setTempo(settings->getDoubleValue(kTempoKey, StandaloneTransport::kDefaultTempo));
    kit.setEnabled(settings->getBoolValue(kSoundKey, true));
    restoreSyncSettings();
}

// Before the audio path opens: an opening JACK client takes the timebase as asked here.
void StandaloneWindow::restoreSyncSettings()
{
    auto& sync = engine->getSync();
    sync.source.store(SyncSources::fromName(settings->getValue(kSyncKey)));
    sync.jackTimebaseMaster.store(settings->getBoolValue(kTimebaseMasterKey, false));
    sync.sendClock.store(settings->getBoolValue(kSendClockKey, false));
    // Runs after the engine and JACK engine exist, before the audio path opens.
    applyTimebaseMaster();
}

bool StandaloneWindow::isFollowing() const noexcept
{
    return engine->getSync().source.load() != SyncSource::Internal;
}

bool StandaloneWindow::drivesJackTransport() const noexcept
{
    // True only in "Internal", with the master choice on and a JACK client open.
    return !isFollowing() && engine->getSync().jackTimebaseMaster.load() && isUsingJack();
}

void StandaloneWindow::setSyncSource(SyncSource source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    transport.stop();
    engine->getSync().source.store(source);
    if (settings != nullptr)
        settings->setValue(kSyncKey, SyncSources::nameOf(source));
    // Recomputed, since mastering applies only while "Internal" is the source.
    applyTimebaseMaster();
    refresh();
}

void StandaloneWindow::setJackTimebaseMaster(bool shouldBeMaster)
{
    JUCE_ASSERT_MESSAGE_THREAD
    engine->getSync().jackTimebaseMaster.store(shouldBeMaster);
    if (settings != nullptr)
        settings->setValue(kTimebaseMasterKey, shouldBeMaster);
    applyTimebaseMaster();
    refresh();
}

void StandaloneWindow::setSendClock(bool shouldSend)
{
    JUCE_ASSERT_MESSAGE_THREAD
    engine->getSync().sendClock.store(shouldSend);
    if (settings != nullptr)
        settings->setValue(kSendClockKey, shouldSend);
}

// The choice is kept while another source is followed, but Plinkrow leads the JACK transport
// only in "Internal": a master that also followed the transport would follow itself.
void StandaloneWindow::applyTimebaseMaster()
{
    const auto& sync = engine->getSync();
    // The stored choice is kept either way; only what the JACK engine is told depends on the
    // source.
    jack->setTimebaseMaster(sync.source.load() == SyncSource::Internal &&
                            sync.jackTimebaseMaster.load());
}

juce::PopupMenu StandaloneWindow::makeSyncMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& sync = engine->getSync();
    const auto current = sync.source.load();
    juce::PopupMenu menu;
    for (int i = 0; i < SyncSources::kCount; ++i)
    {
        // The cast relies on the sources being numbered 0 to kCount - 1.
        const auto source = (SyncSource)i;
        menu.addItem(SyncSources::nameOf(source), true, source == current,
                     [this, source] { setSyncSource(source); });
    }
    menu.addSeparator();
    const bool isMaster = sync.jackTimebaseMaster.load();
    // Enabled only in "Internal" with a JACK client open; isMaster is captured when the menu is
    // built, so choosing the item flips the state shown.
    menu.addItem(kTimebaseMasterItem, current == SyncSource::Internal && isUsingJack(), isMaster,
                 [this, isMaster] { setJackTimebaseMaster(!isMaster); });
    const bool sendsClock = sync.sendClock.load();
    menu.addItem(kSendClockItem, true, sendsClock,
                 [this, sendsClock] { setSendClock(!sendsClock); });
    return menu;
}

void StandaloneWindow::showSyncMenu()
{
    makeSyncMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&getTransportBar().syncButton));
}

// The holder starts its own player on the processor and its own MIDI input callback; the app
// plays through the standalone engine instead, so that its transport is the play head.
void StandaloneWindow::takeOverAudioPath()
{
    JUCE_ASSERT_MESSAGE_THREAD
    holder->stopPlaying();
    holder->deviceManager.removeMidiInputDeviceCallback({}, &holder->player);
    if (!tryJack())
        useDevices();
}

bool StandaloneWindow::tryJack()
{
    // Detached first, so the device callback stops driving the engine while JACK opens; if JACK
    // fails, useDevices attaches it again.
    if (deviceCallbackAttached)
    {
        holder->deviceManager.removeMidiInputDeviceCallback({}, deviceCallback.get());
        holder->deviceManager.removeAudioCallback(deviceCallback.get());
        deviceCallbackAttached = false;
    }

    // open returns an error text, empty on success.
    if (jack->open().isNotEmpty())
        return false;

    // The framework's device would play the same processor a second time.
    holder->deviceManager.closeAudioDevice();
    return true;
}

void StandaloneWindow::useDevices()
{
    // Already attached: nothing to do.
    if (deviceCallbackAttached)
        return;
    auto& devices = holder->deviceManager;
    const auto setup = devices.getAudioDeviceSetup();
    const bool hadDevice =
        setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty();
    // The last device is restarted only when one was set up and none is open, as after tryJack
    // closed it.
    if (devices.getCurrentAudioDevice() == nullptr && hadDevice)
        devices.restartLastAudioDevice();
    devices.addAudioCallback(deviceCallback.get());
    devices.addMidiInputDeviceCallback({}, deviceCallback.get());
    deviceCallbackAttached = true;
}

void StandaloneWindow::tick()
{
    // A JACK client that needs reopening is reopened; if that fails the devices take over, and the
    // status is refreshed at once.
    if (jack->isOpen() && jack->needsReopen())
    {
        if (jack->reopen().isNotEmpty())
            useDevices();
        ticksUntilStatus = 0;
    }
    else if (!jack->isOpen() && !deviceCallback->isRunning() && --ticksUntilJackRetry <= 0)
    {
        ticksUntilJackRetry = kJackRetryTicks;
        if (!tryJack())
            useDevices();
        ticksUntilStatus = 0;
    }
    refresh();
}

void StandaloneWindow::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Naming the devices asks the system for its MIDI ports: once a second is enough.
    if (--ticksUntilStatus <= 0)
    {
        ticksUntilStatus = kRefreshHz;
        updateStatus();
    }
    auto& bar = getTransportBar();
    bar.showPosition(transport.getPositionText());
    bar.showSound(kit.isEnabled());
    showSync();
}

// What the followed source does replaces what the own transport would show.
void StandaloneWindow::showSync()
{
    auto& bar = getTransportBar();
    const auto& sync = engine->getSync();
    const bool following = isFollowing();
    const double followedTempo = sync.followedTempo.load();
    // A followed tempo of 0 means none is known, so the own tempo is shown and stays editable.
    const bool tempoFollowed = following && followedTempo > 0.0;
    // As timebase master, play state comes from what the engine followed on JACK, not from the own
    // requests.
    const bool showsFollowed = following || drivesJackTransport();
    bar.showPlaying(showsFollowed ? sync.followedPlaying.load() : transport.isPlaying());
    bar.showTempo(tempoFollowed ? followedTempo : transport.getTempo());
    // Both flags say whether the bar's user controls may act: one is off while following, the
    // other while a followed tempo is shown.
    bar.enableControls(!following, !tempoFollowed);

    const auto loss = describeLoss();
    bar.showSync(SyncSources::nameOf(sync.source.load()), loss.isNotEmpty());
    const auto syncText = loss.isNotEmpty() ? loss : describeSync();
    // A loss replaces the sync description; the audio path's text always comes last.
    statusText = syncText.isEmpty() ? pathText : syncText + "; " + pathText;
    // The second flag is off when no device plays or the followed source was lost.
    bar.showStatus(statusText, canPlay && loss.isEmpty());
}

// A loss counts only for the source that reported it: the audio thread reports the newly
// chosen source's state only from its next block.
juce::String StandaloneWindow::describeLoss() const
{
    const auto& sync = engine->getSync();
    const auto source = sync.source.load();
    const auto loss = sync.loss.load();
    // A loss reported while a different source was chosen shows nothing.
    if (source == SyncSource::MidiClock && loss == SyncLoss::ClockSilent)
        return kClockSilentText;
    if (source == SyncSource::JackTransport &&
        (loss == SyncLoss::JackServerGone || loss == SyncLoss::NoJackServer))
        return kNoJackServerText;
    return {};
}

juce::String StandaloneWindow::describeSync() const
{
    const auto& sync = engine->getSync();
    if (isFollowing())
    {
        const double tempo = sync.followedTempo.load();
        auto text = "Following " + SyncSources::nameOf(sync.source.load());
        // One decimal, as in "at 121.3 bpm".
        if (tempo > 0.0)
            text << " at " << juce::String(tempo, kFollowedTempoDecimals) << " bpm";
        return text;
    }
    // Shown only when the JACK engine actually holds the timebase.
    if (drivesJackTransport() && jack->isTimebaseMaster())
        return "JACK timebase master";
    return {};
}

void StandaloneWindow::updateStatus()
{
    if (jack->isOpen())
    {
        // The JACK client's name, its four ports, the sample rate without decimals and the buffer
        // size in frames.
        pathText = "JACK client " + jack->getClientName() + ": " + JackEngine::kMidiInPort + ", " +
                   JackEngine::kMidiOutPort + ", " + JackEngine::kAudioOutPorts[0] + ", " +
                   JackEngine::kAudioOutPorts[1] + " at " + juce::String(jack->getSampleRate(), 0) +
                   " Hz, " + juce::String(jack->getBufferSize()) + " frames";
        canPlay = true;
        return;
    }

    auto& devices = holder->deviceManager;
    auto* device = devices.getCurrentAudioDevice();
    // A device that is open but not running the callback also counts as no device.
    if (device == nullptr || !deviceCallback->isRunning())
    {
        pathText = kNoDevice;
        canPlay = false;
        return;
    }
    pathText = devices.getCurrentAudioDeviceType() + ": " + device->getName() + ", " +
               describeMidiOutput(devices) + ", " + describeMidiInputs(devices);
    canPlay = true;
}

juce::PopupMenu StandaloneWindow::makeStateMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::PopupMenu menu;
    // Both state items go through the holder's own save and load dialogs.
    menu.addItem("Save current state...", [this] { holder->askUserToSaveState(); });
    menu.addItem("Load a saved state...", [this] { holder->askUserToLoadState(); });
    menu.addSeparator();
    menu.addItem(kExportItem, [this] { askForExportBars(); });
    return menu;
}

void StandaloneWindow::showStateMenu()
{
    makeStateMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&getTransportBar().stateButton));
}

int StandaloneWindow::getSelectedPattern() const
{
    // Pattern index 0 for a processor that is not Plinkrow.
    if (auto* plinkrow = dynamic_cast<PlinkrowAudioProcessor*>(holder->processor.get()))
        return plinkrow->selectedPattern.load(std::memory_order_relaxed);
    return 0;
}

double StandaloneWindow::getExportTempo() const noexcept
{
    const double followedTempo = engine->getSync().followedTempo.load();
    // The same tempo the bar shows: a known followed tempo when following, the own tempo
    // otherwise.
    return isFollowing() && followedTempo > 0.0 ? followedTempo : transport.getTempo();
}

void StandaloneWindow::askForExportBars()
{
    // Shown counting from 1.
    const auto pattern = juce::String(getSelectedPattern() + 1);
    auto* dialog = new juce::AlertWindow(
        "Export MIDI",
        "Pattern " + pattern + " at " + juce::String(getExportTempo(), kFollowedTempoDecimals) +
            " bpm, as a Standard MIDI File. How many bars?",
        juce::MessageBoxIconType::NoIcon, this);
    juce::StringArray choices;
    for (const int bars : kExportBarChoices)
        choices.add(juce::String(bars) + (bars == 1 ? " bar" : " bars"));
    dialog->addComboBox(kExportBarsBox, choices);
    const auto* defaultChoice = std::find(kExportBarChoices.begin(), kExportBarChoices.end(),
                                          PatternRenderRequest::kDefaultBars);
    dialog->getComboBoxComponent(kExportBarsBox)
        ->setSelectedItemIndex((int)(defaultChoice - kExportBarChoices.begin()),
                               juce::dontSendNotification);
    dialog->addButton("Export...", kExportConfirmed, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    // The callback runs before the dialog is deleted, so it may read the combo box.
    dialog->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safeThis = juce::Component::SafePointer<StandaloneWindow>(this),
             safeDialog = juce::Component::SafePointer<juce::AlertWindow>(dialog)](int result)
            {
                if (result != kExportConfirmed || safeThis == nullptr || safeDialog == nullptr)
                    return;
                const int choice =
                    safeDialog->getComboBoxComponent(kExportBarsBox)->getSelectedItemIndex();
                // The index is checked against the choices before it is used.
                if (juce::isPositiveAndBelow(choice, (int)kExportBarChoices.size()))
                    safeThis->chooseExportFile(kExportBarChoices[(size_t)choice]);
            }),
        true);
}

void StandaloneWindow::chooseExportFile(int bars)
{
    const auto name = "Plinkrow Pattern " + juce::String(getSelectedPattern() + 1) + ".mid";
    // Kept in a member, so the chooser lives while its asynchronous dialog is open.
    exportChooser = std::make_unique<juce::FileChooser>(
        "Export MIDI",
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(name), "*.mid");
    constexpr auto flags = juce::FileBrowserComponent::saveMode |
                           juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::warnAboutOverwriting;
    exportChooser->launchAsync(
        flags,
        [safeThis = juce::Component::SafePointer<StandaloneWindow>(this),
         bars](const juce::FileChooser& chooser)
        {
            auto target = chooser.getResult();
            // Cancelling the chooser gives an empty File.
            if (safeThis == nullptr || target == juce::File())
                return;
            // A name typed without an extension gets ".mid".
            if (target.getFileExtension().isEmpty())
                target = target.withFileExtension("mid");
            const auto written = safeThis->exportMidiFile(target, bars);
            // A failure is reported in an alert the window owns, which closeAlerts removes on
            // quitting.
            if (written.failed())
                juce::AlertWindow::showMessageBoxAsync(
                    juce::MessageBoxIconType::WarningIcon, "The MIDI file was not written",
                    written.getErrorMessage(), "OK", safeThis.getComponent());
        });
}

juce::Result StandaloneWindow::exportMidiFile(const juce::File& target, int bars)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::MemoryBlock state;
    // The pattern is rendered from a serialised copy of the processor's state, not from the live
    // processor.
    getProcessor().getStateInformation(state);
    PatternRenderRequest request;
    request.bars = bars;
    request.bpm = getExportTempo();
    PatternRenderResult rendered;
    if (const auto result = PatternRender::render(state, request, rendered); result.failed())
        return result;
    const auto file = MidiFileExport::build(rendered.events, request.sampleRate, request.bpm,
                                            MidiFileExport::kDefaultTicksPerQuarterNote);
    // The write's result is returned, and the chooser callback shows it when it failed.
    return MidiFileExport::write(file, target);
}
