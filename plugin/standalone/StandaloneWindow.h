#pragma once

#include "DeviceCallback.h"
#include "JackEngine.h"
#include "MonitorKit.h"
#include "StandaloneEngine.h"
#include "StandaloneTransport.h"
#include "TransportBar.h"
#include "theme/DisplayPacedTicker.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

namespace juce
{
class StandalonePluginHolder;
}

/** The standalone app's window: the transport bar above the unchanged plug-in editor.

    Underneath, the framework's StandalonePluginHolder creates the processor, keeps the device
    settings and saves the plug-in state on quit and restores it on start. The window replaces
    only the holder's audio path: when a JACK server runs the app plays in its own JACK client
    "Plinkrow"; otherwise the framework's current audio device plays the standalone engine. The
    tempo, the Sound toggle and the sync choices are kept in the app's settings.

    The bar's sync menu chooses what the transport follows. While it follows the JACK transport
    or MIDI clock, Play/Stop and the tempo only show what the source does (the tempo stays the
    app's own while the source gives none); as JACK timebase master, Play/Stop starts and
    stops the JACK transport. Message thread. */
class StandaloneWindow : public juce::DocumentWindow
{
public:
    /** `appSettings` (not owned, may be null) keeps the device setup, the plug-in state, the
        tempo, the Sound toggle and the sync choices. */
    StandaloneWindow(const juce::String& title, juce::PropertySet* appSettings);
    ~StandaloneWindow() override;

    /** Quits the app, which keeps the state on its way out. */
    void closeButtonPressed() override;
    /** The space bar plays or stops also when nothing in the window has the keyboard focus;
        the editor's own keys (Esc during a MIDI learn, undo, redo) reach the editor from there
        too. */
    bool keyPressed(const juce::KeyPress& key) override;
    /** Keeps the plug-in state and the window position (also done on quit). */
    void saveState();

    juce::StandalonePluginHolder& getPluginHolder() noexcept { return *holder; }
    juce::AudioProcessor& getProcessor() noexcept;
    StandaloneTransport& getTransport() noexcept { return transport; }
    MonitorKit& getKit() noexcept { return kit; }
    StandaloneEngine& getEngine() noexcept { return *engine; }
    TransportBar& getTransportBar() noexcept;
    /** The text the bar shows: the active audio and MIDI path, or why nothing can play. */
    juce::String getStatusText() const { return statusText; }
    bool isUsingJack() const noexcept { return jack != nullptr && jack->isOpen(); }
    /** Whether an audio device of the framework's device path plays the engine. */
    bool isUsingDevice() const noexcept
    {
        return deviceCallback != nullptr && deviceCallback->isRunning();
    }

    /** The space bar's gesture and the Play/Stop button's: plays or stops the app's own
        transport, or the JACK transport as its timebase master; nothing while following. */
    void togglePlay();
    void setTempo(double bpm);
    void setSoundEnabled(bool shouldSound);

    /** The bar's sync menu: the sources, "Be JACK timebase master" and "Send clock". */
    juce::PopupMenu makeSyncMenu();
    /** Follows another source (or the app's own transport again); stops the own transport. */
    void setSyncSource(SyncSource source);
    /** Applies only in "Internal" while the app plays through JACK; kept in any case. */
    void setJackTimebaseMaster(bool shouldBeMaster);
    void setSendClock(bool shouldSend);
    /** Whether the JACK transport or MIDI clock drives Play/Stop. */
    bool isFollowing() const noexcept;
    /** Whether Play/Stop starts and stops the JACK transport as its timebase master. */
    bool drivesJackTransport() const noexcept;

    /** The bar's state menu: save and load state files, and export the selected pattern as a
        MIDI file. */
    juce::PopupMenu makeStateMenu();
    /** The bar counts "Export MIDI..." offers. */
    static constexpr std::array<int, 5> kExportBarChoices{1, 2, 4, 8, 16};
    /** The tempo an export plays at: the followed source's when it gives one, else the app's. */
    double getExportTempo() const noexcept;
    /** Renders the selected pattern of the live state for `bars` bars at the export tempo and
        writes it to `target` as a Standard MIDI File. Says in plain words what failed; nothing
        is written then. */
    juce::Result exportMidiFile(const juce::File& target, int bars);

    /** Brings the bar up to date with the transport and the audio path; every tick calls it. */
    void refresh();

private:
    class Content;

    /** About 30 times a second, paced by the display: watches the audio path, then refreshes. */
    void tick();
    void stopBeforeClosing();
    bool getHostPlaying() const;
    void restoreTransportSettings();
    void restoreSyncSettings();
    void applyTimebaseMaster();
    void showSyncMenu();
    void showSync();
    juce::String describeLoss() const;
    juce::String describeSync() const;
    void takeOverAudioPath();
    bool tryJack();
    void useDevices();
    void updateStatus();
    void showStateMenu();
    /** "Export MIDI...": asks for the number of bars, then for the file. */
    void askForExportBars();
    void chooseExportFile(int bars);
    int getSelectedPattern() const;
    void showSettings();
    void placeWhereItWas();
    static void closeDialogsUsingTheDevices();
    static void closeAlerts();

    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
    StandaloneTransport transport;
    MonitorKit kit;
    std::unique_ptr<StandaloneEngine> engine;
    std::unique_ptr<JackEngine> jack;
    std::unique_ptr<DeviceCallback> deviceCallback;
    bool deviceCallbackAttached = false;
    juce::String pathText;
    juce::String statusText;
    bool canPlay = false;
    int ticksUntilJackRetry = 0;
    int ticksUntilStatus = 0;
    std::unique_ptr<DisplayPacedTicker> ticker;
    std::unique_ptr<juce::FileChooser> exportChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneWindow)
};
